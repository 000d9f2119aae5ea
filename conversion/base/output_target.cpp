#include "framerun/output_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace framerun {
namespace {

// How many symbolic links in a row are followed before giving up, as the
// system does.
constexpr int kMaxLinkHops = 40;
// How often a FIFO without a reader is tried again, in milliseconds.
constexpr int kReaderRetryMs = 50;

// Where the symbolic link path (relative to directory) points, as written
// in the link; nothing when it cannot be read.
std::optional<std::filesystem::path> ReadLink(int directory, const std::filesystem::path& path) {
    std::string target(256, '\0');
    for (;;) {
        const ::ssize_t n = ::readlinkat(directory, path.c_str(), target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(target);
        }
        target.resize(target.size() * 2);  // it may have been cut short
    }
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The folder of the descriptor folder opened for listing, as opendir opens
// it; nothing when it may not be listed.
std::unique_ptr<DIR, DirCloser> OpenListing(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
    if (!listing) {
        ::close(fd);
    }
    return listing;
}

// Whether wakeFd became readable within timeoutMs.
bool Woken(int wakeFd, int timeoutMs) {
    pollfd wake{wakeFd, POLLIN, 0};
    const int ready = ::poll(&wake, wakeFd >= 0 ? 1 : 0, timeoutMs);
    return ready > 0;
}

}  // namespace

bool IsWrittenThrough(mode_t mode) noexcept {
    return !S_ISREG(mode) && !S_ISDIR(mode);
}

std::optional<Landing> WhereItLands(int directory, std::filesystem::path path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        struct stat status {};
        if (::fstatat(directory, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            const auto target = ReadLink(directory, path);
            if (!target) {
                return std::nullopt;
            }
            path = target->is_absolute() ? *target : folder / *target;
            continue;
        }
        return Landing{std::move(folder), std::move(name)};
    }
    return std::nullopt;
}

int OpenWrittenThrough(int directory, const std::string& name, int wakeFd) {
    for (;;) {
        const int fd =
            ::openat(directory, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat status {};
            if (::fstat(fd, &status) == 0 && S_ISBLK(status.st_mode)) {
                // A disk never makes a write wait for a reader.
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            }
            return fd;
        }
        if (errno == EINTR) {
            continue;
        }
        // ENXIO: a FIFO that nobody has open for reading (yet).
        if (errno != ENXIO) {
            return -errno;
        }
        struct stat status {};
        if (::fstatat(directory, name.c_str(), &status, 0) != 0 || !S_ISFIFO(status.st_mode)) {
            return -ENXIO;  // a socket, or a device without its driver
        }
        if (Woken(wakeFd, kReaderRetryMs)) {
            return -ECANCELED;
        }
    }
}

int OpenStandardOutput(int wakeFd) {
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) != 0) {
        return -errno;
    }
    if (IsWrittenThrough(status.st_mode) && !S_ISBLK(status.st_mode)) {
        const int fd = OpenWrittenThrough(AT_FDCWD, "/proc/self/fd/1", wakeFd);
        if (fd >= 0 || fd == -ECANCELED) {
            return fd;
        }
        // A socket cannot be opened again: it is written as it is.
    }
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    return fd >= 0 ? fd : -errno;
}

bool OutputIsFile(const std::string& path, FileIdentity identity) {
    struct stat status {};
    const int found = path == "-" ? ::fstat(STDOUT_FILENO, &status) : ::stat(path.c_str(), &status);
    return found == 0 && FileIdentity::Of(status) == identity;
}

std::optional<std::int64_t> NumberOfName(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(0, name.size() - suffix.size());
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size() ||
        std::to_string(number) != digits) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> NumberedNameOf(int folder, std::int64_t first, std::int64_t last,
                                          std::string_view suffix, FileIdentity identity) {
    const auto isIt = [&](const std::string& name) { return IdentityAt(folder, name) == identity; };
    if (const auto listing = OpenListing(folder); listing) {
        while (const dirent* entry = ::readdir(listing.get())) {
            const std::string name = entry->d_name;
            const auto number = NumberOfName(name, suffix);
            if (number && *number >= first && *number <= last && isIt(name)) {
                return name;
            }
        }
        return std::nullopt;
    }
    for (std::int64_t n = first; n <= last; ++n) {
        std::string name = std::to_string(n) + std::string(suffix);
        if (isIt(name)) {
            return name;
        }
    }
    return std::nullopt;
}

int WaitWritable(int fd, int wakeFd) {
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

}  // namespace framerun
