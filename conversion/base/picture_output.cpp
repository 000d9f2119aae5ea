/*
 * Writes a picture either through a ReplacingFile or straight into a stream such as standard
 * output, a FIFO or a device. Open picks one of the two by setting file_ or stream_, and Append
 * and Commit follow that choice, so Open must succeed first. Each returns 0 or a positive errno
 * value, and the negative results of the helpers are turned round.
 */
#include "conversion/base/picture_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framerun/output_target.h"

namespace framerun {

PictureOutput::PictureOutput(std::string path, OutputRule rule, int wakeFd)
    : path_(std::move(path)), rule_(rule), wakeFd_(wakeFd) {}

int PictureOutput::Open() noexcept {
    if (rule_ == OutputRule::Named) {
        if (path_ == "-") {
            return OpenStandardOutput();
        }
        struct stat status {};
        if (::stat(path_.c_str(), &status) == 0 && IsWrittenThrough(status.st_mode)) {
            const int fd = OpenWrittenThrough(AT_FDCWD, path_, wakeFd_);
            if (fd < 0) {
                return -fd;
            }
            stream_ = UniqueFd(fd);
            return 0;
        }
    }
    file_.emplace(path_, rule_ == OutputRule::Named ? ReplacingFile::Links::Follow
                                                    : ReplacingFile::Links::Replace);
    return file_->Open();
}

int PictureOutput::OpenStandardOutput() noexcept {
    // The qualifier is needed because the member of the same name hides the namespace's function.
    const int fd = framerun::OpenStandardOutput(wakeFd_);
    if (fd < 0) {
        return -fd;
    }
    stream_ = UniqueFd(fd);
    return 0;
}

int PictureOutput::Append(std::span<const std::uint8_t> bytes) noexcept {
    if (file_) {
        return file_->Append(bytes);
    }
    // A write may take only part of the bytes, so the span shrinks until it is empty. A full
    // non-blocking stream waits in WaitWritable, where 0 means a stop request and becomes
    // ECANCELED.
    while (!bytes.empty()) {
        const ssize_t done = ::write(stream_.Get(), bytes.data(), bytes.size());
        if (done > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(done));
        } else if (done < 0 && errno == EINTR) {
            continue;
        } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int ready = WaitWritable(stream_.Get(), wakeFd_);
            if (ready <= 0) {
                return ready == 0 ? ECANCELED : -ready;
            }
        } else {
            return done < 0 ? errno : ENOSPC;
        }
    }
    return 0;
}

int PictureOutput::Commit() noexcept {
    if (file_) {
        return file_->Commit();
    }
    // Release gives up ownership first, so the descriptor is not closed a second time by stream_,
    // and an error from close reaches the caller.
    return ::close(stream_.Release()) == 0 ? 0 : errno;
}

}  // namespace framerun
