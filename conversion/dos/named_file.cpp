/*
 * Compares what a name in a folder holds with the bytes meant for it, and writes those bytes to a
 * path. WhatNameHolds sorts entries by kind first and opens only a regular file, whose contents
 * SameBytes checks. WriteNamed copies the source into a ReplacingFile and commits it last. Both
 * read the source by offset from 0 and in pieces, so one source can serve the check and then the
 * write without a whole file in memory.
 */
#include "conversion/dos/named_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "conversion/base/replacing_file.h"
#include "framerun/failures.h"
#include "framerun/unique_fd.h"

namespace framerun::dos {
namespace {

// The size of the pieces files are read and written in.
constexpr std::size_t kPiece = 64 * 1024;

// 150000 bytes go in pieces of 65536, 65536 and 18928. The minimum is taken in 64 bits, before the
// cast, so a large size is not truncated first.
std::size_t Piece(std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, kPiece));
}

// Fills into from fd at offset; fewer bytes only at the end of the file.
std::size_t ReadFully(int fd, std::uint64_t offset, std::span<std::uint8_t> into,
                      const std::string& path) {
    std::size_t done = 0;
    while (done < into.size()) {
        // pread may give fewer bytes than asked before the end of the file, so the loop asks for
        // the rest; only 0 means the end.
        const ssize_t got =
            ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw FileReadError("cannot read " + path + ": " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Whether the regular file fd of size bytes holds exactly bytes.
bool SameBytes(int fd, std::uint64_t size, const std::string& path, const FileBytes& bytes) {
    // Different sizes settle it without a read. Two empty files match, since the loop below then
    // never runs.
    if (size != bytes.size) {
        return false;
    }
    std::vector<std::uint8_t> mine(Piece(size));
    std::vector<std::uint8_t> theirs(mine.size());
    for (std::uint64_t offset = 0; offset < size;) {
        const std::size_t count = Piece(size - offset);
        const std::span<std::uint8_t> ours(mine.data(), count);
        // A short read on either side, as when a file shrank after its size was taken, counts as
        // different bytes. The counts are tested first, so leftovers of an earlier piece are never
        // compared.
        if (bytes.source.ReadAt(offset, ours) != count ||
            ReadFully(fd, offset, std::span(theirs.data(), count), path) != count ||
            !std::equal(ours.begin(), ours.end(), theirs.begin())) {
            return false;
        }
        offset += count;
    }
    return true;
}

[[noreturn]] void WriteFailed(const std::string& path, int error) {
    throw Exception(FailureKind::Output, "cannot write " + path + ": " + std::strerror(error));
}

}  // namespace

NameHolds WhatNameHolds(int folder, const std::string& name, const std::string& path,
                        const FileBytes& bytes) {
    struct stat status {};
    // The status is that of a link itself, so a link that leads nowhere is still Link, not
    // Nothing.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return NameHolds::Nothing;
        }
        throw FileReadError("cannot read " + path + ": " + std::strerror(errno));
    }
    if (S_ISLNK(status.st_mode)) {
        return NameHolds::Link;
    }
    if (!S_ISREG(status.st_mode)) {
        return NameHolds::Other;
    }
    // O_NOFOLLOW makes the open fail if a link has taken the name since the status was read.
    const UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        throw FileReadError("cannot read " + path + ": " + std::strerror(errno));
    }
    return SameBytes(fd.Get(), static_cast<std::uint64_t>(status.st_size), path, bytes)
               ? NameHolds::SameBytes
               : NameHolds::OtherBytes;
}

void WriteNamed(const std::string& path, const FileBytes& bytes,
                const std::function<void()>& beforeNaming) {
    ReplacingFile file(path);
    if (const int error = file.Open()) {
        WriteFailed(path, error);
    }
    std::vector<std::uint8_t> piece(Piece(bytes.size));
    for (std::uint64_t offset = 0; offset < bytes.size;) {
        const std::size_t count = Piece(bytes.size - offset);
        const std::span<std::uint8_t> part(piece.data(), count);
        if (bytes.source.ReadAt(offset, part) != count) {
            // The source ended sooner than it did when it was read through.
            throw Exception(FailureKind::FileRefused,
                            bytes.from + ": it changed while it was read");
        }
        if (const int error = file.Append(part)) {
            WriteFailed(path, error);
        }
        offset += count;
    }
    // Called after the last read and before Commit, so a change noticed during the copy can still
    // stop the naming. An empty function is skipped.
    if (beforeNaming) {
        beforeNaming();
    }
    if (const int error = file.Commit()) {
        WriteFailed(path, error);
    }
}

}  // namespace framerun::dos
