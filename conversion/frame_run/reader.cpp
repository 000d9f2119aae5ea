/*
 * Reads a frame-run file from a byte source and checks each frame before handing it out. The
 * constructor takes the header; each call of Next then takes a counter width byte and run records,
 * a colour byte and a little-endian length each, until they cover width x height pixels. Reach
 * keeps a moving window of the file in memory for both. The first problem is kept and ends the
 * reading, so after Next returns nothing, Problem tells a failure from the normal end.
 * FrameRowDecoder spreads a checked frame's runs over rows, and CountFrames goes through a whole
 * source.
 */
#include "framerun/frame_run_reader.h"

#include <algorithm>
#include <stdexcept>

#include "conversion/base/byte_cursor.h"
#include "conversion/bmp/header.h"
#include "conversion/frame_run/format.h"

namespace framerun::frame_run {

static_assert(kMaxPicturePixels == bmp::kMaxPicturePixels,
              "a frame may be as large as the largest picture the converter reads");

namespace {

std::string Pixels(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " pixel" : " pixels");
}

// Goes from the last byte, the highest, to the first: 0x2C 0x01 gives 1 * 256 + 44 = 300. Four
// bytes are the most that fit.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Bytes asked of the source at a time; a frame larger than that is read in
// steps that grow with what it holds already.
constexpr std::size_t kReadStep = 64 * 1024;

// Only a hint for the text of a problem: a frame-run file may start with the same bytes, so a
// match does not stop the reading.
Resemblance ResemblanceOf(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') {
        return Resemblance::BmpPicture;
    }
    if (head.size() >= sizeof kPng && std::equal(std::begin(kPng), std::end(kPng), head.begin())) {
        return Resemblance::PngPicture;
    }
    return Resemblance::Nothing;
}

}  // namespace

const char* ProblemKindName(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::ShortHeader:
            return "short_header";
        case ProblemKind::BadCounterWidth:
            return "bad_counter_width";
        case ProblemKind::ZeroRun:
            return "zero_run";
        case ProblemKind::RunsOvershoot:
            return "runs_overshoot";
        case ProblemKind::RunsFallShort:
            return "runs_fall_short";
        case ProblemKind::EndsInsideRun:
            return "ends_inside_run";
        case ProblemKind::TooManyPixels:
            return "too_many_pixels";
    }
    return "unknown";
}

std::string ReadProblem::Message() const {
    const char* hint = looksLike == Resemblance::BmpPicture
                           ? "; this looks like a BMP picture, not a frame-run file"
                       : looksLike == Resemblance::PngPicture
                           ? "; this looks like a PNG picture, not a frame-run file"
                           : "";
    return Describe() + hint;
}

// What seen and wanted count depends on the kind: bytes, pixels or a counter width. Frames are
// numbered from 1, so 0 stands for the header, as in "header at byte 0: ...".
std::string ReadProblem::Describe() const {
    const std::string where =
        (frame == 0 ? std::string("header") : "frame " + std::to_string(frame)) + " at byte " +
        std::to_string(offset) + ": ";
    switch (kind) {
        case ProblemKind::ShortHeader:
            return where + "the file ends after " + std::to_string(seen) +
                   " bytes, want at least " + std::to_string(wanted);
        case ProblemKind::BadCounterWidth:
            return where + "counter width " + std::to_string(seen) + ", want 1, 2 or 4";
        case ProblemKind::ZeroRun:
            return where + "run of length 0, want at least 1";
        case ProblemKind::RunsOvershoot:
            return where + "runs cover " + Pixels(seen) + ", want " + std::to_string(wanted);
        case ProblemKind::RunsFallShort:
            return where + "the file ends with runs covering " + Pixels(seen) + ", want " +
                   std::to_string(wanted);
        case ProblemKind::EndsInsideRun:
            return where + "the file ends inside a run record, " + std::to_string(seen) + " of " +
                   std::to_string(wanted) + " bytes";
        case ProblemKind::TooManyPixels:
            return where + "frames of " + Pixels(seen) + ", want at most " +
                   std::to_string(wanted) + " (the largest picture framerun reads)";
    }
    return where + "unknown problem";
}

// Records of one frame are equally long, so run i is found without walking the ones before it. The
// index is not checked here: it must be below RunCount().
ColourRun FrameRecord::RunAt(std::uint64_t i) const noexcept {
    const auto record = runBytes_.subspan(static_cast<std::size_t>(i) * RecordSize(), RecordSize());
    return {record[0], LittleEndian(record.subspan(1))};
}

FrameRunReader::FrameRunReader(std::span<const std::uint8_t> bytes)
    : FrameRunReader(std::make_shared<SpanSource>(bytes)) {}

