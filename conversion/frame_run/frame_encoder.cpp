#include "conversion/frame_run/frame_encoder.h"

#include <algorithm>
#include <limits>

#include "conversion/base/failures.h"
#include "conversion/bmp/bmp_file.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/rle.h"
#include "conversion/bmp/row_decoder.h"
#include "conversion/colour/reduction.h"
#include "conversion/frame_run/record_builder.h"

namespace framerun::frame_run {
namespace {

// The most pixel data read at once: small enough to stay in the cache
// between the read and the decoding, large enough to keep reads few.
constexpr std::uint64_t kBandBytes = 256 * 1024;
// The most memory kept from one compressed frame for the next.
constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;
// Room a record has past the bytes it is expected to take.
constexpr std::size_t kRecordSlack = 128 * 1024;
// A row longer than a band is read in pieces of whole pixels of any size.
constexpr std::uint64_t kPieceBytes = kBandBytes / 12 * 12;

// How each pixel value becomes a key, and each key a byte of the record.
struct KeyPlan {
    ValueMap map{};  // colour-table pictures: pixel value to key
    RunKeys keys;
};

KeyPlan PlanKeys(const BmpInfo& info) {
    KeyPlan plan;
    if (info.KeepsOwnTable()) {
        // Values index the picture's own table; entries of one colour share
        // a key.
        plan.keys = MakeRunKeys(OwnFrameTable(info.table));
        for (std::size_t v = 0; v < plan.map.size(); ++v) {
            plan.map[v] = plan.keys.key[v & 15];
        }
    } else {
        plan.keys = MakeRunKeys(SystemPalette16);
        if (info.HasTable()) {
            plan.map = ReduceTable(info.table);
        }
    }
    return plan;
}

// The pixels of count stored bytes of a row.
std::uint64_t PixelsIn(std::uint64_t bytes, int bitCount) {
    return bitCount >= 8 ? bytes / static_cast<std::uint64_t>(bitCount / 8)
                         : bytes * static_cast<std::uint64_t>(8 / bitCount);
}

// The stored bytes that hold count pixels.
std::uint64_t BytesFor(std::uint64_t pixels, int bitCount) {
    return (pixels * static_cast<std::uint64_t>(bitCount) + 7) / 8;
}

}  // namespace

void FrameEncoder::EncodeFile(const std::string& fileName, RecordBytes& record,
                              const std::optional<FileIdentity>& output) {
    BmpFile file(fileName);
    if (output && file.Identity() == *output) {
        throw EInOutError(InOutCode::FileAccessDenied,
                          "Output file is one of the frames: " + fileName);
    }
    Encode(file, record);
}

void FrameEncoder::EncodeBytes(std::span<const std::uint8_t> bytes, RecordBytes& record) {
    SpanSource source(bytes);
    Encode(source, record);
}

void FrameEncoder::Encode(ByteSource& source, RecordBytes& record) {
    const BmpInfo info = ReadBmpInfo(source);  // every failure comes from here
    const KeyPlan plan = PlanKeys(info);
    // Room for a record of a frame with plenty of detail, so that a new
    // record does not move as it grows. Only what is written is touched.
    record.reserve(record.size() + static_cast<std::size_t>(info.Pixels() / 2) + kRecordSlack);
    FrameRecordBuilder builder(record, plan.keys.outputByte);
    if (info.Empty()) {
        builder.Finish();
        return;
    }

    if (info.IsRle()) {
        // Compressed rows depend on what came before: decoded whole, from
        // all the data up to the end of the file.
        data_.clear();
        for (std::uint64_t at = info.pixelOffset;;) {
            const std::size_t old = data_.size();
            data_.resize(old + kBandBytes);
            const std::size_t got = source.ReadAt(at, std::span(data_).subspan(old));
            data_.resize(old + got);
            if (got < kBandBytes) {
                break;
            }
            at += got;
        }
        plane_.resize(static_cast<std::size_t>(info.Pixels()));
        DecodeRleValuesInto(info, data_, plan.map, plane_);
        builder.Add(plane_);
        builder.Finish();
        // Buffers of an unusually large frame are not kept for the next.
        if (plane_.capacity() + data_.capacity() > kKeptBytes) {
            plane_ = {};
            data_ = {};
        }
        return;
    }

    bmp::BmpRowDecoder decoder =
        info.HasTable() ? bmp::BmpRowDecoder(info, plan.map) : bmp::BmpRowDecoder(info);
    const std::uint64_t width = static_cast<std::uint64_t>(info.width);
    const std::uint64_t height = static_cast<std::uint64_t>(info.height);
    const std::uint64_t stride = info.RowStride();
    const auto storedRow = [&](std::uint64_t row) { return info.topDown ? row : height - 1 - row; };

    if (stride <= kBandBytes) {
        // Bands of whole rows, taken in record order: from the end of the
        // data backwards for the usual bottom-up picture.
        const std::uint64_t rowsPerBand = kBandBytes / stride;
        if (!info.topDown && rowsPerBand < height) {
            // Reading backwards defeats the system's read-ahead.
            source.WillRead(info.pixelOffset, info.pixelOffset + info.PixelDataSize());
        }
        band_.resize(static_cast<std::size_t>(rowsPerBand * stride));
        keys_.resize(static_cast<std::size_t>(rowsPerBand * width));
        for (std::uint64_t done = 0; done < height;) {
            const std::uint64_t rows = std::min(rowsPerBand, height - done);
            const std::uint64_t firstStored = info.topDown ? done : height - done - rows;
            const std::uint64_t offset = info.pixelOffset + firstStored * stride;
            const std::size_t length = static_cast<std::size_t>(rows * stride);
            // The band's bytes where the source holds them, else read here.
            auto band = source.Held(offset, length);
            if (!band) {
                band =
                    std::span(band_).first(source.ReadAt(offset, std::span(band_).first(length)));
            }
            const std::size_t got = band->size();
            if (got == 0) {
                builder.AddRepeated(decoder.Missing(), rows * width);  // no data left here
                done += rows;
                continue;
            }
            // The band's rows, decoded in record order, make one piece.
            for (std::uint64_t k = 0; k < rows; ++k) {
                const std::uint64_t at = (storedRow(done + k) - firstStored) * stride;
                const auto out = std::span(keys_).subspan(static_cast<std::size_t>(k * width),
                                                          static_cast<std::size_t>(width));
                const auto bytes =
                    band->subspan(static_cast<std::size_t>(std::min<std::uint64_t>(at, got)),
                                  static_cast<std::size_t>(
                                      at < got ? std::min<std::uint64_t>(stride, got - at) : 0));
                decoder.Decode(bytes, out);
            }
            builder.Add(std::span(keys_).first(static_cast<std::size_t>(rows * width)));
            done += rows;
        }
    } else {
        // Rows longer than a band: each in pieces of whole pixels.
        const std::uint64_t piecePixels = std::min(width, PixelsIn(kPieceBytes, info.bitCount));
        band_.resize(static_cast<std::size_t>(kPieceBytes));
        keys_.resize(static_cast<std::size_t>(piecePixels));
        for (std::uint64_t row = 0; row < height; ++row) {
            const std::uint64_t rowStart = info.pixelOffset + storedRow(row) * stride;
            for (std::uint64_t x = 0; x < width;) {
                const std::uint64_t pixels = std::min(piecePixels, width - x);
                const std::uint64_t want = BytesFor(pixels, info.bitCount);
                const std::uint64_t at = rowStart + BytesFor(x, info.bitCount);
                const std::size_t got =
                    source.ReadAt(at, std::span(band_).first(static_cast<std::size_t>(want)));
                const auto keys = std::span(keys_).first(static_cast<std::size_t>(pixels));
                decoder.Decode(std::span<const std::uint8_t>(band_).first(got), keys);
                builder.Add(keys);
                x += pixels;
                if (got < want) {
                    // The data ends inside this row.
                    builder.AddRepeated(decoder.Missing(), width - x);
                    break;
                }
            }
        }
    }
    builder.Finish();
}

}  // namespace framerun::frame_run
