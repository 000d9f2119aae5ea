// The system calls the output file is written through. The default passes
// them to the operating system; tests replace it to inject faults.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace framerun {

class OutputSystem {
  public:
    virtual ~OutputSystem() = default;

    // Creates or truncates the file for reading and writing. Returns a
    // descriptor, or -errno.
    virtual int Create(const std::string& name);
    // Returns the number of bytes written, or -errno.
    virtual long Write(int fd, std::span<const std::uint8_t> bytes);
    // Returns 0, or -errno.
    virtual int Close(int fd);
};

// The operating system's calls, unchanged. Stateless, so one can be shared.
OutputSystem& SystemOutput();

class EInOutError;

// The failure a user reads for an errno of a create or a write: a known
// errno becomes its I/O error code and message; any other reads
// "I/O error N" with the errno itself.
EInOutError OutputError(int errnoValue);

}  // namespace framerun
