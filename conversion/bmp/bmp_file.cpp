#include "conversion/bmp/bmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "framerun/failures.h"

namespace framerun::bmp {

namespace {

// The smallest read once the file has grown past its size at opening.
constexpr std::uint64_t kMinChunk = 64 * 1024;
// The least the first look at a file reads: enough for the headers and
// colour table of any picture in one call.
constexpr std::uint64_t kHeadRead = 4 * 1024;
// A file up to this size is read whole at the first look.
constexpr std::uint64_t kWholeFile = 256 * 1024;
// The most one read() call is asked for.
constexpr std::uint64_t kMaxReadCall = 1u << 30;

}  // namespace

BmpFile::BmpFile(const std::string& fileName) : BmpFile(AT_FDCWD, fileName) {}

BmpFile::BmpFile(int directory, const std::string& fileName)
    : BmpFile(directory, fileName, ownHead_) {}

BmpFile::BmpFile(int directory, const std::string& fileName, ByteBuffer& head)
    : fileName_(fileName), head_(&head) {
    head.clear();
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer. It changes nothing for the regular files that are read.
    fd_ = UniqueFd(::openat(directory, fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd_.Valid() || ::fstat(fd_.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw EFOpenError("Cannot open file " + fileName);
    }
    identity_ = FileIdentity::Of(status);
    sizeHint_ = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

void BmpFile::ReadUpTo(ByteBuffer& buffer, std::uint64_t target) {
    while (!ended_ && buffer.size() < target) {
        // Sized by the file's size at opening, so a picture is normally read
        // in one go; a file that has grown since is read on in chunks.
        const std::uint64_t want = target - buffer.size();
        const std::uint64_t expected = sizeHint_ > position_ ? sizeHint_ - position_ : 0;
        const std::uint64_t chunk = std::min(want, std::max(expected, kMinChunk));
        const std::size_t start = buffer.size();
        buffer.resize(start + static_cast<std::size_t>(chunk));
        std::size_t got = 0;
        while (got < chunk) {
            const std::size_t ask = static_cast<std::size_t>(std::min(chunk - got, kMaxReadCall));
            const ::ssize_t n =
                ::read(fd_.Get(), std::span(buffer).subspan(start + got).data(), ask);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && position_ + got == 0) {
                throw EFOpenError("Cannot open file " + fileName_);
            }
            if (n <= 0) {
                ended_ = true;  // end of file, or a read error taken as one
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        position_ += got;
        buffer.resize(start + got);
    }
}

std::span<const std::uint8_t> BmpFile::Head(std::uint64_t count) {
    const std::uint64_t first = sizeHint_ != 0 && sizeHint_ <= kWholeFile ? sizeHint_ : kHeadRead;
    ReadUpTo(*head_, std::max(count, first));
    return std::span<const std::uint8_t>(*head_).first(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, head_->size())));
}

std::size_t BmpFile::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const std::uint64_t at = offset + got;
        if (at < offset || at > static_cast<std::uint64_t>(std::numeric_limits<::off_t>::max())) {
            break;
        }
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(into.size() - got, kMaxReadCall));
        const ::ssize_t n =
            ::pread(fd_.Get(), into.subspan(got).data(), ask, static_cast<::off_t>(at));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // end of file, or a read error taken as one
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::optional<std::span<const std::uint8_t>> BmpFile::Held(std::uint64_t offset,
                                                           std::size_t count) {
    const std::uint64_t have = head_->size();
    // All of the range, or all there is of it when the file has ended.
    if (offset <= have && (count <= have - offset || ended_)) {
        const auto from =
            std::span<const std::uint8_t>(*head_).subspan(static_cast<std::size_t>(offset));
        return from.first(std::min(from.size(), count));
    }
    if (offset > have && ended_) {
        return std::span<const std::uint8_t>();
    }
    return std::nullopt;
}

void BmpFile::WillOpen(int directory, const std::string& fileName) noexcept {
    const UniqueFd fd(::openat(directory, fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (fd.Valid() && ::fstat(fd.Get(), &status) == 0 && S_ISREG(status.st_mode)) {
        ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_WILLNEED);
    }
}

void BmpFile::WillRead(std::uint64_t begin, std::uint64_t end) {
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<::off_t>::max());
    if (begin < end && end <= limit) {
        // Only advice: a file read out of order still gets read ahead.
        ::posix_fadvise(fd_.Get(), static_cast<::off_t>(begin), static_cast<::off_t>(end - begin),
                        POSIX_FADV_WILLNEED);
    }
}

}  // namespace framerun::bmp
