#include "conversion/job/output_file.h"

#include <fcntl.h>
#include <cerrno>
#include <utility>

#include "framerun/failures.h"

namespace framerun::job {

OutputFile::OutputFile(const std::string& name, OutputSystem& system, int stopWake)
    : OutputFile(AT_FDCWD, name, system, stopWake) {}

OutputFile::OutputFile(int directory, const std::string& name, OutputSystem& system, int stopWake)
    : system_(system), stopWake_(stopWake), buffer_(kBufferSize) {
    const int fd = system_.Create(directory, name, stopWake);
    if (fd == -ECANCELED) {
        throw OutputStopped();  // while waiting for a FIFO's reader
    }
    if (fd < 0) {
        throw OutputError(-fd);
    }
    fd_ = fd;
}

OutputFile::~OutputFile() {
    if (fd_ < 0) {
        return;
    }
    if (!failed_ && !stopped_) {
        try {
            Flush();
        } catch (const Exception&) {
            // The bytes the system took stay; the caller reports its own failure.
        } catch (const OutputStopped&) {
            // Likewise: a stop ended the wait for a full pipe.
        }
    }
    system_.Close(fd_);
}

void OutputFile::WriteSlow(std::span<const std::uint8_t> bytes) {
    // Top up the buffer, write it whole, and keep going: output reaches the
    // system in full 64 KiB blocks. Whole blocks of a large record go
    // straight from it, without the copy.
    while (!bytes.empty()) {
        if (used_ == 0 && bytes.size() >= buffer_.size()) {
            WriteThrough(bytes.first(buffer_.size()));
            flushed_ += buffer_.size();
            bytes = bytes.subspan(buffer_.size());
            continue;
        }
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
        throw EInOutError(InOutCode::DiskFull);
    }
    if (stopped_) {
        throw OutputStopped();
    }
    for (;;) {
        const long written = system_.Write(fd_, bytes);
        if (written > 0) {
            stored_ += static_cast<std::uint64_t>(written);
            if (static_cast<std::size_t>(written) == bytes.size()) {
                return;
            }
            // A pipe takes what it has room for; a disk that filled up
            // refuses the rest with its own error next time.
            bytes = bytes.subspan(static_cast<std::size_t>(written));
        } else if (written == -EAGAIN) {
            WaitForRoom();
        } else if (written < 0) {
            failed_ = true;
            throw OutputError(static_cast<int>(-written));
        } else {
            // A write that stores nothing counts as a full disk.
            failed_ = true;
            throw EInOutError(InOutCode::DiskFull);
        }
    }
}

void OutputFile::WaitForRoom() {
    const int ready = system_.WaitWritable(fd_, stopWake_);
    if (ready == 0) {
        stopped_ = true;
        throw OutputStopped();
    }
    if (ready < 0) {
        failed_ = true;
        throw OutputError(-ready);
    }
}

void OutputFile::Close() {
    if (fd_ < 0) {
        return;
    }
    if (stopped_) {
        const int fd = std::exchange(fd_, -1);
        system_.Close(fd);
        throw OutputStopped();
    }
    Flush();
    const int fd = fd_;
    fd_ = -1;
    if (system_.Close(fd) != 0) {
        throw EInOutError(InOutCode::CloseFailed);
    }
}

}  // namespace framerun::job
