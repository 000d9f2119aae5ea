// A file made whole before it takes its name: written unnamed (or, where the
// file system cannot, under a new name beside it) and given the name only
// once complete, replacing whatever had it. No part of the file is ever seen
// under the name, and a file that is not complete (a failure, a stop, a
// killed process) leaves nothing behind, but for a named new file on a file
// system without unnamed files when the process is killed. A regular file
// that is replaced passes its permission bits (and, where the system
// allows, its owner and group) on to the new one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "framerun/unique_fd.h"

namespace framerun {

class ReplacingFile {
  public:
    // What a symbolic link at the path gets.
    enum class Links {
        Replace,  // nothing: the name gets the new file, whatever it held
        Follow,   // the file it leads to (which may not exist yet) gets it;
                  // the link stays
    };

    explicit ReplacingFile(std::string path, Links links = Links::Replace)
        : path_(std::move(path)), links_(links) {}
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    const std::string& Path() const noexcept { return path_; }

    // Each returns 0, or the errno of the failure.
    // Creates the new file in the folder where the name is; never opens an
    // existing file. EISDIR when the path is a folder.
    int Open() noexcept;
    // Writes bytes at offset, or after what was appended so far (Append
    // does not look at what WriteAt wrote).
    int WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) noexcept;
    int Append(std::span<const std::uint8_t> bytes) noexcept;
    // Closes the new file and gives it the name.
    int Commit() noexcept;

  private:
    int OpenNamed() noexcept;

    std::string path_;
    Links links_;
    UniqueFd folder_;                      // where the name is
    std::string name_;                     // the name in folder_
    UniqueFd fd_;                          // the new file
    std::string temporary_;                // its own name in folder_, once it has one
    std::optional<struct stat> replaced_;  // the regular file the name holds now
    std::uint64_t appended_ = 0;
    bool committed_ = false;
};

}  // namespace framerun
