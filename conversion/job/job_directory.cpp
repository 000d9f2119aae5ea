#include "conversion/job/job_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <system_error>
#include <utility>

namespace framerun::job {

JobDirectory::JobDirectory(const std::filesystem::path& path) {
    if (path.empty()) {
        return;
    }
    // O_PATH: a folder that may be searched but not listed still opens, as
    // it can still be changed to.
    UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        throw DirectoryError(path, errno);
    }
    // Looking up "." in the folder needs the right to search it, which is
    // what changing to it needs; opening it took none.
    struct stat status {};
    if (::fstatat(fd.Get(), ".", &status, 0) != 0) {
        throw DirectoryError(path, errno);
    }
    fd_ = std::move(fd);
}

int JobDirectory::Fd() const noexcept {
    return fd_.Valid() ? fd_.Get() : AT_FDCWD;
}

}  // namespace framerun::job
