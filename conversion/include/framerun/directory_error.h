// The failure of a job whose folder cannot be worked in, which the front
// ends name to the user (the library's public face).
#pragma once

#include <filesystem>

#include "framerun/failures.h"

namespace framerun::job {

// The folder of a job cannot be worked in: it is missing, is not a folder,
// or may not be searched. Carries the errno that changing to it gives.
class DirectoryError : public Exception {
  public:
    DirectoryError(const std::filesystem::path& path, int errnoValue);

    const std::filesystem::path& Path() const noexcept { return path_; }
    int Errno() const noexcept { return errno_; }

  private:
    std::filesystem::path path_;
    int errno_;
};

}  // namespace framerun::job
