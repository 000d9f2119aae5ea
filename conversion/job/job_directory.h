// The folder a job works in: its frames are read from there and a relative
// output name is resolved against it. A folder given by name is opened once
// and held for the whole job, so that every name is looked up in that same
// folder; the process's current directory is never changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "conversion/base/layers.h"
#include "framerun/directory_error.h"
#include "framerun/file_identity.h"
#include "framerun/unique_fd.h"

namespace framerun::job {

class JobDirectory {
  public:
    // The process's current directory, as it is at each look-up: nothing is
    // opened.
    JobDirectory() = default;
    // path, or the current directory when path is empty. Raises
    // DirectoryError exactly where changing to path would fail.
    explicit JobDirectory(const std::filesystem::path& path);

    // The descriptor that the *at calls resolve a relative name against:
    // AT_FDCWD for the current directory. An absolute name ignores it.
    int Fd() const noexcept;

  private:
    UniqueFd fd_;  // not valid: the current directory
};

}  // namespace framerun::job
