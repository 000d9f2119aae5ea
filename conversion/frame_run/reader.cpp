/*
 * Parses frame-run bytes into checked records and expands those records into pixel rows.
 * FrameRunReader reads the header on construction, and each Next call validates one record, then
 * advances; the first problem is stored and ends the walk for good. A FrameRecord is a view of the
 * run bytes, decoded again by RunAt whenever a run is needed. FrameRowDecoder relies on the checks
 * made by Next and carries a partly used run from one row to the next. ReadFileBytes supplies the
 * bytes, which have to stay alive while readers, records and decoders use them.
 */
#include "conversion/frame_run/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "conversion/base/byte_cursor.h"
#include "conversion/bmp/header.h"

namespace framerun::frame_run {
namespace {

std::string Pixels(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " pixel" : " pixels");
}

// The run length of a record: the low `width` bytes of the count.
std::uint32_t ReadLength(ByteCursor& cursor, std::uint8_t width) {
    // Next has already limited width to 1, 2 or 4 and made sure the whole record is present, so
    // default means 4 and the fallback zeros are not used.
    switch (width) {
        case 1:
            return cursor.read_u8().value_or(0);
        case 2:
            return cursor.read_u16().value_or(0);
        default:
            return cursor.read_u32().value_or(0);
    }
}

std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    // Goes from the last byte to the first, testing i before lowering it so that the unsigned
    // index stops cleanly at 0. Bytes 2C 01 give 0x01, then 0x012C, which is 300.
    for (std::size_t i = bytes.size(); i-- > 0;) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// Closes the descriptor it holds.
class ReadOnlyFile {
  public:
    // A failed open leaves -1 here; the caller tests Fd() and reads errno at once.
    explicit ReadOnlyFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor a second time.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int Fd() const noexcept { return fd_; }

  private:
    int fd_;
};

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
    // Frame numbers start at 1, which leaves 0 free to mean the header.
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

ColourRun FrameRecord::RunAt(std::uint64_t i) const noexcept {
    // Records have a fixed size within a frame, so any run is found without walking the earlier
    // ones. With 2-byte counters a record is 3 bytes and run 4 starts at byte 12. The index is not
    // checked here.
    const auto record = runBytes_.subspan(static_cast<std::size_t>(i) * RecordSize(), RecordSize());
    return {record[0], LittleEndian(record.subspan(1))};
}

FrameRunReader::FrameRunReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
    ByteCursor cursor(bytes_);
    const auto width = cursor.read_u16();
    const auto height = cursor.read_u16();
    if (!width || !height) {
        // The header stays 0 x 0 and the stored problem makes every later Next return nothing.
        Fail({ProblemKind::ShortHeader, bytes_.size(), 0, 0, bytes_.size(), kFrameRunHeaderSize});
        return;
    }
    header_ = {*width, *height};
    position_ = cursor.position();
}

// Records the problem and gives Next its empty result in one step. Neither position_ nor
// framesRead_ changes, so BytesRead still ends at the last good frame.
std::optional<FrameRecord> FrameRunReader::Fail(ReadProblem problem) {
    problem_ = problem;
    return std::nullopt;
}

