// A clip's file as the libraries read it: opened by the module itself, as a
// plain file whatever its name says (no protocol, no URL), read through the
// libraries' I/O callbacks so that a read waiting for a pipe, a FIFO or a
// terminal gives up at a stop request, and checked at its end for a change
// made while it was read (cut short or written over).
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "framerun/file_identity.h"
#include "framerun/unique_fd.h"

namespace framerun::clip {

class FileInput {
  public:
    // Opens path ("-": standard input) for reading without waiting for a
    // FIFO's writer. Returns nothing, errno set, when it cannot be opened.
    static std::optional<FileInput> Open(const std::string& path, const std::atomic<bool>* stop,
                                         int stopWake);

    FileIdentity Identity() const noexcept { return FileIdentity::Of(opened_); }
    // Whether the file can be read again from any offset (a regular file).
    bool Seekable() const noexcept { return S_ISREG(opened_.st_mode); }
    // Whether a read gave up at a stop request.
    bool Stopped() const noexcept { return stopped_; }
    // Whether the file's length or modification time differs from when it
    // was opened.
    bool Changed() const;

    // The libraries' read and seek callbacks; opaque is the FileInput.
    static int Read(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);

  private:
    FileInput(UniqueFd fd, const struct stat& opened, const std::atomic<bool>* stop, int stopWake)
        : fd_(std::move(fd)), opened_(opened), stop_(stop), stopWake_(stopWake) {}
    // Waits until the descriptor has bytes (or its end) to read; false at a
    // stop request.
    bool WaitReadable();

    UniqueFd fd_;
    struct stat opened_ {};
    const std::atomic<bool>* stop_ = nullptr;
    int stopWake_ = -1;
    bool stopped_ = false;
};

}  // namespace framerun::clip
