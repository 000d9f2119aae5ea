#include "conversion/output_file.h"

#include "conversion/errors.h"

namespace framerun {

OutputFile::OutputFile(const std::string& name, OutputSystem& system)
    : system_(system), buffer_(kBufferSize) {
    const int fd = system_.Create(name);
    if (fd < 0) {
        throw OutputError(-fd);
    }
    fd_ = fd;
}

OutputFile::~OutputFile() {
    if (fd_ < 0) {
        return;
    }
    if (!failed_) {
        try {
            Flush();
        } catch (const Exception&) {
            // The bytes the system took stay; the caller reports its own failure.
        }
    }
    system_.Close(fd_);
}

void OutputFile::WriteSlow(std::span<const std::uint8_t> bytes) {
    // Top up the buffer, write it whole, and keep going: output reaches the
    // system in full 64 KiB blocks.
    while (!bytes.empty()) {
        const std::size_t room = buffer_.size() - used_;
        const std::size_t take = std::min(room, bytes.size());
        std::memcpy(buffer_.data() + used_, bytes.data(), take);
        used_ += take;
        bytes = bytes.subspan(take);
        if (used_ == buffer_.size()) {
            Flush();
        }
    }
}

void OutputFile::Flush() {
    if (used_ == 0) {
        return;
    }
    const std::size_t count = used_;
    used_ = 0;
    WriteThrough(std::span(buffer_.data(), count));
    flushed_ += count;
}

void OutputFile::WriteThrough(std::span<const std::uint8_t> bytes) {
    if (failed_) {
        throw EInOutError(101);
    }
    const long written = system_.Write(fd_, bytes);
    if (written < 0) {
        failed_ = true;
        throw OutputError(static_cast<int>(-written));
    }
    if (static_cast<std::size_t>(written) < bytes.size()) {
        // A write that stores fewer bytes than asked counts as a full disk.
        failed_ = true;
        throw EInOutError(101);
    }
}

void OutputFile::Close() {
    if (fd_ < 0) {
        return;
    }
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (system_.Close(fd) != 0) {
        throw EInOutError(1);
    }
}

}  // namespace framerun
