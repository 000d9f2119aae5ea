#include "conversion/base/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "conversion/base/unnamed_file.h"
#include "framerun/output_target.h"

namespace framerun {
namespace {

// New names tried before giving up.
constexpr int kNameAttempts = 100;

// A name that no file is likely to have: ".framerun-" and 16 hexadecimal
// digits.
std::string FreshName(std::random_device& random) {
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    std::array<char, 48> name{};
    std::snprintf(name.data(), name.size(), ".framerun-%016llx.tmp",
                  static_cast<unsigned long long>(tag));
    return name.data();
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    fd_ = UniqueFd();
    if (!temporary_.empty() && !committed_) {
        ::unlinkat(folder_.Get(), temporary_.c_str(), 0);
    }
}

int ReplacingFile::Open() noexcept {
    try {
        struct stat status {};
        if (::stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            return EISDIR;
        }
        std::filesystem::path folder;
        if (links_ == Links::Follow) {
            auto landing = WhereItLands(AT_FDCWD, path_);
            if (!landing) {
                // A loop of links, or a name that can only be a folder.
                return ::stat(path_.c_str(), &status) != 0 && errno == ELOOP ? ELOOP : EISDIR;
            }
            folder = std::move(landing->folder);
            name_ = std::move(landing->name);
        } else {
            const std::filesystem::path path(path_);
            name_ = path.filename().string();
            if (name_.empty() || name_ == "." || name_ == "..") {
                return EISDIR;
            }
            folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        }
        folder_ = UniqueFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder_.Valid()) {
            return errno;
        }
        if (::fstatat(folder_.Get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode)) {
            replaced_ = status;
        }
        fd_ = OpenUnnamedFile(folder_.Get());
        if (fd_.Valid()) {
            return 0;
        }
        if (!UnnamedFilesUnsupported(errno)) {
            return errno;
        }
        return OpenNamed();
    } catch (const std::exception&) {
        return ENOMEM;  // no memory for the names
    }
}

int ReplacingFile::OpenNamed() noexcept {
    try {
        std::random_device random;
        for (int attempt = 1;; ++attempt) {
            std::string name = FreshName(random);
            fd_ = UniqueFd(::openat(folder_.Get(), name.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd_.Valid()) {
                temporary_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST || attempt == kNameAttempts) {
                return errno;
            }
        }
    } catch (const std::exception&) {
        return ENOMEM;  // no random source
    }
}

int ReplacingFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t done =
            ::pwrite(fd_.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (done == 0) {
            return ENOSPC;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return 0;
}

int ReplacingFile::Append(std::span<const std::uint8_t> bytes) noexcept {
    const int error = WriteAt(appended_, bytes);
    if (error == 0) {
        appended_ += bytes.size();
    }
    return error;
}

int ReplacingFile::Commit() noexcept {
    if (replaced_) {
        // The owner first: a change of owner clears the set-user-ID bits
        // that the mode then puts back. Only a privileged process may give
        // the file away, so that may fail.
        [[maybe_unused]] const int owned =
            ::fchown(fd_.Get(), replaced_->st_uid, replaced_->st_gid);
        if (::fchmod(fd_.Get(), replaced_->st_mode & 07777) != 0) {
            return errno;
        }
    }
    if (temporary_.empty()) {
        // The unnamed file gets a new name of its own first: the system
        // gives one only where nothing has it yet.
        try {
            std::random_device random;
            for (int attempt = 1;; ++attempt) {
                std::string name = FreshName(random);
                const int error = NameUnnamedFile(fd_.Get(), folder_.Get(), name);
                if (error == 0) {
                    temporary_ = std::move(name);
                    break;
                }
                if (error != EEXIST || attempt == kNameAttempts) {
                    return error;
                }
            }
        } catch (const std::exception&) {
            return ENOMEM;
        }
    }
    // A file system that stores late may report a failed write only here.
    if (::close(fd_.Release()) != 0) {
        return errno;
    }
    if (::renameat(folder_.Get(), temporary_.c_str(), folder_.Get(), name_.c_str()) != 0) {
        return errno;
    }
    committed_ = true;
    return 0;
}

}  // namespace framerun