std::optional<FrameRecord> FrameRunReader::Next() {
    // Only a file that ends exactly between two records ends without a problem.
    if (problem_ || position_ == bytes_.size()) {
        return std::nullopt;
    }
    // Works on a cursor of its own; position_ moves only once the whole record has passed.
    ByteCursor cursor(bytes_);
    cursor.seek(position_);
    const std::uint64_t start = position_;
    const std::uint64_t number = framesRead_ + 1;

    const std::uint8_t width = cursor.read_u8().value_or(0);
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
    // A header with a side of 0 wants no pixels, so the loop is skipped and each record is just
    // its counter width byte.
    while (covered < wanted) {
        const std::uint64_t runOffset = cursor.position();
        // Ending between runs and ending inside one are separate problems, so the empty case is
        // tested before the partial one.
        if (cursor.remaining() == 0) {
            return Fail({ProblemKind::RunsFallShort, runOffset, number, start, covered, wanted});
        }
        if (cursor.remaining() < recordSize) {
            return Fail({ProblemKind::EndsInsideRun, runOffset, number, start, cursor.remaining(),
                         recordSize});
        }
        const std::uint8_t colour = cursor.read_u8().value_or(0);
        const std::uint32_t length = ReadLength(cursor, width);
        // Since each accepted run covers at least one pixel, a frame cannot have more runs than
        // pixels.
        if (length == 0) {
            return Fail({ProblemKind::ZeroRun, runOffset, number, start, 0, 1});
        }
        covered += length;
        // With 16 pixels wanted and 12 covered, a run of 5 is reported as 17 against 16, at the
        // offset of that run.
        if (covered > wanted) {
            return Fail({ProblemKind::RunsOvershoot, runOffset, number, start, covered, wanted});
        }
        outside += colour > 15 ? 1U : 0U;
        longest = std::max(longest, length);
    }

    FrameRecord frame;
    frame.number_ = number;
    frame.offset_ = start;
    frame.counterWidth_ = width;
    frame.pixels_ = covered;
    // Leaves out the counter width byte. A record at byte 4 with two 2-byte runs ends at 9, so the
    // view starts at 5 and holds 4 bytes.
    frame.runBytes_ = bytes_.subspan(static_cast<std::size_t>(start) + 1,
                                     cursor.position() - static_cast<std::size_t>(start) - 1);
    frame.runsOutsidePalette_ = outside;
    frame.longestRun_ = longest;
    position_ = cursor.position();
    ++framesRead_;
    return frame;
}

FrameRowDecoder::FrameRowDecoder(const FrameRecord& frame, const FrameRunHeader& header)
    : frame_(frame), width_(header.width), rowsLeft_(header.height) {
    if (frame.Pixels() != header.Pixels()) {
        throw std::invalid_argument("FrameRowDecoder: the frame was not read with this header");
    }
}

bool FrameRowDecoder::NextRow(std::span<std::uint8_t> row) {
    // Tested before the row's size, so once the rows are used up a row of any length just gets
    // false.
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
        // Takes whichever ends first, the run or the row. At width 4, a run of 6 fills the first
        // row and leaves 2 pixels in current_ for the second.
        const std::size_t take = std::min<std::size_t>(current_.length, row.size() - filled);
        std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(filled), take, current_.colour);
        filled += take;
        // take is at most current_.length, so the cast loses nothing and the length cannot drop
        // below 0.
        current_.length -= static_cast<std::uint32_t>(take);
    }
    --rowsLeft_;
    return true;
}

std::optional<ReadProblem> CheckPictureSize(const FrameRunHeader& header) {
    // A picture of exactly the maximum size is accepted.
    if (header.Pixels() <= kMaxPicturePixels) {
        return std::nullopt;
    }
    return ReadProblem{ProblemKind::TooManyPixels, 0, 0, 0, header.Pixels(), kMaxPicturePixels};
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    const auto failure = [&](int error) {
        return FileReadError("cannot read " + path + ": " + std::strerror(error));
    };
    ReadOnlyFile file(path);
    if (file.Fd() < 0) {
        throw failure(errno);
    }
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0) {
        throw failure(errno);
    }
    // Opening a directory for reading succeeds on POSIX systems, so it is turned away here with
    // the matching errno.
    if (S_ISDIR(info.st_mode)) {
        throw failure(EISDIR);
    }
    std::vector<std::uint8_t> bytes;
    // A regular file's size is only a first guess at how much to reserve: it
    // may change while it is read, and pipes report none.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.Fd(), chunk.data(), chunk.size());
        if (got < 0) {
            // A signal arrived before any data was read, so trying again loses nothing.
            if (errno == EINTR) {
                continue;
            }
            throw failure(errno);
        }
        if (got == 0) {
            break;
        }
        // A read may return less than a full chunk, so only the first got bytes are kept; the rest
        // are left from earlier reads.
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return bytes;
}

}  // namespace framerun::frame_run
