#include "conversion/job/imported_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "conversion/base/unnamed_file.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/record_builder.h"
#include "framerun/failures.h"

namespace framerun::job {
namespace {

constexpr std::array<std::uint8_t, 16> kIndexBytes = {0, 1, 2,  3,  4,  5,  6,  7,
                                                      8, 9, 10, 11, 12, 13, 14, 15};

// An unnamed file in $TMPDIR or /tmp.
UniqueFd OpenSpool(const std::string& path) {
    const char* folder = std::getenv("TMPDIR");
    const std::string where = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    const UniqueFd directory(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd spool = directory.Valid() ? OpenUnnamedFile(directory.Get()) : UniqueFd();
    if (!spool.Valid() && directory.Valid() && UnnamedFilesUnsupported(errno)) {
        std::string name = where + "/.framerun-spool-XXXXXX";
        spool = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
        if (spool.Valid()) {
            ::unlink(name.c_str());
        }
    }
    if (!spool.Valid()) {
        throw FileReadError("cannot read " + path +
                            ": no temporary file to keep its frames: " + std::strerror(errno));
    }
    return spool;
}

void WriteAll(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes,
              const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw FileReadError("cannot read " + path + ": cannot keep its frames: " +
                                std::strerror(n < 0 ? errno : ENOSPC));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

ImportedFrames::ImportedFrames(const std::string& path, const clip::ClipOptions& options,
                               colour::Dither dither)
    : path_(path),
      reader_(path, options),
      fps_(options.fps),
      reducer_(dither),
      spool_(OpenSpool(path)) {
    const auto header = frame_run::HeaderBytes(static_cast<int>(PictureSize().width),
                                               static_cast<int>(PictureSize().height));
    WriteAll(spool_.Get(), 0, header, path);
    made_ = header.size();
    indexes_.resize(std::size_t{PictureSize().width} * PictureSize().height);
}

bool ImportedFrames::ImportNext() {
    if (ended_) {
        return false;
    }
    try {
        if (!reader_.Next(rgb_)) {
            ended_ = true;
            return false;
        }
    } catch (const clip::ClipChanged&) {
        // As a frame-run file changed under the player is reported.
        damage_ = path_ + ": the file changed while it played";
        ended_ = true;
        return false;
    } catch (const clip::ClipError& e) {
        damage_ = e.what();
        ended_ = true;
        return false;
    }
    reducer_.Reduce(rgb_, PictureSize().width, PictureSize().height, indexes_);
    record_.clear();
    frame_run::FrameRecordBuilder builder(record_, kIndexBytes);
    builder.Add(indexes_);
    builder.Finish();
    WriteAll(spool_.Get(), made_, record_, "the clip");
    made_ += record_.size();
    return true;
}

std::size_t ImportedFrames::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    while (made_ < offset + into.size() && ImportNext()) {
    }
    std::size_t done = 0;
    const std::uint64_t available = made_ > offset ? made_ - offset : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), available));
    while (done < wanted) {
        const ssize_t n = ::pread(spool_.Get(), into.data() + done, wanted - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw FileReadError(std::string("cannot read the clip's frames again: ") +
                                std::strerror(n < 0 ? errno : EIO));
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::span<const std::uint8_t> ImportedFrames::Head(std::uint64_t count) {
    head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
    head_.resize(ReadAt(0, head_));
    return head_;
}

}  // namespace framerun::job
