/*
 * Reads an input by offset, whether it is a regular file or a stream such as a pipe. A regular
 * file is read in place with pread. A stream only moves forward: ReadStream takes its next bytes
 * and counts them in streamed_, and with Passes::Several also copies them to an unnamed spool
 * file, from which ReadSpool serves offsets already passed. ReadAt joins these paths, and Head is
 * built on it. Failures to open or read are thrown as FileReadError.
 */
#include "framerun/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "conversion/base/unnamed_file.h"
#include "framerun/failures.h"

namespace framerun {
namespace {

// Nanoseconds in one number, so two times compare with a single test: 2 s and 5 ns give
// 2000000005. The seconds are widened to 64 bits before the multiplication.
std::int64_t ChangeTime(const struct stat& status) {
    return std::int64_t{status.st_ctim.tv_sec} * 1'000'000'000 + status.st_ctim.tv_nsec;
}

// An unnamed file for the bytes of a stream, in $TMPDIR or /tmp. Where the
// file system has no unnamed files, a named one that is removed at once.
UniqueFd OpenSpool() {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    const UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.Valid()) {
        return UniqueFd();
    }
    UniqueFd spool = OpenUnnamedFile(directory.Get());
    if (spool.Valid() || !UnnamedFilesUnsupported(errno)) {
        return spool;
    }
    std::string name = path + "/.framerun-spool-XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a string it may change, and the
    // unlink below must use that same string.
    UniqueFd named(::mkostemp(name.data(), O_CLOEXEC));
    if (named.Valid()) {
        ::unlink(name.c_str());
    }
    return named;
}

}  // namespace

InputFile::InputFile(const std::string& path, Passes passes) : path_(path) {
    // A FIFO's open waits for a writer (a FIFO opened without waiting would
    // read as empty until one comes); callers open before they block any
    // signal, so Ctrl+C still ends the wait.
    fd_ = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd_.Valid()) {
        Fail(errno);
    }
    struct stat status {};
    if (::fstat(fd_.Get(), &status) != 0) {
        Fail(errno);
    }
    if (S_ISDIR(status.st_mode)) {
        Fail(EISDIR);
    }
    identity_ = FileIdentity::Of(status);
    regular_ = S_ISREG(status.st_mode);
    if (regular_) {
        size_ = static_cast<std::uint64_t>(status.st_size);
        changedAt_ = ChangeTime(status);
        ::posix_fadvise(fd_.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    } else if (passes == Passes::Several) {
        spool_ = OpenSpool();
        if (!spool_.Valid()) {
            const int error = errno;
            throw FileReadError(
                "cannot read " + path_ +
                ": no temporary file to keep what it gives: " + std::strerror(error));
        }
    }
}

void InputFile::Fail(int error) const {
    throw FileReadError("cannot read " + path_ + ": " + std::strerror(error));
}

// Compares size and change time with those noted at opening. A stream, or a file whose status
// cannot be read, counts as unchanged.
bool InputFile::Changed() const {
    struct stat status {};
    if (!regular_ || ::fstat(fd_.Get(), &status) != 0) {
        return false;
    }
    return static_cast<std::uint64_t>(status.st_size) != size_ || ChangeTime(status) != changedAt_;
}

// Gives at most 1 MiB, and fewer bytes when the input is shorter. The view points into head_, so
// the next call to Head overwrites it. On a stream without a spool these bytes are used up: a
// later ReadAt from 0 throws.
std::span<const std::uint8_t> InputFile::Head(std::uint64_t count) {
    head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
    head_.resize(ReadAt(0, head_));
    return head_;
}

std::size_t InputFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    if (regular_) {
        while (done < into.size()) {
            const ssize_t n = ::pread(fd_.Get(), into.data() + done, into.size() - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                Fail(errno);
            }
            if (n == 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return done;
    }
    // A request may straddle what was already read: with streamed_ at 100, 50 bytes from offset 80
    // take 20 from the spool, then offset becomes 100 and the other 30 come from the stream.
    if (offset < streamed_) {
        if (!spool_.Valid()) {
            throw std::logic_error("InputFile: a file read once was asked for bytes behind it");
        }
        done = ReadSpool(offset, into.first(static_cast<std::size_t>(
                                     std::min<std::uint64_t>(into.size(), streamed_ - offset))));
        offset += done;
    }
    // Bytes of the stream before offset that nobody asked for are passed by.
    std::uint8_t skipped[4096];
    while (offset > streamed_ && !streamEnded_) {
        // Never reads beyond offset, since those bytes belong to the caller: a gap of 5000 takes
        // at most 4096 bytes, then the rest. ReadStream still spools what is skipped, so it can be
        // asked for later.
        ReadStream(std::span(skipped).first(
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof skipped, offset - streamed_))));
    }
    while (done < into.size() && !streamEnded_ && offset == streamed_) {
        const std::size_t n = ReadStream(into.subspan(done));
        done += n;
        offset += n;
    }
    return done;
}

// Returns after one successful read, which may fill only part of into, so ReadAt loops. The span
// must not be empty: a read of 0 bytes would be taken for the end of the stream.
std::size_t InputFile::ReadStream(std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t n = ::read(fd_.Get(), into.data(), into.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(errno);
        }
        if (n == 0) {
            streamEnded_ = true;
            return 0;
        }
        const auto got = static_cast<std::size_t>(n);
        // The bytes reach the spool at their stream offset before streamed_ grows, so each offset
        // below streamed_ can be read back. Without a spool the loop does not run.
        for (std::size_t kept = 0; spool_.Valid() && kept < got;) {
            const ssize_t w = ::pwrite(spool_.Get(), into.data() + kept, got - kept,
                                       static_cast<off_t>(streamed_ + kept));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            // A write that takes nothing counts as a full disk; trying again could loop for ever.
            if (w <= 0) {
                const int error = w < 0 ? errno : ENOSPC;
                throw FileReadError(
                    "cannot read " + path_ +
                    ": cannot keep what it gives in a temporary file: " + std::strerror(error));
            }
            kept += static_cast<std::size_t>(w);
        }
        streamed_ += got;
        return got;
    }
}

std::size_t InputFile::ReadSpool(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(spool_.Get(), into.data() + done, into.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // ReadAt asks only for bytes below streamed_, which the spool holds, so an early end is an
        // error and not a short read.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            throw FileReadError("cannot read " + path_ +
                                " again from its temporary file: " + std::strerror(error));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

}  // namespace framerun
