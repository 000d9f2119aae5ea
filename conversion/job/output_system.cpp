#include "framerun/output_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "framerun/failures.h"
#include "framerun/output_target.h"

namespace framerun::job {

int OutputSystem::Create(int directory, const std::string& name, int wakeFd) {
    struct stat st {};
    if (::fstatat(directory, name.c_str(), &st, 0) == 0 && IsWrittenThrough(st.st_mode)) {
        return OpenWrittenThrough(directory, name, wakeFd);
    }
    int fd;
    do {
        fd = ::openat(directory, name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -errno;
    }
    // Something else may have been put under the name since it was looked
    // at: anything but a regular file or a block device can make a write
    // wait for as long as nobody reads. In non-blocking mode such a write
    // returns at once, and the caller waits in WaitWritable, where a stop
    // request can end the wait.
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
    return framerun::WaitWritable(fd, wakeFd);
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
