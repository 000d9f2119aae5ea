/*
 * Writes a file under a temporary name and moves it into place at the end. Open must succeed
 * before any write, and Commit comes last. The descriptor, the temporary name and the committed
 * flag record how far this got, and from them the destructor knows what to close and remove.
 */
#include "conversion/base/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace framerun {
namespace {

// New names tried before giving up.
constexpr int kNameAttempts = 100;

// A name in folder that no file is likely to have.
std::string FreshName(const std::filesystem::path& folder, std::random_device& random) {
    const std::uint64_t tag = (std::uint64_t{random()} << 32) ^ random();
    std::array<char, 32> digits{};
    std::snprintf(digits.data(), digits.size(), "%016llx", static_cast<unsigned long long>(tag));
    return (folder / (std::string(".framerun-") + digits.data() + ".tmp")).string();
}

}  // namespace

ReplacingFile::~ReplacingFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!temporary_.empty() && !committed_) {
        ::unlink(temporary_.c_str());
    }
}

int ReplacingFile::Open() noexcept {
    try {
        // rename cannot cross file systems, hence the path's own folder. A bare file name gives an
        // empty folder, so the current directory.
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        std::random_device random;
        for (int attempt = 1;; ++attempt) {
            std::string name = FreshName(folder, random);
            fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                temporary_ = std::move(name);
                return 0;
            }
            // Only a name already taken is worth another try; the last attempt returns EEXIST.
            if (errno != EEXIST || attempt == kNameAttempts) {
                return errno;
            }
        }
    } catch (const std::exception&) {
        return ENOMEM;  // no random source or no memory for the name
    }
}

int ReplacingFile::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        // pwrite leaves the descriptor's own position alone, so a later Append still continues
        // after the last appended byte.
        const ssize_t done = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (done == 0) {
            // Zero bytes written sets no errno, and trying again could loop forever.
            return ENOSPC;
        }
        // After a short write, say 60 of 100 bytes, the loop goes on with the other 40, 60 further
        // on.
        bytes = bytes.subspan(static_cast<std::size_t>(done));
        offset += static_cast<std::uint64_t>(done);
    }
    return 0;
}

int ReplacingFile::Append(std::span<const std::uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t done = ::write(fd_, bytes.data(), bytes.size());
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
    }
    return 0;
}

int ReplacingFile::Commit() noexcept {
    const int fd = fd_;
    // Cleared before close, so that the destructor does not close the number again even when close
    // fails.
    fd_ = -1;
    if (::close(fd) != 0) {
        return errno;
    }
    // Reached only once close has succeeded, so a write error reported that late leaves the old
    // file in place.
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        return errno;
    }
    committed_ = true;
    return 0;
}

}  // namespace framerun
