#include "conversion/base/unnamed_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace framerun {

UniqueFd OpenUnnamedFile(int folder) {
    int fd;
    do {
        fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return UniqueFd(fd);
}

bool UnnamedFilesUnsupported(int error) noexcept {
    // Kernels and file systems without O_TMPFILE answer with one of these.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int NameUnnamedFile(int fd, int folder, const std::string& name) noexcept {
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int error = errno;
    // Without /proc, the descriptor itself (which needs a privilege).
    if (error == ENOENT && ::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return error;
}

}  // namespace framerun
