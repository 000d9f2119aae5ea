#include "conversion/job/output_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "conversion/base/failures.h"

namespace framerun::job {

int OutputSystem::Create(int directory, const std::string& name) {
    int fd;
    do {
        fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -errno;
    }
    // Anything but a regular file or a block device can make a write wait
    // for as long as nobody reads (a full pipe, a stopped terminal). In
    // non-blocking mode such a write returns at once, and the caller waits
    // in WaitWritable, where a stop request can end the wait. The open above
    // made a new open file description, so the mode stays with this
    // descriptor even for /dev/stdout.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        }
    }
    return fd;
}

long OutputSystem::Write(int fd, std::span<const std::uint8_t> bytes) {
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : static_cast<long>(n);
}

int OutputSystem::WaitWritable(int fd, int wakeFd) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (((fds[0].revents | fds[1].revents) & POLLNVAL) != 0) {
            return -EBADF;
        }
        // A stop request wins over a descriptor that became ready with it.
        if (count == 2 && fds[1].revents != 0) {
            return 0;
        }
        if (fds[0].revents != 0) {
            return 1;
        }
    }
}

int OutputSystem::Close(int fd) {
    return ::close(fd) < 0 ? -errno : 0;
}

OutputSystem& SystemOutput() {
    static OutputSystem system;
    return system;
}

EInOutError OutputError(int errnoValue) {
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EINVAL:
            return EInOutError(InOutCode::InvalidFilename);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return EInOutError(InOutCode::FileAccessDenied);
        case EMFILE:
        case ENFILE:
            return EInOutError(InOutCode::TooManyOpenFiles);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return EInOutError(InOutCode::DiskFull);
        default:
            return EInOutError::SystemCode(errnoValue);
    }
}

}  // namespace framerun::job