// The delegated constructor already reads from the source, which the parameter keeps alive until
// then. Moving the pointer afterwards leaves the object where it is, so source_ stays valid.
FrameRunReader::FrameRunReader(std::shared_ptr<ByteSource> owned) : FrameRunReader(*owned) {
    owned_ = std::move(owned);
}

FrameRunReader::FrameRunReader(ByteSource& source) : source_(&source) {
    // Enough for a picture file's signature, to name it in a problem.
    Reach(8);
    const std::span<const std::uint8_t> head(buffer_);
    // Set before the length check, because Fail copies it into the problem.
    header_.looksLike = ResemblanceOf(head);
    if (head.size() < kFrameRunHeaderSize) {
        Fail({ProblemKind::ShortHeader, head.size(), 0, 0, head.size(), kFrameRunHeaderSize});
        return;
    }
    ByteCursor cursor(head);
    header_.width = cursor.read_u16().value_or(0);
    header_.height = cursor.read_u16().value_or(0);
    // From here on Reach may drop the header's bytes, which have been taken over into header_.
    position_ = kFrameRunHeaderSize;
}

// For a source that cannot tell its size, this is what has been read so far, and it grows until
// the source ends.
std::uint64_t FrameRunReader::FileSize() const {
    return source_->Size().value_or(bufferOffset_ + buffer_.size());
}

// Makes the file's bytes before end available in the buffer, or returns false when the source ends
// first. Reading more may move or drop buffered bytes, so a pointer from At must not be used after
// a call.
bool FrameRunReader::Reach(std::uint64_t end) {
    std::uint64_t have = bufferOffset_ + buffer_.size();
    if (end <= have) {
        return true;
    }
    if (sourceEnded_) {
        return false;
    }
    // Bytes before the frame in hand are done with.
    const std::uint64_t keepFrom = std::min(position_, have);
    // Next moves position_ only once a frame is complete, so the bytes of a frame being read stay
    // here until they are copied.
    if (keepFrom > bufferOffset_) {
        buffer_.erase(buffer_.begin(),
                      buffer_.begin() + static_cast<std::ptrdiff_t>(keepFrom - bufferOffset_));
        bufferOffset_ = keepFrom;
    }
    // Reading at least as much as is already held doubles the buffer for a large frame, 64 KiB,
    // 128 KiB, 256 KiB, so its bytes are not copied again for each small step.
    const std::uint64_t step = std::max<std::uint64_t>({end - have, kReadStep, buffer_.size()});
    const std::size_t old = buffer_.size();
    buffer_.resize(old + static_cast<std::size_t>(step));
    const std::size_t got = source_->ReadAt(have, std::span(buffer_).subspan(old));
    buffer_.resize(old + got);
    have += got;
    // A read that gives less than asked is taken as the end, and the source is not asked again.
    sourceEnded_ = got < step;
    return end <= have;
}

// Returns the empty result so that Next can record a problem and leave in one statement.
std::optional<FrameRecord> FrameRunReader::Fail(ReadProblem problem) {
    problem.looksLike = header_.looksLike;
    problem_ = problem;
    return std::nullopt;
}

