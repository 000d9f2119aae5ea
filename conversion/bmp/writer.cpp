/*
 * Produces uncompressed BMP files of 4 or 8 bits per pixel from rows that a callback supplies top
 * to bottom. The layout is worked out first, and the header fields, the row packing and the file
 * offsets all rest on it, so a size or table that does not fit is refused before a file is opened.
 * Rows are then packed into zeroed blocks, and each block is written at its own offset, from the
 * end of the file towards the headers. The picture takes its name only at the final commit, so
 * leaving early, by a stop or an exception, skips that step.
 */
#include "framerun/bmp_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>

#include "conversion/base/little_endian.h"
#include "conversion/base/replacing_file.h"

namespace framerun::bmp {

using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::MakeColour;
using colour::RedOf;
using colour::SystemPalette16;
namespace {

// Rows are gathered into blocks of about this many bytes before a write.
constexpr std::size_t kBlockBytes = 1 << 20;

BmpWriteError WriteFailure(const std::string& path, int error) {
    return BmpWriteError("cannot write " + path + ": " + std::strerror(error));
}

// A picture being written through a ReplacingFile; failures raise
// BmpWriteError.
class PictureFile {
  public:
    // Throws when the file cannot be opened, so a constructed PictureFile has an open one.
    explicit PictureFile(std::string path) : file_(std::move(path)) { Check(file_.Open()); }

    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        Check(file_.WriteAt(offset, bytes));
    }
    void Commit() { Check(file_.Commit()); }

  private:
    // Turns a nonzero errno value into an exception that names the path; 0 means success.
    void Check(int error) const {
        if (error != 0) {
            throw WriteFailure(file_.Path(), error);
        }
    }

    ReplacingFile file_;
};

// Packs one row into stored, which must be zeroed beforehand: nibbles are combined by OR, and the
// padding is never written here. At 4 bits the entries 3, 10, 5 become the bytes 0x3A, 0x50.
void PackRow(std::span<const std::uint8_t> pixels, std::uint16_t bitCount,
             std::span<std::uint8_t> stored) {
    if (bitCount == 8) {
        std::copy(pixels.begin(), pixels.end(), stored.begin());
        return;
    }
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        // A larger value would spill into the neighbouring pixel's nibble.
        if (pixels[x] > 15) {
            throw std::invalid_argument("a 4-bit picture holds entries 0 to 15 only");
        }
        // The leftmost pixel of a pair sits in the high nibble.
        const unsigned shift = x % 2 == 0 ? 4 : 0;
        stored[x / 2] = static_cast<std::uint8_t>(stored[x / 2] | (pixels[x] << shift));
    }
}

}  // namespace

IndexedBmpLayout LayoutIndexedBmp(std::uint32_t width, std::uint32_t height,
                                  std::uint16_t bitCount) {
    if (bitCount != 4 && bitCount != 8) {
        throw std::invalid_argument("an indexed picture here has 4 or 8 bits per pixel");
    }
    // Width and height are signed 32-bit fields in the header, and a negative height would mean
    // top-down rows.
    constexpr std::uint64_t kMaxField = std::numeric_limits<std::int32_t>::max();
    if (width > kMaxField || height > kMaxField) {
        throw BmpWriteError("a picture of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels does not fit a BMP file");
    }
    IndexedBmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bitCount;
    layout.tableEntries = bitCount == 4 ? 16 : 256;
    // Rounds the row up to whole 32-bit words: 5 pixels at 4 bits are 20 bits, (20 + 31) / 32 = 1
    // word, so 4 bytes; at 8 bits they take 8 bytes.
    const std::uint64_t stride = (std::uint64_t{width} * bitCount + 31) / 32 * 4;
    // 14 + 40 + 16 * 4 = 118 for 4 bits, and 14 + 40 + 256 * 4 = 1078 for 8.
    const std::uint64_t offset =
        kBmpFileHeaderSize + kBmpInfoHeaderSize + std::uint64_t{layout.tableEntries} * 4;
    // Both factors are below 2^32, so the product cannot overflow 64 bits.
    const std::uint64_t size = offset + stride * height;
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        throw BmpWriteError("a picture of " + std::to_string(width) + " x " +
                            std::to_string(height) + " pixels at " + std::to_string(bitCount) +
                            " bits does not fit a BMP file of at most 4 GiB");
    }
    layout.rowStride = static_cast<std::uint32_t>(stride);
    layout.pixelOffset = static_cast<std::uint32_t>(offset);
    layout.fileSize = static_cast<std::uint32_t>(size);
    return layout;
}

