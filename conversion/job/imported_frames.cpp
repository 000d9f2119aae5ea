/*
 * Turns a clip into the bytes of a frame-run file on demand and keeps them in a temporary spool
 * file. The constructor writes the header there, and a read that reaches past the bytes made so
 * far pulls further frames from the clip, reduces each to indexes, builds its record and appends
 * it. Reads are then served from the spool, so going back needs no second decoding. The shared
 * state's count of bytes made marks both where the next record goes and how far a read may reach.
 */
#include "framerun/imported_frames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "conversion/base/unnamed_file.h"
#include "conversion/clip/clip_damage.h"
#include "conversion/clip/clip_reader.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/frame_record_bytes.h"
#include "conversion/frame_run/record_builder.h"
#include "framerun/failures.h"
#include "framerun/unique_fd.h"

namespace framerun::job {
namespace {

// Entry i holds i, so looking up an index from 0 to 15 gives back the same value.
constexpr std::array<std::uint8_t, 16> kIndexBytes = {0, 1, 2,  3,  4,  5,  6,  7,
                                                      8, 9, 10, 11, 12, 13, 14, 15};

// An unnamed file in $TMPDIR or /tmp.
UniqueFd OpenSpool(const std::string& path) {
    const char* folder = std::getenv("TMPDIR");
    const std::string where = folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
    const UniqueFd directory(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd spool = directory.Valid() ? OpenUnnamedFile(directory.Get()) : UniqueFd();
    // This reads the errno of the failed attempt, so no other call may come in between. The
    // fallback file is unlinked as soon as it is open: its descriptor keeps the storage alive, and
    // closing that frees the space.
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

// Repeats pwrite until the whole span is stored, since one call may take only part. With 100 bytes
// at offset 40 and 60 taken, the next call writes the remaining 40 at offset 100. A call that
// stores nothing is reported as a full disk instead of being retried forever.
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

// Members are initialised in declaration order, so a clip that cannot be opened throws before a
// spool file is created. The vectors and the record are kept between frames to reuse their memory.
struct ImportedFrames::State {
    State(const std::string& clipPath, const clip::ClipOptions& options, colour::Dither dither,
          colour::Palette palette)
        : path(clipPath),
          reader(clipPath, options),
          fps(options.fps),
          reducer(dither, palette),
          spool(OpenSpool(clipPath)) {}

    std::string path;
    clip::ClipReader reader;
    std::optional<double> fps;
    colour::PictureReducer reducer;
    UniqueFd spool;
    std::uint64_t made = 0;  // bytes in the spool
    bool ended = false;
    std::optional<std::string> damage;
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint8_t> indexes;
    frame_run::FrameRecordBytes record;
    std::vector<std::uint8_t> head;
};

ImportedFrames::ImportedFrames(const std::string& path, const clip::ClipOptions& options,
                               colour::Dither dither, colour::Palette palette)
    : state_(std::make_unique<State>(path, options, dither, palette)) {
    const auto header = frame_run::HeaderBytes(static_cast<int>(PictureSize().width),
                                               static_cast<int>(PictureSize().height));
    WriteAll(state_->spool.Get(), 0, header, path);
    state_->made = header.size();
    // One byte per pixel, sized once because the picture size comes from the reader and serves for
    // each frame. Widening the width first makes the product a size_t.
    state_->indexes.resize(std::size_t{PictureSize().width} * PictureSize().height);
}

ImportedFrames::~ImportedFrames() = default;

clip::FrameSize ImportedFrames::PictureSize() const noexcept {
    return state_->reader.Size();
}

std::optional<double> ImportedFrames::FrameRate() const noexcept {
    return state_->fps ? state_->fps : state_->reader.FrameRate();
}

const std::optional<std::string>& ImportedFrames::Damage() const noexcept {
    return state_->damage;
}

// A damaged clip ends just as a finished one does, with false, and only the stored message tells
// them apart. Once ended is set, the reader is not asked again.
bool ImportedFrames::ImportNext() {
    if (state_->ended) {
        return false;
    }
    try {
        if (!state_->reader.Next(state_->rgb)) {
            state_->ended = true;
            return false;
        }
    } catch (const clip::ClipError& e) {
        state_->damage = clip::DamageMessage(e, state_->path, clip::ClipUse::Play);
        state_->ended = true;
        return false;
    }
    state_->reducer.Reduce(state_->rgb, PictureSize().width, PictureSize().height, state_->indexes);
    state_->record.clear();
    frame_run::FrameRecordBuilder builder(state_->record, kIndexBytes);
    builder.Add(state_->indexes);
    builder.Finish();
    WriteAll(state_->spool.Get(), state_->made, state_->record, "the clip");
    // Advanced only after the whole record is stored, so ReadAt cannot hand out part of one.
    state_->made += state_->record.size();
    return true;
}

std::size_t ImportedFrames::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) {
    // Stops when the range is covered or the clip ends. If 1000 bytes exist at the end, a request
    // for 300 from offset 900 returns 100, and one from offset 1000 or beyond returns 0.
    while (state_->made < offset + into.size() && ImportNext()) {
    }
    std::size_t done = 0;
    const std::uint64_t available = state_->made > offset ? state_->made - offset : 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), available));
    while (done < wanted) {
        const ssize_t n = ::pread(state_->spool.Get(), into.data() + done, wanted - done,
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

// Asks for at most 1 MiB (1 << 20), then shrinks the buffer to what ReadAt delivered. The span
// points into that buffer, so the next call to Head may invalidate it.
std::span<const std::uint8_t> ImportedFrames::Head(std::uint64_t count) {
    state_->head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 20)));
    state_->head.resize(ReadAt(0, state_->head));
    return state_->head;
}

}  // namespace framerun::job
