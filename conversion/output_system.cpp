/*
 * Wraps the POSIX calls so that a failure comes back as a negative errno, and maps the positive
 * errno to the error a user reads, so a caller negates a result before OutputError.
 */
#include "conversion/output_system.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "conversion/errors.h"

namespace framerun {

int OutputSystem::Create(const std::string& name) {
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

long OutputSystem::Write(int fd, std::span<const std::uint8_t> bytes) {
    ssize_t n;
    // Only an interrupted call is repeated. A short count is returned as it is, so writing the
    // rest is left to the caller.
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : static_cast<long>(n);
}

int OutputSystem::Close(int fd) {
    // Not repeated on EINTR, unlike the calls above: Linux has released the descriptor by then,
    // and a second close could hit one just reused.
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
            return EInOutError(3);
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            return EInOutError(5);
        case EMFILE:
        case ENFILE:
            return EInOutError(4);
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return EInOutError(101);
        default:
            return EInOutError(errnoValue, "I/O error " + std::to_string(errnoValue));
    }
}

}  // namespace framerun
