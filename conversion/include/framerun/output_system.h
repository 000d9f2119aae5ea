// The system calls the output file is written through. The default passes
// them to the operating system; tests replace it to inject faults.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "framerun/failures.h"

namespace framerun::job {

class OutputSystem {
  public:
    virtual ~OutputSystem() = default;

    // Creates or truncates the file for reading and writing: a relative
    // name in the folder of the descriptor directory (AT_FDCWD: the current
    // directory), an absolute one where it says, as openat does. Returns a
    // descriptor, or -errno. A name that leads to a pipe, FIFO, socket or
    // device is opened for writing only (OpenWrittenThrough), so that a
    // reader that goes away makes writes fail instead of leaving them
    // waiting, and, but for a block device, in non-blocking mode, so that a
    // write it cannot take at once returns -EAGAIN instead of waiting. A
    // FIFO nobody reads yet is waited for until wakeFd is readable: then
    // -ECANCELED.
    virtual int Create(int directory, const std::string& name, int wakeFd);
    // Returns the number of bytes written, or -errno; -EAGAIN when fd can
    // take nothing now.
    virtual long Write(int fd, std::span<const std::uint8_t> bytes);
    // Waits until fd can take bytes or, when wakeFd is not -1, until wakeFd
    // is readable, whichever comes first. Returns 1 when fd is ready (or has
    // failed: the next write reports it), 0 when woken, or -errno.
    virtual int WaitWritable(int fd, int wakeFd);
    // Returns 0, or -errno.
    virtual int Close(int fd);
};

// The operating system's calls, unchanged. Stateless, so one can be shared.
OutputSystem& SystemOutput();

// The failure a user reads for an errno of a create or a write: a known
// errno becomes its I/O error code and message; any other reads
// "I/O error N" with the errno itself.
EInOutError OutputError(int errnoValue);

}  // namespace framerun::job