std::optional<FrameRecord> FrameRunReader::Next() {
    // A source that ends exactly between two frames is the normal end and leaves no problem. After
    // a problem, each further call stops here too.
    if (problem_ || !Reach(position_ + 1)) {
        return std::nullopt;
    }
    const std::uint64_t start = position_;
    const std::uint64_t number = framesRead_ + 1;

    const std::uint8_t width = *At(start);
    if (width != 1 && width != 2 && width != 4) {
        return Fail({ProblemKind::BadCounterWidth, start, number, start, width, 0});
    }
    const std::size_t recordSize = std::size_t{1} + width;

    // The runs are added up before anything is kept, and the sum is checked
    // after every run, so it never exceeds width x height plus one run
    // length: well within 64 bits.
    const std::uint64_t wanted = header_.Pixels();
    std::uint64_t covered = 0;
    std::uint64_t outside = 0;
    std::uint32_t longest = 0;
    std::uint64_t runOffset = start + 1;
    // Bytes in the buffer from runOffset on; refreshed when more are read.
    std::uint64_t inBuffer = bufferOffset_ + buffer_.size() - runOffset;
    // A header with a side of 0 wants no pixels, so the loop is skipped and the frame is its
    // counter width byte alone.
    while (covered < wanted) {
        // Counting down the bytes at hand spares a call of Reach for every run.
        if (inBuffer < recordSize) {
            if (!Reach(runOffset + recordSize)) {
                // Counted again, since Reach may have added a part of the record. With 2-byte
                // counters a record takes 3 bytes: 2 left means the file ends inside a run, 0 that
                // it ends between runs.
                const std::uint64_t present = bufferOffset_ + buffer_.size() - runOffset;
                if (present == 0) {
                    return Fail(
                        {ProblemKind::RunsFallShort, runOffset, number, start, covered, wanted});
                }
                return Fail(
                    {ProblemKind::EndsInsideRun, runOffset, number, start, present, recordSize});
            }
            inBuffer = bufferOffset_ + buffer_.size() - runOffset;
        }
        const std::uint8_t* record = At(runOffset);
        const std::uint32_t length = LittleEndian(std::span(record + 1, width));
        if (length == 0) {
            return Fail({ProblemKind::ZeroRun, runOffset, number, start, 0, 1});
        }
        covered += length;
        // A run may not go on into the next frame. For 12 pixels, runs of 10 and 5 fail at the
        // second, with 15 reported as covered.
        if (covered > wanted) {
            return Fail({ProblemKind::RunsOvershoot, runOffset, number, start, covered, wanted});
        }
        // Counts runs, not pixels, whose colour byte is past the 16 palette entries.
        outside += record[0] > 15 ? 1U : 0U;
        longest = std::max(longest, length);
        runOffset += recordSize;
        inBuffer -= recordSize;
    }

    FrameRecord frame;
    frame.number_ = number;
    frame.offset_ = start;
    frame.counterWidth_ = width;
    frame.pixels_ = covered;
    // The record gets its own copy, without the counter width byte, because the next Reach may
    // move or drop the buffer. runBytes_ then points into this storage.
    frame.storage_ =
        std::make_shared<const std::vector<std::uint8_t>>(At(start + 1), At(runOffset));
    frame.runBytes_ = *frame.storage_;
    frame.runsOutsidePalette_ = outside;
    frame.longestRun_ = longest;
    position_ = runOffset;
    ++framesRead_;
    return frame;
}

// Equal pixel totals are what lets NextRow rely on the runs lasting to the final row.
FrameRowDecoder::FrameRowDecoder(const FrameRecord& frame, const FrameRunHeader& header)
    : frame_(frame), width_(header.width), rowsLeft_(header.height) {
    if (frame.Pixels() != header.Pixels()) {
        throw std::invalid_argument("FrameRowDecoder: the frame was not read with this header");
    }
}

// Fills row with the next width_ colour bytes; after the last row it returns false and leaves row
// as it was. Runs may cross row ends, so the rest of one waits in current_: at width 4, runs of 6
// and 2 give a row from the first run, then 2 pixels of each.
bool FrameRowDecoder::NextRow(std::span<std::uint8_t> row) {
    if (rowsLeft_ == 0) {
        return false;
    }
    if (row.size() != width_) {
        throw std::invalid_argument("FrameRowDecoder: row of " + std::to_string(row.size()) +
                                    " bytes, want " + std::to_string(width_));
    }
    std::size_t filled = 0;
    while (filled < row.size()) {
        if (current_.length == 0) {
            // A checked frame's runs cover every row exactly.
            if (nextRun_ >= frame_.RunCount()) {
                throw std::logic_error("FrameRowDecoder: the runs end before the frame does");
            }
            current_ = frame_.RunAt(nextRun_++);
        }
        // Takes what the run still has or what the row still lacks, whichever is less, so neither
        // goes below zero.
        const std::size_t take = std::min<std::size_t>(current_.length, row.size() - filled);
        std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(filled), take, current_.colour);
        filled += take;
        current_.length -= static_cast<std::uint32_t>(take);
    }
    --rowsLeft_;
    return true;
}

// The size is checked before the first frame is read, so an oversized picture costs no more than
// its header. When a later frame is bad, frames still holds the number of good ones before it.
FrameRunCount CountFrames(ByteSource& source) {
    FrameRunReader reader(source);
    FrameRunCount count;
    count.header = reader.Header();
    count.problem = reader.Problem();
    if (!count.problem) {
        count.problem = CheckPictureSize(count.header);
    }
    if (count.problem) {
        return count;
    }
    while (reader.Next()) {
        ++count.frames;
    }
    // Next returns nothing both at the end and on a problem, so the reader is asked which it was.
    count.problem = reader.Problem();
    return count;
}

// The limit itself is still allowed. Frame and offset are 0, so that the message names the header,
// where the size stands.
std::optional<ReadProblem> CheckPictureSize(const FrameRunHeader& header) {
    if (header.Pixels() <= kMaxPicturePixels) {
        return std::nullopt;
    }
    return ReadProblem{
        ProblemKind::TooManyPixels, 0, 0, 0, header.Pixels(), kMaxPicturePixels, header.looksLike};
}

}  // namespace framerun::frame_run
