// The frame-run file being written: created (an existing file is replaced),
// written through a 64 KiB buffer, and closed. Every failure raises
// EInOutError with the code and message a user reads.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "conversion/output_system.h"

namespace framerun {

class OutputFile {
  public:
    static constexpr std::size_t kBufferSize = 64 * 1024;

    // Creates the file; raises EInOutError when the system refuses.
    explicit OutputFile(const std::string& name, OutputSystem& system = SystemOutput());
    // Closes the file if Close() was not called, keeping what was written
    // and ignoring errors: the failure being handled is the one reported.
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
    // Flushes and closes. A close the system refuses raises code 1.
    void Close();

    // Bytes handed to BlockWrite so far.
    std::uint64_t Position() const noexcept { return flushed_ + used_; }

  private:
    void WriteSlow(std::span<const std::uint8_t> bytes);
    void WriteThrough(std::span<const std::uint8_t> bytes);

    OutputSystem& system_;
    int fd_ = -1;
    bool failed_ = false;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
};

}  // namespace framerun
