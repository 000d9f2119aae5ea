#include "conversion/frame_run/frame_encoder.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>

#include "conversion/bmp/bmp_file.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/rle.h"
#include "conversion/bmp/row_decoder.h"
#include "conversion/colour/reduction.h"
#include "conversion/frame_run/record_builder.h"
#include "framerun/failures.h"

namespace framerun::frame_run {

using bmp::BmpFile;
using bmp::BmpInfo;
using bmp::BmpRowDecoder;
using bmp::DecodeRleValuesInto;
using bmp::ReadBmpInfo;
using bmp::ValueMap;
using colour::OwnFrameTable;
using colour::Palette;
using colour::PaletteColours;
using colour::ReduceTable;
namespace {

// The most pixel data read at once: small enough to stay in the cache
// between the read and the decoding, large enough to keep reads few.
constexpr std::uint64_t kBandBytes = 256 * 1024;
// The most memory kept from one compressed frame for the next.
constexpr std::size_t kKeptBytes = 64 * 1024 * 1024;
// Compressed pictures up to this many pixels are decoded as the changes of
// each row, which take up to five bytes a pixel (noise); larger ones into a
// plane of one byte a pixel.
constexpr std::uint64_t kRleChangesPixels = std::uint64_t{1} << 24;
// Room a record has past the bytes it is expected to take.
constexpr std::size_t kRecordSlack = 128 * 1024;
// A row longer than a band is read in pieces of whole pixels of any size.
constexpr std::uint64_t kPieceBytes = kBandBytes / 12 * 12;

// How each pixel value becomes a key, and each key a byte of the record.
struct KeyPlan {
    ValueMap map{};  // colour-table pictures: pixel value to key
    RunKeys keys;
};

KeyPlan PlanKeys(const BmpInfo& info, Palette palette) {
    KeyPlan plan;
    if (info.KeepsOwnTable()) {
        // Values index the picture's own table; entries of one colour share
        // a key.
        plan.keys = MakeRunKeys(OwnFrameTable(info.table), palette);
        for (std::size_t v = 0; v < plan.map.size(); ++v) {
            plan.map[v] = plan.keys.key[v & 15];
        }
    } else {
        plan.keys = MakeRunKeys(PaletteColours(palette), palette);
        if (info.HasTable()) {
            plan.map = ReduceTable(info.table, palette);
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

// The bytes of the stored row at offset at of a band that may end early: all
// stride of them, those the band holds, or none.
std::span<const std::uint8_t> StoredRowIn(std::span<const std::uint8_t> band, std::uint64_t at,
                                          std::uint64_t stride) {
    if (at >= band.size()) {
        return {};
    }
    const std::uint64_t present = std::min<std::uint64_t>(stride, band.size() - at);
    return band.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(present));
}

}  // namespace

void FrameEncoder::EncodeFile(int directory, const std::string& fileName, FrameRecordBytes& record,
                              const std::optional<FileIdentity>& output) {
    BmpFile file(directory, fileName, head_);
    if (output && file.Identity() == *output) {
        throw OutputIsAFrame(fileName);
    }
    Encode(file, record);
}

void FrameEncoder::EncodeFile(const std::string& fileName, FrameRecordBytes& record) {
    EncodeFile(AT_FDCWD, fileName, record);
}

void FrameEncoder::EncodeBytes(std::span<const std::uint8_t> bytes, FrameRecordBytes& record) {
    SpanSource source(bytes);
    Encode(source, record);
}

void FrameEncoder::Encode(ByteSource& source, FrameRecordBytes& record) {
    const BmpInfo info = ReadBmpInfo(source);  // every failure comes from here
    lastWidth_ = info.width;
    lastHeight_ = info.height;
    // Room for a record of a frame with plenty of detail, so that a new
    // record does not move as it grows. Only what is written is touched.
    record.reserve(record.size() + static_cast<std::size_t>(info.Pixels() / 2) + kRecordSlack);
    if (dither_ != colour::Dither::None && !info.Empty() && !info.KeepsOwnTable()) {
        FrameRecordBuilder builder(record,
                                   MakeRunKeys(PaletteColours(palette_), palette_).outputByte);
        EncodeDithered(source, info, builder);
        builder.Finish();
        return;
    }
    const KeyPlan plan = PlanKeys(info, palette_);
    FrameRecordBuilder builder(record, plan.keys.outputByte);
    if (info.Empty()) {
        // No pixels: the record is the counter width alone.
    } else if (info.IsRle()) {
        EncodeRle(source, info, plan.map, builder);
    } else {
        BmpRowDecoder decoder = info.HasTable() ? BmpRowDecoder(info, plan.map)
                                                : BmpRowDecoder(info, palette_, background_);
        if (info.RowStride() <= kBandBytes) {
            EncodeBands(source, info, decoder, builder);
        } else {
            EncodeLongRows(source, info, decoder, builder);
        }
    }
    builder.Finish();
}

void FrameEncoder::EncodeRle(ByteSource& source, const BmpInfo& info, const ValueMap& map,
                             FrameRecordBuilder& builder) {
    // Compressed rows depend on what came before: decoded whole.
    const std::span<const std::uint8_t> data = RleData(source, info);
    if (info.Pixels() <= kRleChangesPixels) {
        rleRows_.Decode(info, data, map);
        for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(info.height); ++row) {
            builder.AddChanges(rleRows_.Row(row));
        }
    } else {
        plane_.resize(static_cast<std::size_t>(info.Pixels()));
        DecodeRleValuesInto(info, data, map, plane_);
        // Its runs found a piece at a time, so that the changes stay small.
        constexpr std::size_t kPiece = 64 * 1024;
        for (std::size_t at = 0; at < plane_.size(); at += kPiece) {
            FindKeyChanges(std::span<const std::uint8_t>(plane_).subspan(
                               at, std::min(kPiece, plane_.size() - at)),
                           changes_);
            builder.AddChanges(changes_);
        }
    }
    // Buffers of an unusually large frame are not kept for the next.
    if (plane_.capacity() + data_.capacity() + rleRows_.Capacity() > kKeptBytes) {
        plane_ = {};
        data_ = {};
        rleRows_.Release();
    }
}

void FrameEncoder::EncodeBands(ByteSource& source, const BmpInfo& info, BmpRowDecoder& decoder,
                               FrameRecordBuilder& builder) {
    // Bands of whole rows, taken in record order: from the end of the data
    // backwards for the usual bottom-up picture.
    const std::uint64_t width = static_cast<std::uint64_t>(info.width);
    const std::uint64_t height = static_cast<std::uint64_t>(info.height);
    const std::uint64_t stride = info.RowStride();
    const std::uint64_t rowsPerBand = kBandBytes / stride;
    if (!info.topDown && rowsPerBand < height) {
        // Reading backwards defeats the system's read-ahead.
        source.WillRead(info.pixelOffset, info.pixelOffset + info.PixelDataSize());
    }
    band_.resize(static_cast<std::size_t>(rowsPerBand * stride));
    keys_.resize(static_cast<std::size_t>(rowsPerBand * width));
    for (std::uint64_t done = 0; done < height;) {
        const std::uint64_t rows = std::min(rowsPerBand, height - done);
        // The band's rows lie together in the data, from the stored row of
        // its first row (top-down) or of its last (bottom-up).
        const std::uint64_t firstStored =
            std::min(info.StoredRow(done), info.StoredRow(done + rows - 1));
        const auto band = Band(source, info.pixelOffset + firstStored * stride,
                               static_cast<std::size_t>(rows * stride));
        if (band.empty()) {
            builder.AddRepeated(decoder.Missing(), rows * width);  // no data left here
        } else if (decoder.DecodesChanges()) {
            // Row by row, only where the key changes.
            for (std::uint64_t k = 0; k < rows; ++k) {
                const std::uint64_t at = (info.StoredRow(done + k) - firstStored) * stride;
                decoder.DecodeChanges(StoredRowIn(band, at, stride), width, changes_);
                builder.AddChanges(changes_);
            }
        } else {
            // The band's rows, decoded in record order, make one piece.
            for (std::uint64_t k = 0; k < rows; ++k) {
                const std::uint64_t at = (info.StoredRow(done + k) - firstStored) * stride;
                decoder.Decode(StoredRowIn(band, at, stride),
                               std::span(keys_).subspan(static_cast<std::size_t>(k * width),
                                                        static_cast<std::size_t>(width)));
            }
            builder.Add(std::span(keys_).first(static_cast<std::size_t>(rows * width)));
        }
        done += rows;
    }
}

void FrameEncoder::EncodeLongRows(ByteSource& source, const BmpInfo& info, BmpRowDecoder& decoder,
                                  FrameRecordBuilder& builder) {
    // Rows longer than a band: each in pieces of whole pixels.
    const std::uint64_t width = static_cast<std::uint64_t>(info.width);
    const std::uint64_t height = static_cast<std::uint64_t>(info.height);
    const std::uint64_t piecePixels = std::min(width, PixelsIn(kPieceBytes, info.bitCount));
    band_.resize(static_cast<std::size_t>(kPieceBytes));
    keys_.resize(static_cast<std::size_t>(piecePixels));
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::uint64_t rowStart = info.pixelOffset + info.StoredRow(row) * info.RowStride();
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

std::span<const std::uint8_t> FrameEncoder::Band(ByteSource& source, std::uint64_t offset,
                                                 std::size_t length) {
    // A source that holds the file already (a small file read whole, or
    // bytes in memory) gives the band where it lies: nothing is copied.
    if (const auto held = source.Held(offset, length)) {
        return *held;
    }
    return std::span(band_).first(source.ReadAt(offset, std::span(band_).first(length)));
}

std::span<const std::uint8_t> FrameEncoder::RleData(ByteSource& source, const BmpInfo& info) {
    // All the data up to the end of the file. A source that holds the whole
    // file already (a small file read whole, or bytes in memory) gives it
    // where it lies.
    if (const auto held = source.Held(info.pixelOffset, std::numeric_limits<std::size_t>::max())) {
        return *held;
    }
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
    return data_;
}

void FrameEncoder::EncodeDithered(ByteSource& source, const BmpInfo& info,
                                  FrameRecordBuilder& builder) {
    // A band of rows at a time, top to bottom, each reduced while its colours
    // are in the cache: as many rows as a band holds both as stored and as
    // colours, at least one, and a band for each thread at once where the
    // reducer may share them among its threads. The reducer carries what
    // dithering passes on from band to band, and from frame to frame.
    const auto width = static_cast<std::uint64_t>(info.width);
    const auto height = static_cast<std::uint64_t>(info.height);
    const std::uint64_t rowBytes = std::max(info.IsRle() ? width : info.RowStride(), width * 3);
    if (!reducer_) {
        reducer_.emplace(dither_, palette_, threads_);
    }
    colour::PictureReducer& reducer = *reducer_;
    WorkerGroup* const workers = reducer.SharedWorkers(info.Pixels());
    const std::uint64_t bandBytes = workers != nullptr ? kBandBytes * workers->Size() : kBandBytes;
    const std::uint64_t rowsPerBand = std::max<std::uint64_t>(1, bandBytes / rowBytes);
    rgb_.resize(static_cast<std::size_t>(rowsPerBand * width * 3));
    keys_.resize(static_cast<std::size_t>(rowsPerBand * width));
    std::optional<BmpRowDecoder> decoder;
    if (info.IsRle()) {
        // Decoded whole into values, as the rows depend on what came before.
        plane_.resize(static_cast<std::size_t>(info.Pixels()));
        DecodeRleValuesInto(info, RleData(source, info), bmp::IdentityMap(), plane_);
    } else {
        decoder.emplace(info.HasTable() ? BmpRowDecoder(info, bmp::IdentityMap())
                                        : BmpRowDecoder(info, palette_, background_));
        if (!info.topDown && rowsPerBand < height) {
            // Reading backwards defeats the system's read-ahead.
            source.WillRead(info.pixelOffset, info.pixelOffset + info.PixelDataSize());
        }
    }
    reducer.Begin(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (std::uint64_t done = 0; done < height;) {
        const std::uint64_t rows = std::min(rowsPerBand, height - done);
        const auto pixels = static_cast<std::size_t>(rows * width);
        const auto rgb = std::span(rgb_).first(pixels * 3);
        const auto indexes = std::span(keys_).first(pixels);
        if (decoder) {
            DecodeColourRows(source, info, *decoder, done, rows);
        } else {
            TableColours(info,
                         std::span<const std::uint8_t>(plane_).subspan(
                             static_cast<std::size_t>(done * width), pixels),
                         rgb);
        }
        reducer.ReduceRows(rgb, static_cast<std::uint32_t>(rows), indexes);
        if (workers != nullptr) {
            ShareRecord(*workers, indexes, builder);
        } else {
            builder.Add(indexes);
        }
        done += rows;
    }
    // Buffers of an unusually large frame are not kept for the next.
    if (plane_.capacity() + data_.capacity() + rgb_.capacity() + keys_.capacity() > kKeptBytes) {
        plane_ = {};
        data_ = {};
        rgb_ = {};
        keys_ = {};
        shareBands_ = {};
        shareRecords_ = {};
    }
}

void FrameEncoder::DecodeColourRows(ByteSource& source, const BmpInfo& info, BmpRowDecoder& decoder,
                                    std::uint64_t first, std::uint64_t rows) {
    // Into rgb_, rows in record order from picture row first; a table
    // picture's values go through keys_ on the way.
    const auto width = static_cast<std::size_t>(info.width);
    const std::uint64_t stride = info.RowStride();
    const auto decodeRow = [&](std::span<const std::uint8_t> stored, std::size_t k, std::size_t x,
                               std::size_t pixels) {
        const auto rgb = std::span(rgb_).subspan((k * width + x) * 3, pixels * 3);
        if (info.HasTable()) {
            const auto values = std::span(keys_).subspan(k * width + x, pixels);
            decoder.Decode(stored, values);
            TableColours(info, values, rgb);
        } else {
            decoder.DecodeColours(stored, rgb);
        }
    };
    if (WorkerGroup* const workers = reducer_->SharedWorkers(info.Pixels());
        workers != nullptr && stride <= kBandBytes && !info.HasTable() &&
        source.ReadsConcurrently()) {
        ShareColourRows(*workers, source, info, decoder, first, rows);
        return;
    }
    if (stride <= kBandBytes) {
        // The band's rows lie together in the data, as EncodeBands reads them.
        const std::uint64_t firstStored =
            std::min(info.StoredRow(first), info.StoredRow(first + rows - 1));
        band_.resize(static_cast<std::size_t>(rows * stride));
        const auto band = Band(source, info.pixelOffset + firstStored * stride,
                               static_cast<std::size_t>(rows * stride));
        for (std::uint64_t k = 0; k < rows; ++k) {
            const std::uint64_t at = (info.StoredRow(first + k) - firstStored) * stride;
            decodeRow(StoredRowIn(band, at, stride), static_cast<std::size_t>(k), 0, width);
        }
        return;
    }
    // A row longer than a band (one row to a band here): in pieces of whole
    // pixels.
    const std::uint64_t piecePixels =
        std::min<std::uint64_t>(width, PixelsIn(kPieceBytes, info.bitCount));
    band_.resize(static_cast<std::size_t>(kPieceBytes));
    const std::uint64_t rowStart = info.pixelOffset + info.StoredRow(first) * stride;
    for (std::uint64_t x = 0; x < width;) {
        const std::uint64_t pixels = std::min<std::uint64_t>(piecePixels, width - x);
        const std::uint64_t want = BytesFor(pixels, info.bitCount);
        const std::size_t got =
            source.ReadAt(rowStart + BytesFor(x, info.bitCount),
                          std::span(band_).first(static_cast<std::size_t>(want)));
        decodeRow(std::span<const std::uint8_t>(band_).first(got), 0, static_cast<std::size_t>(x),
                  static_cast<std::size_t>(pixels));
        x += pixels;
    }
}

void FrameEncoder::ShareColourRows(WorkerGroup& workers, ByteSource& source, const BmpInfo& info,
                                   const BmpRowDecoder& decoder, std::uint64_t first,
                                   std::uint64_t rows) {
    // Each thread reads the stored rows of its share of the band (they lie
    // together in the data) into a buffer of its own and turns them into
    // colours: the same bytes as one thread reading the whole band.
    shareBands_.resize(workers.Size());
    const auto width = static_cast<std::size_t>(info.width);
    const std::uint64_t stride = info.RowStride();
    workers.Run([&](unsigned part, unsigned parts) {
        const std::uint64_t from = rows * part / parts;
        const std::uint64_t to = rows * (part + 1) / parts;
        if (from == to) {
            return;
        }
        const std::uint64_t firstStored =
            std::min(info.StoredRow(first + from), info.StoredRow(first + to - 1));
        std::vector<std::uint8_t>& own = shareBands_[part];
        own.resize(static_cast<std::size_t>((to - from) * stride));
        const auto band = std::span<const std::uint8_t>(own).first(
            source.ReadAt(info.pixelOffset + firstStored * stride, own));
        for (std::uint64_t k = from; k < to; ++k) {
            const std::uint64_t at = (info.StoredRow(first + k) - firstStored) * stride;
            decoder.DecodeColours(
                StoredRowIn(band, at, stride),
                std::span(rgb_).subspan(static_cast<std::size_t>(k) * width * 3, width * 3));
        }
    });
}

void FrameEncoder::ShareRecord(WorkerGroup& workers, std::span<const std::uint8_t> indexes,
                               FrameRecordBuilder& builder) {
    // The pixels in pieces, a few for each thread, which the threads take in
    // turn (pieces of many runs cost more than flat ones, and may lie
    // together), each built into a record of its own with the counters as
    // wide as the frame's so far; the pieces are joined in order.
    constexpr std::size_t kPiecesEach = 4;
    const std::array<std::uint8_t, 16> identity =
        MakeRunKeys(PaletteColours(palette_), palette_).outputByte;
    const std::size_t pieces = std::size_t{workers.Size()} * kPiecesEach;
    shareRecords_.resize(pieces);
    const std::uint8_t width = builder.Width();
    std::atomic<std::size_t> next{0};
    workers.Run([&](unsigned, unsigned) {
        for (std::size_t k = next.fetch_add(1, std::memory_order_relaxed); k < pieces;
             k = next.fetch_add(1, std::memory_order_relaxed)) {
            const std::size_t from = indexes.size() * k / pieces;
            const std::size_t to = indexes.size() * (k + 1) / pieces;
            FrameRecordBytes& piece = shareRecords_[k];
            piece.clear();
            FrameRecordBuilder apart(piece, identity);
            apart.WidenTo(width);
            apart.Add(indexes.subspan(from, to - from));
            apart.Finish();
        }
    });
    for (const FrameRecordBytes& piece : shareRecords_) {
        builder.AddPiece(piece);
    }
}

void FrameEncoder::TableColours(const BmpInfo& info, std::span<const std::uint8_t> values,
                                std::span<std::uint8_t> rgb) {
    // A value past the table's end is black.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const colour::Colour c = values[i] < info.table.size() ? info.table[values[i]] : 0;
        rgb[i * 3] = colour::RedOf(c);
        rgb[i * 3 + 1] = colour::GreenOf(c);
        rgb[i * 3 + 2] = colour::BlueOf(c);
    }
}

}  // namespace framerun::frame_run
