// The frame-run file being written: created (an existing file is replaced),
// written through a 64 KiB buffer, and closed. Every failure raises
// EInOutError with the code and message a user reads.
//
// A write the output cannot take at once (a full pipe, FIFO or terminal)
// waits for it, and gives up when the stop wake-up descriptor becomes
// readable: it then raises OutputStopped. Bytes a pipe took cannot be taken
// back, so the reader may have got part of a record. A regular file never
// makes a write wait, and costs no more than the write itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "conversion/base/layers.h"
#include "framerun/output_system.h"

namespace framerun::job {

// A stop request ended a write that was waiting for the output.
class OutputStopped : public std::exception {
  public:
    const char* what() const noexcept override { return "stopped while the output was full"; }
};

class OutputFile {
  public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Creates the file; raises EInOutError when the system refuses, and
    // OutputStopped when a FIFO nobody reads yet was waited for until the
    // stop. stopWake: a descriptor that becomes readable when waiting (for
    // a reader, or for room) is to give up, or -1 to wait as long as it
    // takes.
    explicit OutputFile(const std::string& name, OutputSystem& system = SystemOutput(),
                        int stopWake = -1);
    // The same for a relative name in the folder of the descriptor
    // directory (AT_FDCWD: the current directory); an absolute name ignores
    // it.
    OutputFile(int directory, const std::string& name, OutputSystem& system, int stopWake);
    // Closes the file if Close() was not called, keeping what was written
    // and ignoring errors: the failure being handled is the one reported.
    // After OutputStopped nothing more is written.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void BlockWrite(std::span<const std::uint8_t> bytes) {
        if (bytes.size() <= buffer_.size() - used_) {
            std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        } else {
            WriteSlow(bytes);
        }
    }

    // Hands everything buffered to the system.
    void Flush();
    // Flushes and closes. A close the system refuses raises code 1. After
    // OutputStopped it only closes, and raises OutputStopped again.
    void Close();

    // Bytes handed to BlockWrite so far.
    std::uint64_t Position() const noexcept { return flushed_ + used_; }
    // Bytes the system has taken so far.
    std::uint64_t Stored() const noexcept { return stored_; }

  private:
    void WriteSlow(std::span<const std::uint8_t> bytes);
    void WriteThrough(std::span<const std::uint8_t> bytes);
    void WaitForRoom();

    OutputSystem& system_;
    int fd_ = -1;
    int stopWake_ = -1;
    bool failed_ = false;
    bool stopped_ = false;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
    std::uint64_t stored_ = 0;
};

}  // namespace framerun::job