std::vector<Colour> IndexedBmpTable(std::uint16_t bitCount, colour::Palette palette) {
    const std::array<Colour, 16>& colours = colour::PaletteColours(palette);
    std::vector<Colour> table(colours.begin(), colours.end());
    if (bitCount == 8) {
        // The counter is wider than a byte because an 8-bit one would wrap before reaching 256.
        for (std::uint32_t entry = 16; entry < 256; ++entry) {
            table.push_back(MakeColour(static_cast<std::uint8_t>(entry), 0, 0));
        }
    }
    return table;
}

std::vector<std::uint8_t> IndexedBmpHeaders(const IndexedBmpLayout& layout,
                                            std::span<const Colour> table) {
    if (table.size() != layout.tableEntries) {
        throw std::invalid_argument("the table of a picture of " + std::to_string(layout.bitCount) +
                                    " bits has " + std::to_string(layout.tableEntries) +
                                    " entries");
    }
    std::vector<std::uint8_t> out;
    out.reserve(layout.pixelOffset);
    out.push_back('B');
    out.push_back('M');
    AppendLe32(out, layout.fileSize);
    AppendLe32(out, 0);  // reserved
    AppendLe32(out, layout.pixelOffset);

    AppendLe32(out, kBmpInfoHeaderSize);
    AppendLe32(out, layout.width);
    AppendLe32(out, layout.height);  // positive: bottom-up
    AppendLe16(out, 1);              // planes
    AppendLe16(out, layout.bitCount);
    AppendLe32(out, 0);  // no compression
    // Cannot overflow for a layout from LayoutIndexedBmp, where the whole file size fits 32 bits.
    AppendLe32(out, layout.rowStride * layout.height);
    AppendLe32(out, 2835);  // 72 dots per inch, in dots per metre
    AppendLe32(out, 2835);
    AppendLe32(out, layout.tableEntries);
    AppendLe32(out, 0);  // every colour is important

    for (const Colour c : table) {
        out.push_back(BlueOf(c));
        out.push_back(GreenOf(c));
        out.push_back(RedOf(c));
        out.push_back(0);
    }
    return out;
}

WriteOutcome WriteIndexedBmp(const std::string& path, std::uint32_t width, std::uint32_t height,
                             std::span<const Colour> table, const RowSource& nextRow,
                             const std::atomic<bool>* stop) {
    // Any size other than 16 is taken as 8 bits; IndexedBmpHeaders then throws unless the table
    // has 256 entries.
    const std::uint16_t bitCount = table.size() == 16 ? 4 : 8;
    const IndexedBmpLayout layout = LayoutIndexedBmp(width, height, bitCount);
    const std::vector<std::uint8_t> headers = IndexedBmpHeaders(layout, table);
    PictureFile file(path);
    file.WriteAt(0, headers);

    // The rows come top to bottom but are stored bottom-up: a block of k rows
    // starting at row y is one stretch of the file with its rows reversed,
    // ending where row y - 1 begins.
    const std::size_t stride = layout.rowStride;
    // The inner max avoids dividing by zero for a width of 0, the outer one keeps at least one row
    // per block when a row exceeds kBlockBytes.
    const std::size_t rowsPerBlock =
        std::max<std::size_t>(kBlockBytes / std::max<std::size_t>(stride, 1), 1);
    // Reused for every row without clearing, so nextRow has to fill all of it.
    std::vector<std::uint8_t> pixels(width);
    std::vector<std::uint8_t> block;
    for (std::uint32_t y = 0; y < height;) {
        if (stop != nullptr && stop->load()) {
            return WriteOutcome::Stopped;
        }
        const auto rows =
            static_cast<std::uint32_t>(std::min<std::size_t>(rowsPerBlock, height - y));
        // Zeroes the block again each time, as PackRow needs; this also makes the row padding
        // zero.
        block.assign(std::size_t{rows} * stride, 0);
        for (std::uint32_t i = 0; i < rows; ++i) {
            nextRow(pixels);
            const std::size_t slot = std::size_t{rows - 1 - i} * stride;
            PackRow(pixels, bitCount, std::span(block).subspan(slot, stride));
        }
        // With a height of 10 and blocks of 4 rows, y = 0, 4, 8 give stored rows 6, 2, 0; the last
        // block holds 2 rows and starts right after the table.
        const std::uint64_t storedRow = height - y - rows;  // counted from the bottom
        file.WriteAt(layout.pixelOffset + storedRow * stride, block);
        y += rows;
    }
    // Reached only once every row is written; a height of 0 commits the headers and table alone.
    file.Commit();
    return WriteOutcome::Written;
}

void WriteEmptyFile(const std::string& path) {
    // Nothing is written between opening and committing, which leaves 0 bytes.
    PictureFile file(path);
    file.Commit();
}

}  // namespace framerun::bmp
