#include "conversion/base/picture_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "conversion/base/output_target.h"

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
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) {
        return errno;
    }
    // A pipe, FIFO or terminal is opened again, for a description of its own
    // that may be made non-blocking without changing the one the shell
    // shares. A file is written where its descriptor stands (after what a
    // `>>` redirection put there).
    if (IsWrittenThrough(status.st_mode) && !S_ISBLK(status.st_mode)) {
        const int fd = OpenWrittenThrough(AT_FDCWD, "/proc/self/fd/1", wakeFd_);
        if (fd >= 0 || fd == -ECANCELED) {
            stream_ = UniqueFd(fd);
            return fd >= 0 ? 0 : ECANCELED;
        }
        // A socket cannot be opened again: it is written as it is.
    }
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) {
        return errno;
    }
    stream_ = UniqueFd(fd);
    return 0;
}

int PictureOutput::Append(std::span<const std::uint8_t> bytes) noexcept {
    if (file_) {
        return file_->Append(bytes);
    }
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
    return ::close(stream_.Release()) == 0 ? 0 : errno;
}

}  // namespace framerun
