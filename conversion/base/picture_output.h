// Where a picture written front to back goes (a PNG of a frame or a contact
// sheet), by the rules of the command that writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "conversion/base/replacing_file.h"
#include "framerun/unique_fd.h"

namespace framerun {

enum class OutputRule {
    // The name gets a new file once it is complete, whatever the name held
    // (a file, a link, a FIFO): for pictures written beside others, such as
    // the frames of a folder.
    ReplaceName,
    // For one picture the user names: "-" is standard output; a name that
    // leads to a pipe, FIFO, socket or device (or a link to one) is written
    // straight through; a regular file, a link to one, or a new name gets a
    // new file once it is complete, a link staying a link.
    Named,
};

class PictureOutput {
  public:
    // wakeFd: a descriptor that becomes readable when a write waiting for a
    // pipe or FIFO (or for a FIFO's reader) is to give up; -1 to wait as
    // long as it takes.
    PictureOutput(std::string path, OutputRule rule, int wakeFd = -1);

    const std::string& Path() const noexcept { return path_; }
    // Whether the bytes go straight to the output, so that what was written
    // cannot be taken back.
    bool WrittenThrough() const noexcept { return !file_; }

    // Each returns 0, or the errno of the failure; ECANCELED when woken
    // while waiting.
    int Open() noexcept;
    int Append(std::span<const std::uint8_t> bytes) noexcept;
    // Closes the output; a new file gets its name.
    int Commit() noexcept;

  private:
    int OpenStandardOutput() noexcept;

    std::string path_;
    OutputRule rule_;
    int wakeFd_;
    std::optional<ReplacingFile> file_;
    UniqueFd stream_;
};

}  // namespace framerun
