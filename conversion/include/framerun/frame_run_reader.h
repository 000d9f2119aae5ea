// Reading frame-run files back: the 4-byte header, then the frame records one
// at a time. The file keeps no frame count and no size per frame, so every
// frame is taken to have the header's width x height pixels, and a record is
// handed out only once its runs are checked to cover exactly that many. No
// buffer is ever sized from the header alone.
//
// Part of the library's public face: the viewers (`info`, `decode`, `sheet`,
// `play`) read files with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framerun/byte_source.h"
#include "framerun/failures.h"

namespace framerun::frame_run {

// What a file that is no frame-run file looks like instead, by its first
// bytes, for the messages of its problems.
enum class Resemblance : std::uint8_t { Nothing, BmpPicture, PngPicture };

struct FrameRunHeader {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Any header reads as a size; a picture file's first bytes too.
    Resemblance looksLike = Resemblance::Nothing;

    std::uint64_t Pixels() const noexcept { return std::uint64_t{width} * height; }
};

// What can be wrong with a frame-run file, each found at one byte offset.
enum class ProblemKind {
    ShortHeader,      // the file is shorter than the header
    BadCounterWidth,  // a counter width other than 1, 2 or 4
    ZeroRun,          // a run of length 0
    RunsOvershoot,    // a run takes the frame past width x height pixels
    RunsFallShort,    // the file ends after whole runs, before width x height pixels
    EndsInsideRun,    // the file ends inside a run record
    // The header claims more pixels per frame than a picture may have
    // (kMaxPicturePixels). The format has no such limit, so the reader does
    // not report it; CheckPictureSize does, for the commands that write or
    // judge pictures.
    TooManyPixels,
};

// "short_header", "bad_counter_width", ...: a stable name for scripts.
const char* ProblemKindName(ProblemKind kind);

struct ReadProblem {
    ProblemKind kind = ProblemKind::ShortHeader;
    std::uint64_t offset = 0;       // the byte where the problem was seen
    std::uint64_t frame = 0;        // 1 for the first frame; 0 for the header
    std::uint64_t frameOffset = 0;  // where that frame's record begins
    // What was seen and what was wanted, by kind: file size and header size;
    // the counter width byte; the pixels covered and width x height; the
    // bytes of the run record present and its size; width x height and the
    // most pixels a picture may have.
    std::uint64_t seen = 0;
    std::uint64_t wanted = 0;
    // Named at the end of the message: "...; this looks like a BMP picture,
    // not a frame-run file".
    Resemblance looksLike = Resemblance::Nothing;

    // "frame 3 at byte 1234: runs cover 17 pixels, want 16".
    std::string Message() const;
    // The same without the resemblance.
    std::string Describe() const;

    friend bool operator==(const ReadProblem&, const ReadProblem&) = default;
};

struct ColourRun {
    std::uint8_t colour = 0;  // a palette index, or above 15 the red component
    std::uint32_t length = 0;

    friend bool operator==(const ColourRun&, const ColourRun&) = default;
};

// One frame record whose runs have passed their checks: none is empty and
// together they cover exactly the header's width x height pixels. It holds
// its bytes; copies share them.
class FrameRecord {
  public:
    std::uint64_t Number() const noexcept { return number_; }  // 1 for the first frame
    std::uint64_t Offset() const noexcept { return offset_; }  // of its counter width byte
    std::uint64_t Size() const noexcept { return 1 + runBytes_.size(); }
    std::uint8_t CounterWidth() const noexcept { return counterWidth_; }
    std::uint64_t Pixels() const noexcept { return pixels_; }

    std::uint64_t RunCount() const noexcept { return runBytes_.size() / RecordSize(); }
    // The run at index i < RunCount().
    ColourRun RunAt(std::uint64_t i) const noexcept;
    // Runs whose colour byte is above 15, a colour outside the palette.
    std::uint64_t RunsOutsidePalette() const noexcept { return runsOutsidePalette_; }
    std::uint32_t LongestRun() const noexcept { return longestRun_; }

  private:
    friend class FrameRunReader;
    std::size_t RecordSize() const noexcept { return std::size_t{1} + counterWidth_; }

