/*
 * Serves a clip's file or standard input to libavformat through read and seek callbacks. Open
 * keeps the fstat result taken at the start; Read goes by its file type to decide whether to wait
 * in poll, and Changed compares the file against it later. A stop request ends a read with
 * AVERROR_EXIT and sets stopped_, which tells it apart from a failure.
 */
#include "conversion/clip/ffmpeg/file_input.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace framerun::clip {
namespace {

// How often a wait for input looks at the stop flag when there is no
// descriptor to wake it.
constexpr int kStopPollMs = 100;

}  // namespace

std::optional<FileInput> FileInput::Open(const std::string& path, const std::atomic<bool>* stop,
                                         int stopWake) {
    // O_NONBLOCK: a FIFO is opened at once, writer or not; reads then wait
    // in poll, where a stop request can end them.
    UniqueFd fd(path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                            : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0) {
        return std::nullopt;
    }
    // Opening a directory read-only succeeds, so it is refused here, with errno set by hand as
    // callers expect.
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return std::nullopt;
    }
    // These are read without poll, so they go back to blocking reads.
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    return FileInput(std::move(fd), status, stop, stopWake);
}

bool FileInput::Changed() const {
    struct stat now {};
    // Only a regular file is compared; a failed fstat counts as no change.
    if (!S_ISREG(opened_.st_mode) || ::fstat(fd_.Get(), &now) != 0) {
        return false;
    }
    return now.st_size != opened_.st_size || now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec;
}

bool FileInput::WaitReadable() {
    pollfd fds[2] = {{fd_.Get(), POLLIN, 0}, {stopWake_, POLLIN, 0}};
    const nfds_t count = stopWake_ >= 0 ? 2 : 1;
    for (;;) {
        if (stop_ != nullptr && stop_->load()) {
            return false;
        }
        // With a wake descriptor, or with no stop flag, the wait has no time limit; with the flag
        // alone it ends every 100 ms to look at it again.
        const int ready = ::poll(fds, count, stop_ != nullptr && count == 1 ? kStopPollMs : -1);
        if (ready < 0 && errno != EINTR) {
            return true;  // the read reports what is wrong
        }
        // Looked at before the input, so a stop wins when both are ready.
        if (count == 2 && fds[1].revents != 0) {
            return false;
        }
        // Any event counts, a hang-up or an error too: the read that follows then returns the end
        // or the error.
        if (ready > 0 && fds[0].revents != 0) {
            return true;
        }
    }
}

int FileInput::Read(void* opaque, std::uint8_t* buffer, int size) {
    auto* in = static_cast<FileInput*>(opaque);
    const bool waits = !S_ISREG(in->opened_.st_mode) && !S_ISBLK(in->opened_.st_mode);
    for (;;) {
        if (in->stop_ != nullptr && in->stop_->load()) {
            in->stopped_ = true;
            return AVERROR_EXIT;
        }
        if (waits && !in->WaitReadable()) {
            in->stopped_ = true;
            return AVERROR_EXIT;
        }
        const ssize_t n = ::read(in->fd_.Get(), buffer, static_cast<std::size_t>(size));
        if (n > 0) {
            return static_cast<int>(n);
        }
        if (n == 0) {
            return AVERROR_EOF;
        }
        // An interrupted read, or one that found nothing after all, goes round again, past the
        // stop check.
        if (errno != EINTR && errno != EAGAIN) {
            return AVERROR(errno);
        }
    }
}

std::int64_t FileInput::Seek(void* opaque, std::int64_t offset, int whence) {
    auto* in = static_cast<FileInput*>(opaque);
    // AVSEEK_SIZE asks for the length and must not move the offset.
    if ((whence & AVSEEK_SIZE) != 0) {
        struct stat now {};
        return ::fstat(in->fd_.Get(), &now) == 0 ? now.st_size : AVERROR(errno);
    }
    // AVSEEK_FORCE is FFmpeg's own flag, which lseek does not know.
    const off_t at = ::lseek(in->fd_.Get(), offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

}  // namespace framerun::clip