    std::uint64_t number_ = 0;
    std::uint64_t offset_ = 0;
    std::uint8_t counterWidth_ = 1;
    std::uint64_t pixels_ = 0;
    std::span<const std::uint8_t> runBytes_;  // in storage_
    std::shared_ptr<const std::vector<std::uint8_t>> storage_;
    std::uint64_t runsOutsidePalette_ = 0;
    std::uint32_t longestRun_ = 0;
};

// Walks a file's bytes frame by frame, reading them from a byte source as
// far as each frame needs and no further: a problem is found without
// reading past it, and only the frame in hand is held. Each record owns its
// bytes (a copy), so it stays valid and unchanged however long it is kept,
// whatever happens to the file meanwhile.
class FrameRunReader {
  public:
    // Reads source, which must outlive the reader. Read errors of the source
    // pass through (FileReadError for an InputFile).
    explicit FrameRunReader(ByteSource& source);
    // Reads bytes in memory, which must outlive the reader (not the
    // records it gives).
    explicit FrameRunReader(std::span<const std::uint8_t> bytes);

    // The header; both fields 0 when the file is too short to hold one.
    const FrameRunHeader& Header() const noexcept { return header_; }

    // The next frame, or nothing at the end of the file or at the first
    // problem (then Problem() tells which). Never throws on bad input.
    std::optional<FrameRecord> Next();

    const std::optional<ReadProblem>& Problem() const noexcept { return problem_; }
    std::uint64_t FramesRead() const noexcept { return framesRead_; }
    // Bytes of the header and of every frame handed out so far.
    std::uint64_t BytesRead() const noexcept { return position_; }
    // The source's size when it tells one, else the bytes it gave so far
    // (all of them once Next() has found the end).
    std::uint64_t FileSize() const;
    // Whether FileSize() is the whole: told by the source, or its end read.
    bool FileSizeKnown() const { return source_->Size().has_value() || sourceEnded_; }

  private:
    explicit FrameRunReader(std::shared_ptr<ByteSource> owned);
    std::optional<FrameRecord> Fail(ReadProblem problem);
    // Makes the bytes up to file offset end readable in buffer_, reading
    // more from the source; false when the source ends before.
    bool Reach(std::uint64_t end);
    const std::uint8_t* At(std::uint64_t offset) const noexcept {
        return buffer_.data() + (offset - bufferOffset_);
    }

    std::shared_ptr<ByteSource> owned_;  // for bytes in memory
    ByteSource* source_ = nullptr;
    FrameRunHeader header_;
    std::uint64_t position_ = 0;
    std::uint64_t framesRead_ = 0;
    std::optional<ReadProblem> problem_;
    // Bytes read from the source and not yet passed: those of file offsets
    // bufferOffset_ to bufferOffset_ + size.
    std::vector<std::uint8_t> buffer_;
    std::uint64_t bufferOffset_ = 0;
    bool sourceEnded_ = false;
};

// Gives the pixels of a checked frame row by row, top to bottom, one colour
// byte per pixel, so that a frame can be written out without holding it
// whole.
class FrameRowDecoder {
  public:
    FrameRowDecoder(const FrameRecord& frame, const FrameRunHeader& header);

    // Fills row (exactly the header's width bytes) with the next row.
    // Returns false, leaving row untouched, once every row was given.
    bool NextRow(std::span<std::uint8_t> row);

  private:
    FrameRecord frame_;
    std::uint16_t width_;
    std::uint16_t rowsLeft_;
    std::uint64_t nextRun_ = 0;
    ColourRun current_{};  // the run in hand; its length counts the pixels not yet given
};

// What a read through a file finds: its header, how many whole frames come
// before its end or its first problem, and that problem; frames of more
// pixels than a picture may have are a problem at the header
// (CheckPictureSize), before any frame is read.
struct FrameRunCount {
    FrameRunHeader header;
    std::uint64_t frames = 0;
    std::optional<ReadProblem> problem;
};
FrameRunCount CountFrames(ByteSource& source);

// The most pixels a picture may have: the most the converter reads
// (bmp::kMaxPicturePixels).
inline constexpr std::uint64_t kMaxPicturePixels = std::uint64_t{1} << 28;

// A TooManyPixels problem at the header when its frames have more pixels
// than a picture may have (kMaxPicturePixels, the most the converter reads);
// nothing otherwise.
std::optional<ReadProblem> CheckPictureSize(const FrameRunHeader& header);

}  // namespace framerun::frame_run
