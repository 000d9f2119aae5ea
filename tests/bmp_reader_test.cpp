// Reading BMP files into a TBitmap: every supported variant pixel for pixel,
// every failure with its message and in its order, the size limit, colour
// tables and pixel offsets, data cut short, frame files on disk, and byte
// mutations of valid files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "conversion/base/failures.h"
#include "conversion/bmp/bmp_file.h"
#include "conversion/colour/palette.h"
#include "reference/tbitmap.h"

namespace framerun {

using namespace job;
using namespace reference;
namespace {

using bmptest::BmpFields;
using bmptest::HeaderKind;
using bmptest::PackRows;
using bmptest::RleStream;
using bmptest::WriteBmp;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Helpers

// What loading gives: the size, or the exception's type and message.
std::string Outcome(const std::function<void(TBitmap&)>& load) {
    // The specific types are caught ahead of Exception, so a type derived from it is reported
    // under its own name and not under the general one. A type outside this list leaves the
    // function and fails the calling test, so an unexpected kind of failure is never turned into a
    // comparable string.
    try {
        TBitmap bitmap;
        load(bitmap);
        // Only the size is read here, no pixel. That is what lets the cases claiming exactly 2^28
        // pixels be checked without reading back hundreds of millions of colours.
        return "loaded " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EInvalidGraphic& e) {
        return std::string("EInvalidGraphic: ") + e.what();
    } catch (const EOSError& e) {
        // The code is part of the text because kTooLarge is compared as one whole string: a
        // failure with the right message but another code must not match.
        return "EOSError " + std::to_string(e.Code()) + ": " + e.what();
    } catch (const EFOpenError& e) {
        return std::string("EFOpenError: ") + e.what();
    } catch (const Exception& e) {
        return std::string("Exception: ") + e.what();
    }
}

// The lambda may hold the bytes by reference because Outcome calls it before returning and does
// not keep it.
std::string OutcomeOfBytes(const Bytes& bytes) {
    return Outcome([&bytes](TBitmap& b) { b.LoadFromBytes(bytes); });
}

// These three are complete Outcome results, prefix included. A change to the prefixes or
// separators in Outcome has to be repeated here, or the failure cases stop matching.
const std::string kShort = "EReadError: Stream read error";
const std::string kInvalid = "EInvalidGraphic: Bitmap image is not valid";
const std::string kTooLarge =
    "EOSError 8: System Error.  Code: 8.\nNot enough memory resources are available to "
    "process this command.";

// This must build the same text as the success branch of Outcome, since the two are compared as
// strings. An empty picture is written as "loaded 0x0".
std::string Loaded(int width, int height) {
    return "loaded " + std::to_string(width) + "x" + std::to_string(height);
}

// Colours as loaded, rows top to bottom.
std::vector<Colour> LoadedColours(const TBitmap& bitmap) {
    // The colour of pixel (x, y) ends up at index y * width + x, the order in which the expected
    // lists are built. A picture of size 0 gives an empty list. Calling this also makes the bitmap
    // produce its colours, which some tests use to reach the reduction path that starts from
    // colours already read.
    std::vector<Colour> colours;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            colours.push_back(bitmap.Pixels(x, y));
        }
    }
    return colours;
}

// The nearest entry comes from the same NearestPaletteIndex that the tested program provides.
// Tests built on this therefore check that the mapping is applied to the right pixels, not that
// the choice of the nearest colour is itself correct.
Colour Reduced(Colour c) {
    return SystemPalette16[NearestPaletteIndex(c)];
}

// A channel widened to 8 bits, worked out in floating point.
std::uint8_t Widen(std::uint32_t raw, std::uint32_t mask) {
    // A zero mask has to leave early. countr_zero(0) is 32, a 32-bit value must not be shifted by
    // 32, and the division below would be 0 / 0. A channel without bits counts as 0.
    if (mask == 0) {
        return 0;
    }
    // The mask must be one unbroken run of bits for this to hold. Example with mask 0x7C00 and raw
    // 0x1234: shift is 10, max is 31, the masked value is 0x1000 >> 10 = 4, and 4 * 255 / 31 =
    // 32.9 rounds to 33. The largest field value gives exactly 255, whatever the width of the
    // mask.
    const int shift = std::countr_zero(mask);
    const double max = static_cast<double>(std::uint64_t{mask} >> shift);
    const double value = static_cast<double>((raw & mask) >> shift);
    return static_cast<std::uint8_t>(std::lround(value * 255.0 / max));
}

// Red lands in the lowest byte of a Colour and blue in the third, so 0x0000FF is red. Bits of raw
// outside the three masks, such as an alpha channel, have no influence.
Colour FromMasks(std::uint32_t raw, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return MakeColour(Widen(raw, r), Widen(raw, g), Widen(raw, b));
}

// Colours stay within 24 bits, as a loaded colour has nothing in its top byte. The generator is
// passed by reference, so the draws advance the caller's sequence: moving this call changes the
// values drawn after it. The output of mt19937 is fixed by the standard, so a seed gives the same
// table on every platform.
std::vector<Colour> RandomColours(std::mt19937& random, std::size_t count) {
    std::vector<Colour> colours(count);
    for (auto& c : colours) {
        c = random() & 0xFFFFFF;
    }
    return colours;
}

// The result becomes part of a GoogleTest case name, so it may hold only letters, digits and
// underscores. The last return is reached only by a value that is none of the enumerators.
std::string KindName(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::Core:
            return "core";
        case HeaderKind::Info:
            return "info";
        case HeaderKind::V4:
            return "v4";
        case HeaderKind::V5:
            return "v5";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// Every supported variant, pixel for pixel

struct Variant {
    // It doubles as the GoogleTest case name, so it must be unique within its suite and free of
    // spaces, dashes and dots.
    std::string name;
    Bytes file;
    int width = 0;
    int height = 0;
    std::vector<Colour> expected;  // as loaded, rows top to bottom
    bool keepsOwnTable = false;    // uncompressed 4-bit: not reduced
    std::size_t pixelStart = 0;    // file offset of the pixel data
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Variant. Without it a failing case would be printed as a dump of the object's raw bytes.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

constexpr int kWidth = 7;  // odd, so rows of every bit count need padding
constexpr int kHeight = 3;

Variant TableVariant(HeaderKind kind, int bits, bool topDown, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int width = bits == 1 ? 13 : kWidth;  // more than a byte of 1-bit pixels
    BmpFields f;
    f.header = kind;
    f.width = width;
    // A negative height marks rows stored from the top. The same flag goes to PackRows below,
    // because header and data must agree: the values are listed top to bottom in both cases and
    // only their order in the file changes.
    f.height = topDown ? -kHeight : kHeight;
    f.bitCount = static_cast<std::uint16_t>(bits);
    // The table has an entry for each possible value, so no pixel here falls past its end; short
    // tables have their own tests further down.
    f.table = RandomColours(random, std::size_t{1} << bits);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width * kHeight));
    Variant v;
    for (auto& value : values) {
        // The range is a power of two, so the remainder simply keeps the low bits. The expected
        // colour is taken from the table in the same step, which keeps the two lists aligned by
        // index.
        value = random() % (1u << bits);
        v.expected.push_back(f.table[value]);
    }
    f.pixels = PackRows(values, width, kHeight, bits, topDown);
    v.name = std::to_string(bits) + "bit_" + KindName(kind) + (topDown ? "_topdown" : "_bottomup");
    v.file = WriteBmp(f);
    v.pixelStart = bmptest::PixelStart(f);
    v.width = width;
    v.height = kHeight;
    // Reduction to 4 bits leaves an uncompressed 4-bit picture with the colours of its own table,
    // so the reduction test must expect them unchanged. RLE4 pictures do not get this flag and are
    // mapped to the system palette.
    v.keepsOwnTable = bits == 4;
    return v;
}

// Passing 0 as headerSize leaves the size to the header kind. With a compression other than kRgb
// at least three masks are needed, in the order red, green, blue, because they are indexed below
// without a check; a fourth is the alpha mask and does not affect the expected colours.
Variant DirectVariant(const std::string& name, HeaderKind kind, std::uint32_t headerSize, int bits,
                      std::uint32_t compression, std::vector<std::uint32_t> masks, bool topDown,
                      std::uint32_t seed) {
    std::mt19937 random(seed);
    BmpFields f;
    f.header = kind;
    f.headerSize = headerSize;
    f.width = kWidth;
    f.height = topDown ? -kHeight : kHeight;
    f.bitCount = static_cast<std::uint16_t>(bits);
    f.compression = compression;
    // The masks are handed to the writer even for kRgb. The V4 and V5 cases use this to put
    // misleading values in the header, while the expected colours below are worked out from the
    // fixed layouts.
    f.masks = masks;
    // The masks that the colours are worked out with.
    std::uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    if (compression != bmptest::kRgb) {
        r = masks[0];
        g = masks[1];
        b = masks[2];
    } else if (bits == 16) {
        // Without masks a 16-bit pixel has five bits for each channel, so 0x7FFF is white and the
        // top bit has no meaning. The 24-bit and 32-bit layouts use the defaults above.
        r = 0x7C00, g = 0x03E0, b = 0x001F;
    }
    std::vector<std::uint32_t> values(kWidth * kHeight);
    Variant v;
    for (auto& value : values) {
        value = random();
        // A 32-bit value is kept whole because shifting 1u by 32 is undefined. Spare bits stay
        // random on purpose of the check: bit 15 of a 5-5-5 pixel or the top byte of a 32-bit one
        // must not leak into the colour.
        if (bits < 32) {
            value &= (1u << bits) - 1;
        }
        v.expected.push_back(FromMasks(value, r, g, b));
    }
    // Equal neighbours, as frames have, so runs of one colour are covered.
    values[1] = values[0];
    values[2] = values[0];
    v.expected[1] = v.expected[0];
    v.expected[2] = v.expected[0];
    f.pixels = PackRows(values, kWidth, kHeight, bits, topDown);
    v.name = name + (topDown ? "_topdown" : "_bottomup");
    v.file = WriteBmp(f);
    v.pixelStart = bmptest::PixelStart(f);
    v.width = kWidth;
    v.height = kHeight;
    return v;
}

// The test that cuts RLE streams also compares with it, to recognise pixels which a shortened
// stream no longer reaches.
constexpr Colour kRleEntry0 = 0x123456;

// RLE pictures are 6 x 4; grid rows are top to bottom, one hex digit per
// pixel value. The table has 16 entries (fewer when given), entry 0 not black,
// so that pixels left at 0 show.
Variant RleVariant(const std::string& name, int bits, const RleStream& stream,
                   std::vector<std::string> grid, std::size_t tableSize = 16) {
    // std::hash may differ between standard libraries, so the table colours can too. The outcome
    // does not depend on that, since the expected colours are looked up in the very table that is
    // written to the file.
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
    BmpFields f;
    // The height stays positive because a top-down RLE picture is refused as invalid. The first
    // line of a stream therefore lands in the last string of the grid.
    f.width = 6;
    f.height = 4;
    f.bitCount = static_cast<std::uint16_t>(bits);
    f.compression = bits == 4 ? bmptest::kRle4 : bmptest::kRle8;
    f.table = RandomColours(random, tableSize);
    // Entry 0 is replaced after the random draw, so the other entries stay the same whatever this
    // constant is.
    f.table[0] = kRleEntry0;
    // Stating the count makes the reader take just this many entries. With 0 it would expect
    // 2^bits of them, 256 for RLE8, and would take stream bytes for colours.
    f.clrUsed = static_cast<std::uint32_t>(tableSize);
    f.pixels = stream.Data();
    Variant v;
    v.name = name;
    v.file = WriteBmp(f);
    v.pixelStart = bmptest::PixelStart(f);
    v.width = 6;
    v.height = 4;
    for (const auto& row : grid) {
        for (const char digit : row) {
            // Each character is one hexadecimal digit, so 'b' stands for value 11. A value without
            // a table entry is expected to be black, not entry 0: with a table of 3, digit 9 gives
            // 0 while digit 0 gives kRleEntry0.
            const std::size_t value = std::stoul(std::string(1, digit), nullptr, 16);
            v.expected.push_back(value < f.table.size() ? f.table[value] : 0);
        }
    }
    return v;
}

std::vector<Variant> UncompressedVariants() {
    std::vector<Variant> rows;
    // The counter gives each generated case its own picture and runs from 1 to 73 here, clear of
    // the fixed seeds 90 to 96 below. Adding a case in the middle shifts the seeds, and so the
    // pictures, of those after it.
    std::uint32_t seed = 1;
    for (const HeaderKind kind :
         {HeaderKind::Core, HeaderKind::Info, HeaderKind::V4, HeaderKind::V5}) {
        for (const bool topDown : {false, true}) {
            if (kind == HeaderKind::Core && topDown) {
                continue;  // the core header's height is unsigned
            }
            for (const int bits : {1, 2, 4, 8}) {
                // Evaluating seed++ once per case is what keeps the pictures distinct; the table
                // and the pixel values both come from that one seed.
                rows.push_back(TableVariant(kind, bits, topDown, seed++));
            }
            const std::string k = KindName(kind);
            // BI_RGB ignores mask fields, even those a V4 or V5 header has.
            const std::vector<std::uint32_t> ignored =
                kind == HeaderKind::V4 || kind == HeaderKind::V5
                    ? std::vector<std::uint32_t>{0x1, 0x2, 0x4}
                    : std::vector<std::uint32_t>{};
            // For V4 and V5 the ignored masks select single low bits, so a reader that applied
            // them would give nearly nothing but channels of 0 and 255 and fail at once.
            for (const int bits : {16, 24, 32}) {
                rows.push_back(DirectVariant(std::to_string(bits) + "bit_" + k + "_rgb", kind, 0,
                                             bits, bmptest::kRgb, ignored, topDown, seed++));
            }
            // The core header has no compression field, so bit-field pictures cannot be expressed
            // with it.
            if (kind == HeaderKind::Core) {
                continue;
            }
            rows.push_back(DirectVariant("16bit_" + k + "_bitfields565", kind, 0, 16,
                                         bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}, topDown,
                                         seed++));
            rows.push_back(DirectVariant("16bit_" + k + "_alphabitfields4444", kind, 0, 16,
                                         bmptest::kAlphaBitFields, {0x0F00, 0x00F0, 0x000F, 0xF000},
                                         topDown, seed++));
            // Channels of 10 bits have to be narrowed to 8 with scaling: 1023 becomes 255, and 512
            // becomes 127.6, rounded to 128.
            rows.push_back(DirectVariant("32bit_" + k + "_bitfields101010", kind, 0, 32,
                                         bmptest::kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF},
                                         topDown, seed++));
            // The channels sit in unusual places here, with blue in the top byte and alpha in the
            // lowest, so a reader that assumed the plain 32-bit layout would swap or lose
            // channels.
            rows.push_back(DirectVariant(
                "32bit_" + k + "_alphabitfields_bgra", kind, 0, 32, bmptest::kAlphaBitFields,
                {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, topDown, seed++));
        }
    }
    // Odd masks: a zero channel, a 1-bit one, channels wider than 8 bits.
    rows.push_back(DirectVariant("16bit_info_masks_1_14_0", HeaderKind::Info, 0, 16,
                                 bmptest::kBitFields, {0x0001, 0x7FFE, 0}, false, 90));
    // Red has 20 bits and blue has none, so the largest red field is 0xFFFFF and blue is expected
    // to be 0 for each pixel.
    rows.push_back(DirectVariant("32bit_info_masks_20_12_0", HeaderKind::Info, 0, 32,
                                 bmptest::kBitFields, {0xFFFFF000, 0x00000FFF, 0}, true, 91));
    // The red field takes the whole pixel. Its largest value times 255 is about 1.1 * 10^12, far
    // beyond 32 bits, so this case fails if the scaling is done in 32-bit arithmetic.
    rows.push_back(DirectVariant("32bit_info_masks_full_red", HeaderKind::Info, 0, 32,
                                 bmptest::kBitFields, {0xFFFFFFFF, 0, 0}, false, 92));
    // Header sizes other than 40, 108 and 124; the masks sit at offset 54.
    rows.push_back(DirectVariant("16bit_info52_bitfields", HeaderKind::Info, 52, 16,
                                 bmptest::kBitFields, {0x7C00, 0x03E0, 0x001F}, false, 93));
    // Four masks of 4 bytes from offset 54 end at 70, exactly where a 56-byte header starting at
    // offset 14 ends. The masks are thus inside the header and no further ones follow it.
    rows.push_back(DirectVariant("32bit_info56_alphabitfields", HeaderKind::Info, 56, 32,
                                 bmptest::kAlphaBitFields,
                                 {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false, 94));
    rows.push_back(
        DirectVariant("24bit_info64", HeaderKind::Info, 64, 24, bmptest::kRgb, {}, false, 95));
    // This header is longer than the 124 bytes of a V5 header. The reader has to step over the
    // extra bytes by the size given in the header to find the pixels at 14 + 200 = 214.
    rows.push_back(
        DirectVariant("24bit_info200", HeaderKind::Info, 200, 24, bmptest::kRgb, {}, true, 96));
    return rows;
}

std::vector<Variant> RleVariants() {
    using V = std::vector<std::uint8_t>;
    std::vector<Variant> rows;
    // The first run fills the bottom row, so the grid reads upwards: "111111" is last. Each
    // EndOfLine moves one row up and back to column 0, and "223333" shows two runs continuing each
    // other within a row.
    rows.push_back(RleVariant("rle8_runs_and_end_of_line", 8,
                              RleStream(8)
                                  .Run(6, 1)
                                  .EndOfLine()
                                  .Run(2, 2)
                                  .Run(4, 3)
                                  .EndOfLine()
                                  .Run(6, 4)
                                  .EndOfLine()
                                  .Run(3, 5)
                                  .Run(3, 6)
                                  .EndOfLine()
                                  .EndOfBitmap(),
                              {"555666", "444444", "223333", "111111"}));
    // Absolute data is padded to an even number of bytes. Three values are followed by one padding
    // byte, and if it were not skipped the next pair would be read one byte off. The row of five
    // values and a run of one checks the same with a run after the padding.
    rows.push_back(RleVariant("rle8_absolute_odd_lengths_padded", 8,
                              RleStream(8)
                                  .Absolute(V{1, 2, 3})
                                  .Absolute(V{4, 5, 6})
                                  .EndOfLine()
                                  .Absolute(V{7, 8, 9, 10, 11})
                                  .Run(1, 12)
                                  .EndOfLine()
                                  .EndOfBitmap(),
                              {"000000", "000000", "789abc", "123456"}));
    // Ten pixels are asked for in a row of six. The last four are dropped and do not spill into
    // the next row, which begins only after EndOfLine.
    rows.push_back(RleVariant("rle8_run_past_row_end_clipped", 8,
                              RleStream(8).Run(10, 1).EndOfLine().Run(2, 2).EndOfBitmap(),
                              {"000000", "000000", "220000", "111111"}));
    // Nine values are stored for six columns. The three surplus values and the padding byte must
    // still be consumed, or the following run would be misread; that run then starts past the row
    // end and draws nothing.
    rows.push_back(RleVariant("rle8_absolute_past_row_end_clipped", 8,
                              RleStream(8)
                                  .Absolute(V{1, 2, 3, 4, 5, 6, 7, 8, 9})
                                  .Run(2, 10)
                                  .EndOfLine()
                                  .Run(3, 11)
                                  .EndOfBitmap(),
                              {"000000", "000000", "bbb000", "123456"}));
    // A full row does not move the position to the next one. The run of 2s starts at column 6 and
    // vanishes, and the 3 appears in the second row because of the single EndOfLine.
    rows.push_back(RleVariant("rle8_no_wrap_without_end_of_line", 8,
                              RleStream(8).Run(6, 1).Run(3, 2).EndOfLine().Run(1, 3).EndOfBitmap(),
                              {"000000", "000000", "300000", "111111"}));
    // After two pixels the position is column 2 of row 0. Delta(2, 1) moves it to column 4 of row
    // 1, where the 2s fill columns 4 and 5; EndOfLine then leads to column 0 of row 2. The pixels
    // passed over keep value 0.
    rows.push_back(
        RleVariant("rle8_delta_skips_pixels", 8,
                   RleStream(8).Run(2, 1).Delta(2, 1).Run(2, 2).EndOfLine().Run(1, 3).EndOfBitmap(),
                   {"000000", "300000", "000022", "110000"}));
    // The delta goes from column 1 of row 0 to column 2 of row 3, the highest row that still
    // exists in a picture of height 4.
    rows.push_back(RleVariant("rle8_delta_to_last_row", 8,
                              RleStream(8).Run(1, 1).Delta(1, 3).Run(2, 2).EndOfBitmap(),
                              {"002200", "000000", "000000", "100000"}));
    // Row 4 does not exist when the rows are 0 to 3. Decoding has to end there, and the runs after
    // it must not write outside the picture.
    rows.push_back(RleVariant("rle8_delta_past_last_row_ends", 8,
                              RleStream(8).Run(6, 1).Delta(0, 4).Run(6, 2).EndOfLine().Run(6, 3),
                              {"000000", "000000", "000000", "111111"}));
    // The position becomes column 202, so the next run draws nothing. Unlike a move past the last
    // row this does not end the decoding: EndOfLine brings it back to column 0 of the next row.
    rows.push_back(RleVariant("rle8_delta_past_row_end", 8,
                              RleStream(8).Run(2, 1).Delta(200, 0).Run(2, 2).EndOfLine().Run(1, 3),
                              {"000000", "000000", "300000", "110000"}));
    // Bytes behind the end marker are ignored, so the second run leaves no trace although columns
    // 3 to 5 are still free.
    rows.push_back(RleVariant("rle8_end_of_bitmap_early", 8,
                              RleStream(8).Run(3, 1).EndOfBitmap().Run(3, 2),
                              {"000000", "000000", "000000", "111000"}));
    // Three line ends lead from row 0 to row 3, the top one, where the 2 is drawn. The fourth
    // leaves the picture, and the 3 after it must be dropped.
    rows.push_back(RleVariant(
        "rle8_too_many_end_of_lines", 8,
        RleStream(8).Run(1, 1).EndOfLine().EndOfLine().EndOfLine().Run(1, 2).EndOfLine().Run(1, 3),
        {"200000", "000000", "000000", "100000"}));
    // The stream stops after a count of 4 whose value byte is absent. Such half a pair draws
    // nothing, and what was decoded before it stays.
    rows.push_back(RleVariant("rle8_stream_cut_inside_pair", 8,
                              RleStream(8).Run(6, 1).EndOfLine().Run(3, 2).Bytes(V{4}),
                              {"000000", "000000", "222000", "111111"}));
    // Five values are announced and two are present. The two are kept, so a truncated block is
    // neither rejected nor dropped as a whole.
    rows.push_back(RleVariant("rle8_stream_cut_inside_absolute", 8,
                              RleStream(8).Bytes(V{0, 5, 1, 2}),
                              {"000000", "000000", "000000", "120000"}));
    // The delta has its horizontal part but not its vertical one. It is the end of the data, not a
    // failure, and the pixel before it stays.
    rows.push_back(RleVariant("rle8_stream_cut_inside_delta", 8,
                              RleStream(8).Run(1, 1).Bytes(V{0, 2, 1}),
                              {"000000", "000000", "000000", "100000"}));
    // The table holds entries 0 to 2, so the value 9 gives black, while the pixels the stream
    // never reaches still show entry 0.
    rows.push_back(RleVariant("rle8_values_past_table_black", 8,
                              RleStream(8).Run(3, 2).Run(3, 9).EndOfBitmap(),
                              {"000000", "000000", "000000", "222999"}, 3));
    // No stream at all still gives a full-size picture, with each pixel at value 0.
    rows.push_back(
        RleVariant("rle8_empty_stream", 8, RleStream(8), {"000000", "000000", "000000", "000000"}));
    // A run alternates the two nibbles starting with the high one, so five pixels of 0x12 are 1 2
    // 1 2 1. Each run starts again with its own high nibble whatever the column: 0x78 begins with
    // 7 at column 1, and 0x9A gives 9 a 9.
    rows.push_back(RleVariant("rle4_runs_alternate_nibbles", 4,
                              RleStream(4)
                                  .Run(5, 0x12)
                                  .EndOfLine()
                                  .Run(6, 0x34)
                                  .EndOfLine()
                                  .Run(1, 0x56)
                                  .Run(2, 0x78)
                                  .Run(3, 0x9A)
                                  .EndOfLine()
                                  .EndOfBitmap(),
                              {"000000", "5789a9", "343434", "121210"}));
    // Padding follows the bytes, not the pixels. Three values take 2 bytes and need none, five
    // take 3 and get one more, seven take 4. The last block also has one value too many for the
    // row, so its 7 is clipped.
    rows.push_back(RleVariant("rle4_absolute_odd_lengths_padded", 4,
                              RleStream(4)
                                  .Absolute(V{1, 2, 3})
                                  .Absolute(V{4, 5, 6})
                                  .EndOfLine()
                                  .Absolute(V{7, 8, 9, 10, 11})
                                  .Run(1, 0xC0)
                                  .EndOfLine()
                                  .Absolute(V{1, 2, 3, 4, 5, 6, 7})
                                  .EndOfLine()
                                  .EndOfBitmap(),
                              {"000000", "123456", "789abc", "123456"}));
    rows.push_back(RleVariant("rle4_run_past_row_end_clipped", 4,
                              RleStream(4).Run(9, 0x12).EndOfLine().Run(1, 0x30).EndOfBitmap(),
                              {"000000", "000000", "300000", "121212"}));
    // Nine values take 5 bytes plus one of padding. All six must be consumed though only the first
    // six values are visible, or the line end after the dropped run would not be found.
    rows.push_back(RleVariant("rle4_absolute_past_row_end_clipped", 4,
                              RleStream(4)
                                  .Absolute(V{1, 2, 3, 4, 5, 6, 7, 8, 9})
                                  .Run(2, 0xFF)
                                  .EndOfLine()
                                  .Run(3, 0xAB)
                                  .EndOfBitmap(),
                              {"000000", "000000", "aba000", "123456"}));
    // From column 1 of row 0 the delta leads to column 4 of row 2, which is the second string of
    // the grid as that lists the rows from the top.
    rows.push_back(RleVariant("rle4_delta_skips_pixels", 4,
                              RleStream(4).Run(1, 0x10).Delta(3, 2).Run(2, 0x23).EndOfBitmap(),
                              {"000000", "000023", "000000", "100000"}));
    rows.push_back(RleVariant("rle4_delta_past_last_row_ends", 4,
                              RleStream(4).Run(2, 0x11).Delta(1, 9).Run(4, 0x22),
                              {"000000", "000000", "000000", "110000"}));
    // Seven values are announced, but the two bytes present hold four. Those four are drawn and
    // the rest of the row keeps value 0.
    rows.push_back(RleVariant("rle4_stream_cut_inside_absolute", 4,
                              RleStream(4).Bytes(V{0, 7, 0x12, 0x34}),
                              {"000000", "000000", "000000", "123400"}));
    return rows;
}

class VariantTest : public ::testing::TestWithParam<Variant> {};

TEST_P(VariantTest, LoadsEveryPixelAsWritten) {
    const Variant& v = GetParam();
    TBitmap bitmap;
    bitmap.LoadFromBytes(v.file);
    // The size is asserted apart from the colours, because the flat lists would compare equal for
    // a 7 x 3 and a 3 x 7 picture with the same sequence.
    ASSERT_EQ(bitmap.Width(), v.width);
    ASSERT_EQ(bitmap.Height(), v.height);
    EXPECT_EQ(LoadedColours(bitmap), v.expected);
}

TEST_P(VariantTest, ReducesEveryPixelToTheNearestPaletteColour) {
    const Variant& v = GetParam();
    std::vector<Colour> want;
    for (const Colour c : v.expected) {
        want.push_back(v.keepsOwnTable ? c : Reduced(c));
    }
    // Reduced straight after loading, and after the pixels were read once.
    for (const bool readFirst : {false, true}) {
        TBitmap bitmap;
        bitmap.LoadFromBytes(v.file);
        if (readFirst) {
            // The result is dropped on purpose of this step: the call makes the bitmap produce its
            // colours first, so that the reduction starts from them and not from the stored pixel
            // data. Both ways must give the same picture.
            LoadedColours(bitmap);
        }
        bitmap.SetPixelFormat(pf4bit);
        EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
        EXPECT_EQ(LoadedColours(bitmap), want) << (readFirst ? "read first" : "reduced first");
        // The frame is taken last because this empties the bitmap; the reads above would find
        // nothing afterwards.
        const FrameImage frame = bitmap.TakeFrame();
        ASSERT_EQ(frame.Width(), v.width);
        ASSERT_EQ(frame.Height(), v.height);
        for (int y = 0; y < frame.Height(); ++y) {
            for (int x = 0; x < frame.Width(); ++x) {
                // The frame is checked through its own accessor as well, since its size, indexes
                // and table are handed over separately from the bitmap's view of them.
                EXPECT_EQ(frame.Pixels(x, y), want[static_cast<std::size_t>(y * v.width + x)]);
            }
        }
        for (const std::uint8_t index : frame.Indexes()) {
            EXPECT_LT(index, 16);
        }
        // For a picture that keeps its own table the frame carries that table, so nothing is said
        // here about its contents; the colours compared above cover it.
        if (!v.keepsOwnTable) {
            EXPECT_EQ(frame.Table(), SystemPalette16);
        }
    }
}

// The lambda supplies the suffix of each test name. GoogleTest refuses duplicates within one
// instantiation, so a new variant needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Uncompressed, VariantTest, ::testing::ValuesIn(UncompressedVariants()),
                         [](const auto& row) { return row.param.name; });
INSTANTIATE_TEST_SUITE_P(Rle, VariantTest, ::testing::ValuesIn(RleVariants()),
                         [](const auto& row) { return row.param.name; });

// ---------------------------------------------------------------------------
// Outcomes of loading: failures with their messages, in the order a reader
// meets them, and the size limit

struct OutcomeCase {
    std::string name;
    Bytes file;
    // The complete text that Outcome returns, thus one of the constants above or a result of
    // Loaded.
    std::string want;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

// A valid 2 x 2 8-bit picture with a 40-byte header and a 2-entry table.
BmpFields Valid8() {
    // The layout is what the cut positions below rely on: 14 bytes of file header, 40 of info
    // header, a table of 2 * 4 bytes from 54 to 62, then two rows padded to 4 bytes each, 70 bytes
    // in all.
    BmpFields f;
    f.width = 2;
    f.height = 2;
    f.bitCount = 8;
    f.clrUsed = 2;
    f.table = {0x0000FF, 0x00FF00};
    f.pixels = PackRows(std::vector<std::uint32_t>{0, 1, 1, 0}, 2, 2, 8);
    return f;
}

// The change is applied to a fresh copy, so cases do not affect each other. It may leave fields
// that contradict one another, which is how the invalid files are made.
BmpFields Valid(std::function<void(BmpFields&)> change) {
    BmpFields f = Valid8();
    change(f);
    return f;
}

Bytes With(std::function<void(BmpFields&)> change) {
    return WriteBmp(Valid(change));
}

// The argument is a copy, so the caller's bytes stay whole. A size beyond the end would append
// zeros instead of cutting, so it must not exceed the length.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// The value is stored with its lowest byte first, as BMP fields are: 0x7FFFFFFF becomes FF FF FF
// 7F. All four bytes from at onwards must exist already, since nothing is extended or checked
// here.
Bytes Patched32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// A header that claims a size, with no pixel data, padded to 60 bytes.
Bytes Claims(std::int32_t width, std::int32_t height, std::uint16_t bits = 24) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitCount = bits;
    f.pixels.assign(6, 0);
    return WriteBmp(f);
}

std::vector<OutcomeCase> OutcomeCases() {
    // Cuts of this 70-byte file are chosen around its borders: 13 is one byte short of the file
    // header, 17 lies inside the size field at 14 to 17, 53 is one short of the full info header,
    // 58 is halfway through the table, and 62 leaves everything except the pixels.
    const Bytes valid = WriteBmp(Valid8());
    // Only the second letter is changed, so the case fails if the signature check stops after the
    // 'B'.
    const auto notBm = [](Bytes b) {
        b[1] = 'A';
        return b;
    };
    // The inner lambda copies the size because it is used after the outer one has returned.
    const auto headerSize = [](std::uint32_t size) {
        return [size](BmpFields& f) { f.headerSize = size; };
    };
    // The table and its count are removed so that the pixels directly follow the masks. Eight
    // bytes of pixels are two rows of two 16-bit values. Captures are copies, as the returned
    // function outlives this call.
    const auto bitfields = [](std::uint32_t compression, std::vector<std::uint32_t> masks) {
        return [compression, masks](BmpFields& f) {
            f.bitCount = 16;
            f.compression = compression;
            f.masks = masks;
            f.table.clear();
            f.clrUsed = 0;
            f.pixels.assign(8, 0);
        };
    };
    // Three masks take the bytes 54 to 66, so the cut at 62 below falls inside the last of them.
    const BmpFields masks16 = Valid(bitfields(bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}));
    // A core header ends at offset 26 and its table has 3-byte entries. It has no clrUsed field,
    // so 256 entries are expected for 8 bits, which the cut one byte before 26 + 3 * 256 relies
    // on.
    const BmpFields core = Valid([](BmpFields& f) { f.header = HeaderKind::Core; });
    // Files with two faults pin the order of the checks: signature before an incomplete header, an
    // incomplete header before bad planes or width, bad planes and bit count before the size
    // limit, and the limit before cut masks or tables. Moving a check changes which message
    // appears. The limit is tried on both sides: 16384 * 16384 is exactly 2^28 and loads, 16385 *
    // 16384 is 16384 pixels more and is refused.
    std::vector<OutcomeCase> rows = {
        // (a) empty; (b) shorter than the file header
        {"empty_file", {}, Loaded(0, 0)},
        {"one_byte", {'B'}, kShort},
        {"cut_at_13", Cut(valid, 13), kShort},
        {"cut_at_13_and_not_bm", Cut(notBm(valid), 13), kShort},
        // (c) signature
        {"not_bm", notBm(valid), kInvalid},
        {"lowercase_bm", [&] { Bytes b = valid; b[0] = 'b'; b[1] = 'm'; return b; }(), kInvalid},
        {"not_bm_and_header_cut", Cut(notBm(valid), 20), kInvalid},
        // (d) the info header: size field, size, rest
        {"cut_at_14", Cut(valid, 14), kShort},
        {"cut_inside_size_field", Cut(valid, 17), kShort},
        {"header_size_0", Patched32(valid, 14, 0), kInvalid},
        {"header_size_11", With(headerSize(11)), kInvalid},
        {"header_size_13", With(headerSize(13)), kInvalid},
        {"header_size_16", With(headerSize(16)), kInvalid},
        {"header_size_39", With(headerSize(39)), kInvalid},
        {"header_size_16_and_cut", Cut(With(headerSize(16)), 20), kInvalid},
        {"header_size_41", With(headerSize(41)), Loaded(2, 2)},
        {"header_size_64", With(headerSize(64)), Loaded(2, 2)},
        {"header_size_1000", With(headerSize(1000)), Loaded(2, 2)},
        {"header_size_huge", Patched32(valid, 14, 0xFFFFFFFF), kShort},
        {"info_header_cut", Cut(valid, 40), kShort},
        {"info_header_cut_at_53", Cut(valid, 53), kShort},
        {"v5_header_cut", Cut(With([](BmpFields& f) { f.header = HeaderKind::V5; }), 120), kShort},
        {"core_header_cut", Cut(WriteBmp(core), 25), kShort},
        {"header_cut_with_bad_planes", Cut(With([](BmpFields& f) { f.planes = 0; }), 40), kShort},
        {"header_cut_with_zero_width", Cut(With([](BmpFields& f) { f.width = 0; }), 53), kShort},
        // (e) planes
        {"planes_0", With([](BmpFields& f) { f.planes = 0; }), kInvalid},
        {"planes_2", With([](BmpFields& f) { f.planes = 2; }), kInvalid},
        {"core_planes_2", WriteBmp([&] { BmpFields f = core; f.planes = 2; return f; }()), kInvalid},
        // (f) size, bit count and compression
        {"width_0", With([](BmpFields& f) { f.width = 0; }), kInvalid},
        {"width_negative", With([](BmpFields& f) { f.width = -2; }), kInvalid},
        {"width_int_min", With([](BmpFields& f) { f.width = INT32_MIN; }), kInvalid},
        {"height_0", With([](BmpFields& f) { f.height = 0; }), kInvalid},
        {"height_int_min", With([](BmpFields& f) { f.height = INT32_MIN; }), kInvalid},
        {"core_width_0", WriteBmp([&] { BmpFields f = core; f.width = 0; return f; }()), kInvalid},
        {"core_height_0", WriteBmp([&] { BmpFields f = core; f.height = 0; return f; }()),
         kInvalid},
        {"bit_count_0", With([](BmpFields& f) { f.bitCount = 0; }), kInvalid},
        {"bit_count_3", With([](BmpFields& f) { f.bitCount = 3; }), kInvalid},
        {"bit_count_48", With([](BmpFields& f) { f.bitCount = 48; }), kInvalid},
        {"bit_count_64", With([](BmpFields& f) { f.bitCount = 64; }), kInvalid},
        {"core_bit_count_5", WriteBmp([&] { BmpFields f = core; f.bitCount = 5; return f; }()),
         kInvalid},
        {"compression_jpeg", With([](BmpFields& f) { f.compression = 4; }), kInvalid},
        {"compression_png", With([](BmpFields& f) { f.compression = 5; }), kInvalid},
        {"compression_7", With([](BmpFields& f) { f.compression = 7; }), kInvalid},
        {"compression_huge", With([](BmpFields& f) { f.compression = 0xFFFFFFFF; }), kInvalid},
        {"rle8_with_4_bits",
         With([](BmpFields& f) { f.compression = bmptest::kRle8, f.bitCount = 4; }), kInvalid},
        {"rle4_with_8_bits", With([](BmpFields& f) { f.compression = bmptest::kRle4; }),
         kInvalid},
        {"rle8_with_24_bits",
         With([](BmpFields& f) { f.compression = bmptest::kRle8, f.bitCount = 24; }), kInvalid},
        {"bitfields_with_8_bits", With([](BmpFields& f) { f.compression = bmptest::kBitFields; }),
         kInvalid},
        {"bitfields_with_24_bits",
         With([](BmpFields& f) { f.compression = bmptest::kBitFields, f.bitCount = 24; }),
         kInvalid},
        {"alphabitfields_with_1_bit",
         With([](BmpFields& f) { f.compression = bmptest::kAlphaBitFields, f.bitCount = 1; }),
         kInvalid},
        {"rle8_top_down",
         With([](BmpFields& f) { f.compression = bmptest::kRle8, f.height = -2; }), kInvalid},
        {"rle4_top_down",
         With([](BmpFields& f) { f.compression = bmptest::kRle4, f.bitCount = 4, f.height = -2; }),
         kInvalid},
        // (g) more than 2^28 pixels, refused from a 60-byte file
        {"claims_65536_by_65536", Claims(65536, 65536), kTooLarge},
        {"claims_65536_by_65536_top_down", Claims(65536, -65536), kTooLarge},
        {"claims_int_max_squared", Claims(INT32_MAX, INT32_MAX), kTooLarge},
        {"claims_one_column_too_many_rows", Claims(1, (1 << 28) + 1), kTooLarge},
        {"claims_one_pixel_too_many", Claims(16385, 16384), kTooLarge},
        {"claims_exactly_2_28", Claims(16384, 16384), Loaded(16384, 16384)},
        {"claims_exactly_2_28_in_one_row", Claims(1 << 28, 1), Loaded(1 << 28, 1)},
        {"claims_exactly_2_28_top_down", Claims(1, -(1 << 28)), Loaded(1, 1 << 28)},
        {"core_claims_65535_squared",
         WriteBmp([&] { BmpFields f = core; f.width = f.height = 65535; return f; }()),
         kTooLarge},
        // (h) masks
        {"masks_cut", Cut(WriteBmp(masks16), 62), kShort},
        {"alpha_mask_cut",
         Cut(With(bitfields(bmptest::kAlphaBitFields, {0xF800, 0x07E0, 0x001F, 0})), 68), kShort},
        {"masks_red_not_contiguous", With(bitfields(bmptest::kBitFields, {0xF00F, 0x07E0, 0x1F})),
         kInvalid},
        {"masks_green_not_contiguous",
         With(bitfields(bmptest::kBitFields, {0xF800, 0x0520, 0x1F})), kInvalid},
        {"masks_blue_not_contiguous",
         With(bitfields(bmptest::kBitFields, {0xF800, 0x07E0, 0x15})), kInvalid},
        {"masks_red_green_overlap", With(bitfields(bmptest::kBitFields, {0xFC00, 0x07E0, 0x1F})),
         kInvalid},
        {"masks_green_blue_overlap", With(bitfields(bmptest::kBitFields, {0xF800, 0x07F0, 0x1F})),
         kInvalid},
        {"masks_red_blue_same", With(bitfields(bmptest::kBitFields, {0x1F, 0x07E0, 0x1F})),
         kInvalid},
        {"masks_in_v5_not_contiguous",
         WriteBmp([&] {
             // With a V5 header the masks are fields of the header itself and not a block behind
             // it. The gap in 0x0101, with bits 0 and 8 set, must be refused there too.
             BmpFields f = masks16;
             f.header = HeaderKind::V5;
             f.masks = {0xF800, 0x07E0, 0x0101};
             return f;
         }()),
         kInvalid},
        {"masks_all_zero", With(bitfields(bmptest::kBitFields, {0, 0, 0})), Loaded(2, 2)},
        {"alpha_mask_ignored_when_odd",
         With(bitfields(bmptest::kAlphaBitFields, {0xF800, 0x07E0, 0x001F, 0x8421})),
         Loaded(2, 2)},
        // (i) colour table
        {"table_cut", Cut(valid, 58), kShort},
        {"core_table_cut", Cut(WriteBmp(core), 26 + 3 * 256 - 1), kShort},
        {"table_of_256_cut", Cut(With([](BmpFields& f) { f.clrUsed = 0; }), 54 + 255 * 4), kShort},
        {"masks_invalid_before_pixels", Cut(With(bitfields(bmptest::kBitFields, {3, 6, 0})), 66),
         kInvalid},
        // the order between them
        {"bad_planes_and_too_large",
         [] { BmpFields f; f.width = f.height = 65536; f.planes = 3; return WriteBmp(f); }(),
         kInvalid},
        {"bad_bit_count_and_too_large", Claims(65536, 65536, 7), kInvalid},
        {"too_large_and_masks_cut",
         Cut(WriteBmp([&] { BmpFields f = masks16; f.width = f.height = 65536; return f; }()),
             58),
         kTooLarge},
        {"too_large_and_table_cut", Cut(Claims(65536, 65536, 8), 60), kTooLarge},
        // no pixel data is no failure
        {"no_pixel_data", Cut(valid, 62), Loaded(2, 2)},
        {"pixel_offset_past_end", Patched32(valid, 10, 0xFFFFFFFF), Loaded(2, 2)},
    };
    return rows;
}

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, GivesItsSizeOrItsFailure) {
    // One string comparison covers type, code, message and size together, so a file that fails for
    // another reason than intended is noticed whenever its text differs.
    EXPECT_EQ(OutcomeOfBytes(GetParam().file), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Headers, OutcomeTest, ::testing::ValuesIn(OutcomeCases()),
                         [](const auto& row) { return row.param.name; });

TEST(SizeLimit, RefusesFromTheHeaderAlone) {
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic and would then look like an
    // acceptable size. The product has to be formed in a wider type or compared by division.
    const Bytes file = Claims(65536, 65536);
    ASSERT_EQ(file.size(), 60u);
    try {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        // Reaching this point means that nothing was thrown. An exception of another type is not
        // caught here and fails the test as well.
        FAIL() << "loaded a picture of 2^32 pixels";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Code(), 8);
    }
}

// ---------------------------------------------------------------------------
// Colour-table size: clrUsed when 1 .. 2^bits, else 2^bits; always 2^bits for
// the core header. The table is written with exactly the expected number of
// entries and bfOffBits points at its start, so the pixels are found only if
// the table has the right size; values past it are black.

struct TableSizeCase {
    std::string name;
    HeaderKind header;
    int bits;
    // The count as written in the header, which may be larger than the bit count allows. The core
    // cases carry 0, as that header has no field for it.
    std::uint32_t clrUsed;
    // How many entries the reader is expected to take, and at the same time how many are written.
    // If it took more, pixel bytes would be read as colours; if fewer, colours would be read as
    // pixels.
    std::size_t entries;
};

void PrintTo(const TableSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class TableSizeTest : public ::testing::TestWithParam<TableSizeCase> {};

TEST_P(TableSizeTest, ReadsThatManyEntriesAndGivesBlackPastThem) {
    const TableSizeCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.entries * 131 + c.clrUsed));
    const int width = 1 << c.bits;  // every pixel value once
    BmpFields f;
    f.header = c.header;
    f.width = width;
    f.height = 2;
    f.bitCount = static_cast<std::uint16_t>(c.bits);
    f.clrUsed = c.clrUsed;
    f.table = RandomColours(random, c.entries);
    // Offset 0 lies before the end of the table, so it cannot be used as given and the reader has
    // to find the pixels from the table size alone. That is what makes a wrong entry count visible
    // in the colours.
    f.pixelOffset = 0;
    std::vector<std::uint32_t> values;
    std::vector<Colour> want;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) {
            // The second row runs backwards, so for 2 bits the rows are 0 1 2 3 and 3 2 1 0.
            // Swapped rows or a shifted start then differ from what is expected.
            const std::uint32_t value = static_cast<std::uint32_t>(y == 0 ? x : width - 1 - x);
            values.push_back(value);
            // For 2 bits with 3 entries, value 3 has no colour and must be black, while 0 to 2
            // come from the table.
            want.push_back(value < c.entries ? f.table[value] : 0);
        }
    }
    f.pixels = PackRows(values, width, 2, c.bits);
    TBitmap bitmap;
    bitmap.LoadFromBytes(WriteBmp(f));
    EXPECT_EQ(LoadedColours(bitmap), want);
}

// The bounds are tried around 2^bits: for 4 bits, 16 is taken as it is, 17 and the largest 32-bit
// count both fall back to 16. A count of 0 also means the full table, so 8 bits give 256 entries.
INSTANTIATE_TEST_SUITE_P(ColourTable, TableSizeTest,
                         ::testing::ValuesIn(std::vector<TableSizeCase>{
                             {"bits1_clrused0", HeaderKind::Info, 1, 0, 2},
                             {"bits1_clrused1", HeaderKind::Info, 1, 1, 1},
                             {"bits1_clrused2", HeaderKind::Info, 1, 2, 2},
                             {"bits1_clrused3_too_large", HeaderKind::Info, 1, 3, 2},
                             {"bits2_clrused3", HeaderKind::Info, 2, 3, 3},
                             {"bits2_clrused5_too_large", HeaderKind::Info, 2, 5, 4},
                             {"bits4_clrused0", HeaderKind::Info, 4, 0, 16},
                             {"bits4_clrused7", HeaderKind::Info, 4, 7, 7},
                             {"bits4_clrused16", HeaderKind::V5, 4, 16, 16},
                             {"bits4_clrused17_too_large", HeaderKind::Info, 4, 17, 16},
                             {"bits4_clrused_max_too_large", HeaderKind::V4, 4, 0xFFFFFFFF, 16},
                             {"bits8_clrused0", HeaderKind::Info, 8, 0, 256},
                             {"bits8_clrused1", HeaderKind::Info, 8, 1, 1},
                             {"bits8_clrused100", HeaderKind::Info, 8, 100, 100},
                             {"bits8_clrused257_too_large", HeaderKind::Info, 8, 257, 256},
                             {"bits8_clrused1000_too_large", HeaderKind::Info, 8, 1000, 256},
                             {"core_bits1", HeaderKind::Core, 1, 0, 2},
                             {"core_bits4", HeaderKind::Core, 4, 0, 16},
                             {"core_bits8", HeaderKind::Core, 8, 0, 256},
                         }),
                         [](const auto& row) { return row.param.name; });

TEST(ColourTable, ReducedValuesPastTheTableAreBlack) {
    // 8-bit, table of 2 entries; values 2 and 200 have no entry.
    BmpFields f = Valid8();
    // Both colours are in the system palette, so reduction leaves them as they are. The count of 2
    // from Valid8 still fits the new table.
    f.table = {0xFFFFFF, 0x0000FF};
    f.pixels = PackRows(std::vector<std::uint32_t>{0, 1, 2, 200}, 2, 2, 8);
    TBitmap bitmap;
    bitmap.LoadFromBytes(WriteBmp(f));
    bitmap.SetPixelFormat(pf4bit);
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0xFFFFFF, 0x0000FF, 0, 0}));
}

// ---------------------------------------------------------------------------
// Where the pixel data starts: bfOffBits when it is at or past the end of the
// table (of the header and masks for direct pictures), else right after it

struct OffsetCase {
    std::string name;
    // It is applied to both pictures of the test after their table is set and before the pixels
    // are packed, so it may call PixelStart or look at the bit count.
    std::function<void(BmpFields&)> change;
    // Written over bfOffBits afterwards, for offsets the writer cannot pad
    // up to; the pixels then sit right after the table.
    std::optional<std::uint32_t> patchedOffset;
    bool noData = false;  // the offset points past the end of the file
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << c.name;
}

class PixelOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(PixelOffsetTest, FindsThePixels) {
    const OffsetCase& c = GetParam();
    std::mt19937 random(7);
    // Two pictures of 3 x 2: one with a 4-entry table, one of 16-bit pixels.
    for (const int bits : {8, 16}) {
        BmpFields f;
        f.width = 3;
        f.height = 2;
        f.bitCount = static_cast<std::uint16_t>(bits);
        if (bits == 8) {
            // The values used below go up to 3, so each has an entry in this table.
            f.table = RandomColours(random, 4);
            f.clrUsed = 4;
        }
        std::vector<std::uint32_t> values = {1, 2, 3, 3, 2, 1};
        if (bits == 16) {
            // These include full channels, which are easy to check by hand: 0x7C1F has red and
            // blue at 31 and green at 0, and 0x03E0 has only green.
            values = {0x7FFF, 0x1234, 0x4321, 0x0ABC, 0x7C1F, 0x03E0};
        }
        // This has to come after the table is filled in, because cases that compute an offset from
        // PixelStart need the final table and header.
        c.change(f);
        f.pixels = PackRows(values, 3, 2, bits);
        std::vector<Colour> want;
        for (const std::uint32_t value : values) {
            if (bits == 8) {
                // When the offset lies past the end of the file each pixel has value 0. That is
                // entry 0 for the picture with a table, and black for the 16-bit one.
                want.push_back(f.table[c.noData ? 0 : value]);
            } else {
                want.push_back(c.noData ? 0 : FromMasks(value, 0x7C00, 0x03E0, 0x001F));
            }
        }
        Bytes file = WriteBmp(f);
        if (c.patchedOffset) {
            // Offset 10 is where the file header keeps bfOffBits. Only that field changes; the
            // pixel bytes stay where they were written.
            file = Patched32(file, 10, *c.patchedOffset);
        }
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        EXPECT_EQ(LoadedColours(bitmap), want) << bits << " bits";
    }
}

// For the 8-bit picture the table ends at 54 + 4 * 4 = 70. An offset of 69 is therefore ignored in
// favour of 70, while 79 is taken as it is and the 9 bytes between are skipped. The 16-bit picture
// has no table, so for it the same rule applies at 54.
INSTANTIATE_TEST_SUITE_P(
    PixelOffset, PixelOffsetTest,
    ::testing::ValuesIn(std::vector<OffsetCase>{
        {"right_after_table", [](BmpFields&) {}, {}},
        {"zero", [](BmpFields& f) { f.pixelOffset = 0; }, {}},
        {"inside_file_header", [](BmpFields& f) { f.pixelOffset = 10; }, {}},
        {"inside_info_header", [](BmpFields& f) { f.pixelOffset = 30; }, {}},
        {"inside_table", [](BmpFields& f) { f.pixelOffset = 58; }, {}},
        {"one_before_table_end",
         [](BmpFields& f) { f.pixelOffset = bmptest::PixelStart(f) - 1; },
         {}},
        {"gap_after_table", [](BmpFields& f) { f.pixelOffset = bmptest::PixelStart(f) + 9; }, {}},
        {"direct_table_skipped",
         [](BmpFields& f) {
             // Only the 16-bit picture is changed. Its three entries put 12 bytes between the
             // header and the pixels, and they are not needed for the colours, so the reader has
             // to pass over them by means of the offset.
             if (f.bitCount == 16) {
                 f.clrUsed = 3;
                 f.table = {0x010203, 0x040506, 0x070809};
             }
         },
         {}},
        {"v5_header_zero",
         [](BmpFields& f) {
             // The longer header moves the fallback position: 14 + 124 = 138 for the 16-bit
             // picture, and 138 + 16 = 154 for the one with four table entries.
             f.header = HeaderKind::V5;
             f.pixelOffset = 0;
         },
         {}},
        {"past_end_of_file", [](BmpFields&) {}, 0x7FFFFFFF, true},
        {"largest", [](BmpFields&) {}, 0xFFFFFFFF, true},
    }),
    [](const auto& row) { return row.param.name; });

TEST(PixelOffset, BitFieldsDataStartsAfterTheMasks) {
    BmpFields f;
    f.width = 2;
    f.height = 1;
    f.bitCount = 16;
    f.compression = bmptest::kAlphaBitFields;
    f.masks = {0x000F, 0x00F0, 0x0F00, 0xF000};
    f.pixelOffset = 60;  // inside the masks
    f.pixels = PackRows(std::vector<std::uint32_t>{0x0F00, 0xF0F0}, 2, 1, 16);
    TBitmap bitmap;
    bitmap.LoadFromBytes(WriteBmp(f));
    // The four masks end at 54 + 16 = 70, and the pixels must be found there. In 0x0F00 only the
    // blue mask is filled, giving 0xFF0000. In 0xF0F0 green is full, and the top digit belongs to
    // alpha and is ignored.
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0xFF0000, 0x00FF00}));
}

// ---------------------------------------------------------------------------
// Pixel data cut short: the missing pixels have value 0, so in a bottom-up
// file the top rows go first

struct CutCase {
    std::string name;
    int bits;
    bool topDown;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

class CutPixelsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutPixelsTest, MissingPixelsHaveValueZeroAtEveryCut) {
    const CutCase& c = GetParam();
    std::mt19937 random(static_cast<std::uint32_t>(c.bits * 10 + c.topDown));
    constexpr int width = 5;
    constexpr int height = 4;
    BmpFields f;
    f.width = width;
    f.height = c.topDown ? -height : height;
    f.bitCount = static_cast<std::uint16_t>(c.bits);
    if (c.bits <= 8) {
        // The table is complete, so a colour of 0 can never come from a missing entry here: absent
        // pixels show entry 0.
        f.table = RandomColours(random, std::size_t{1} << c.bits);
    }
    std::vector<std::uint32_t> values(width * height);
    for (auto& value : values) {
        // Never 0, so that a value read where there is no data shows.
        do {
            // The full mask is spelled out for 32 bits because 1u << 32 is undefined. With 1 bit
            // the loop leaves nothing but the value 1.
            value = random() & (c.bits == 32 ? 0xFFFFFFFF : (1u << c.bits) - 1);
        } while (value == 0);
    }
    f.pixels = PackRows(values, width, height, c.bits, c.topDown);
    const Bytes full = WriteBmp(f);
    const std::size_t start = bmptest::PixelStart(f);
    // The rows are padded to equal length, so the division is exact. For 24 bits, 5 pixels take 15
    // bytes and the stride is 16.
    const std::size_t stride = f.pixels.size() / height;
    const auto colourOf = [&](std::uint32_t value) {
        if (c.bits <= 8) {
            return f.table[value];
        }
        if (c.bits == 16) {
            return FromMasks(value, 0x7C00, 0x03E0, 0x001F);
        }
        return FromMasks(value, 0xFF0000, 0x00FF00, 0x0000FF);
    };
    // Both ends are included: no pixel data at all, and the complete picture. Cuts inside a pixel,
    // between pixels and within the row padding are all covered on the way.
    for (std::size_t have = 0; have <= f.pixels.size(); ++have) {
        std::vector<Colour> want;
        for (int y = 0; y < height; ++y) {
            // The first row shown is the last one stored in a bottom-up file: with height 4, y = 0
            // is stored row 3. That is why a cut takes the top rows first.
            const std::size_t stored = static_cast<std::size_t>(c.topDown ? y : height - 1 - y);
            for (int x = 0; x < width; ++x) {
                // The pixel is there when the data holds its last byte.
                const std::size_t end =
                    stored * stride + (static_cast<std::size_t>(x + 1) * c.bits + 7) / 8;
                // Rounding up gives the number of bytes needed for the pixel. In a 24-bit row,
                // pixel x = 1 of the first stored row needs 2 * 24 / 8 = 6 bytes, so with 5 it
                // counts as missing. Padding is not required: the last pixel of the row is
                // complete at byte 15 of 16.
                want.push_back(colourOf(end <= have ? values[y * width + x] : 0));
            }
        }
        TBitmap bitmap;
        bitmap.LoadFromBytes(Cut(full, start + have));
        EXPECT_EQ(LoadedColours(bitmap), want) << have << " bytes of pixel data";
        std::vector<Colour> reduced;
        for (const Colour colour : want) {
            reduced.push_back(c.bits == 4 ? colour : Reduced(colour));
        }
        // The same bitmap is reduced after its colours were read, so the zeros standing in for
        // absent pixels must survive the reduction too.
        bitmap.SetPixelFormat(pf4bit);
        EXPECT_EQ(LoadedColours(bitmap), reduced) << have << " bytes of pixel data";
    }
}

INSTANTIATE_TEST_SUITE_P(CutShort, CutPixelsTest,
                         ::testing::ValuesIn(std::vector<CutCase>{
                             {"bits1_bottom_up", 1, false},
                             {"bits4_bottom_up", 4, false},
                             {"bits8_bottom_up", 8, false},
                             {"bits8_top_down", 8, true},
                             {"bits16_bottom_up", 16, false},
                             {"bits24_bottom_up", 24, false},
                             {"bits24_top_down", 24, true},
                             {"bits32_bottom_up", 32, false},
                         }),
                         [](const auto& row) { return row.param.name; });

TEST(CutShort, RleCutAnywhereKeepsWhatWasDecodedAndZerosTheRest) {
    for (const Variant& v : RleVariants()) {
        // The cuts start where the pixel data starts, so header and table stay complete and
        // loading must not throw. The last round uses the whole file.
        for (std::size_t size = v.pixelStart; size <= v.file.size(); ++size) {
            TBitmap bitmap;
            bitmap.LoadFromBytes(Cut(v.file, size));
            const std::vector<Colour> got = LoadedColours(bitmap);
            ASSERT_EQ(got.size(), v.expected.size());
            // Comparing with the final picture is valid because the position in these streams only
            // moves forward: no pixel is written twice, so a shorter stream cannot leave an
            // intermediate colour behind.
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Each pixel is what the whole stream gives it, or entry 0.
                EXPECT_TRUE(got[i] == v.expected[i] || got[i] == kRleEntry0)
                    << v.name << " cut at " << size << ", pixel " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The bitmap's own behaviour around loading and reduction

TEST(Bitmap, EmptyFileGivesAnEmptyPictureAndFrame) {
    TBitmap bitmap;
    bitmap.LoadFromBytes({});
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // Reducing a picture without pixels has to be accepted, as frames may be empty files. The read
    // after it is outside the picture and gives black.
    bitmap.SetPixelFormat(pf4bit);
    EXPECT_EQ(bitmap.Pixels(0, 0), 0u);
    const FrameImage frame = bitmap.TakeFrame();
    EXPECT_EQ(frame.Width(), 0);
    EXPECT_EQ(frame.Height(), 0);
    EXPECT_TRUE(frame.Indexes().empty());
}

TEST(Bitmap, TakeFrameHandsOverAndLeavesTheBitmapEmpty) {
    const std::vector<Colour> colours = {0xFFFFFF, 0x000080, 0x123456, 0x00FF00};
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 2, colours));
    bitmap.SetPixelFormat(pf4bit);
    const FrameImage frame = bitmap.TakeFrame();
    ASSERT_EQ(frame.Width(), 2);
    ASSERT_EQ(frame.Height(), 2);
    // 0x000080 is itself a palette colour and comes back unchanged, while 0x123456 has to be
    // mapped. The two positions also tell x from y.
    EXPECT_EQ(frame.Pixels(1, 0), 0x000080u);
    EXPECT_EQ(frame.Pixels(0, 1), Reduced(0x123456));
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    // Taking a second time gives another empty frame and does not throw.
    EXPECT_EQ(bitmap.TakeFrame().Width(), 0);
}

TEST(Bitmap, TakeFrameReducesWhenNotYetReduced) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0x102030}));
    // No pixel format is set before this call, so the reduction has to take place inside
    // TakeFrame.
    const FrameImage frame = bitmap.TakeFrame();
    ASSERT_EQ(frame.Width(), 1);
    EXPECT_EQ(frame.Pixels(0, 0), Reduced(0x102030));
}

TEST(Bitmap, DeviceFormatAfterReductionChangesNothing) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 1, std::vector<Colour>{0x123456, 0xFEDCBA}));
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    bitmap.SetPixelFormat(pf4bit);
    const std::vector<Colour> reduced = LoadedColours(bitmap);
    // Reduction goes one way. The request for the device format is ignored, and both the format
    // and the colours stay as they were reduced.
    bitmap.SetPixelFormat(pfDevice);
    EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
    EXPECT_EQ(LoadedColours(bitmap), reduced);
    EXPECT_EQ(reduced, (std::vector<Colour>{Reduced(0x123456), Reduced(0xFEDCBA)}));
}

TEST(Bitmap, PixelsOutsideThePictureAreBlack) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0xFFFFFF}));
    EXPECT_EQ(bitmap.Pixels(0, 0), 0xFFFFFFu);
    EXPECT_EQ(bitmap.Pixels(1, 0), 0u);
    // A negative coordinate is covered too, as it would turn into a huge index if it were
    // converted to unsigned and used without a range check.
    EXPECT_EQ(bitmap.Pixels(0, -1), 0u);
}

TEST(Bitmap, FailedLoadKeepsThePreviousPicture) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0xFFFFFF}));
    // One byte is less than the file header, so the load fails. The old picture must remain whole,
    // which means a load may replace the bitmap's state only once nothing can fail any more.
    EXPECT_THROW(bitmap.LoadFromBytes(Bytes{'B'}), EReadError);
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Pixels(0, 0), 0xFFFFFFu);
}

TEST(Bitmap, LoadingAgainStartsOverUnreduced) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bmptest::Bmp24(1, 1, std::vector<Colour>{0x123456}));
    bitmap.SetPixelFormat(pf4bit);
    // The new picture has another width, so both the size and the reduced state of the first one
    // would show if anything of it were kept.
    bitmap.LoadFromBytes(bmptest::Bmp24(2, 1, std::vector<Colour>{0x654321, 0x111111}));
    EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0x654321, 0x111111}));
}

// ---------------------------------------------------------------------------
// Frame files on disk

class TempDir {
  public:
    // mkdtemp replaces the six X characters in place, so it needs a writable string ending in
    // them. If it fails, the constructor throws and the destructor does not run, so nothing is
    // removed.
    TempDir() {
        std::string pattern = ::testing::TempDir() + "framerun_bmp_XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    // Permissions are restored first, since tests may have taken them away and the directory must
    // be readable to be listed. Errors go into the ignored code, so a failed step does not throw
    // out of the destructor and the removal is still attempted.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
            // nofollow keeps the change on the entry itself. Some tests leave symbolic links here,
            // and following one would change the mode of its target.
            std::filesystem::permissions(
                entry.path(), std::filesystem::perms::owner_all,
                std::filesystem::perm_options::replace | std::filesystem::perm_options::nofollow,
                ignored);
        }
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would own the same directory, and the first of the two to be destroyed would delete
    // it under the other.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The stream closes when the function returns, so the data has reached the file by the time
    // the caller uses the path. An existing file of that name is replaced, which the test that
    // loads many files in turn relies on.
    std::string Write(const std::string& name, const Bytes& bytes) const {
        const std::string file = Path(name);
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // An empty name gives the directory itself with a trailing separator.
    std::string Path(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string OutcomeOfFile(const std::string& name) {
    return Outcome([&name](TBitmap& b) { b.LoadFromFile(name); });
}

TEST(BmpFile, NonRegularFilesCannotBeOpened) {
    TempDir dir;
    // The FIFO is asserted because the case would otherwise test only a missing file and still
    // pass.
    ASSERT_EQ(::mkfifo(dir.Path("fifo.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path("dir.bmp"));
    std::filesystem::create_symlink(dir.Path("missing.bmp"), dir.Path("dangling.bmp"));
    // The FIFO has no writer: a blocking open would hang here.
    for (const std::string& name :
         {dir.Path("missing.bmp"), dir.Path("dir.bmp"), dir.Path("fifo.bmp"),
          dir.Path("dangling.bmp"), std::string("/dev/null"), std::string("")}) {
        // The message repeats the path as it was passed, so an empty name leaves it ending in a
        // space. The device is refused like the others, although it could be opened.
        EXPECT_EQ(OutcomeOfFile(name), "EFOpenError: Cannot open file " + name);
    }
}

TEST(BmpFile, MessageNamesTheFileAsGiven) {
    TempDir dir;
    const std::filesystem::path old = std::filesystem::current_path();
    // The working directory belongs to the whole process. It is put back before the check and
    // before dir is destroyed, or later tests would run in a directory that no longer exists.
    std::filesystem::current_path(dir.Path(""));
    const std::string outcome = OutcomeOfFile("10000.bmp");
    std::filesystem::current_path(old);
    EXPECT_EQ(outcome, "EFOpenError: Cannot open file 10000.bmp");
}

TEST(BmpFile, UnreadableFileCannotBeOpened) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: mode 000 does not stop reading";
    }
    TempDir dir;
    const std::string file = dir.Write("locked.bmp", WriteBmp(Valid8()));
    // The mode is taken away after writing, and TempDir gives it back before it cleans up.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    EXPECT_EQ(OutcomeOfFile(file), "EFOpenError: Cannot open file " + file);
}

TEST(BmpFile, SymlinkToARegularFileIsRead) {
    TempDir dir;
    const Bytes bytes = bmptest::Bmp24(2, 1, std::vector<Colour>{0x123456, 0xABCDEF});
    dir.Write("real.bmp", bytes);
    // The link is judged by what it points to: a link to a regular file is read, while the
    // dangling one in the test above cannot be opened.
    std::filesystem::create_symlink(dir.Path("real.bmp"), dir.Path("link.bmp"));
    TBitmap bitmap;
    bitmap.LoadFromFile(dir.Path("link.bmp"));
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0x123456, 0xABCDEF}));
}

TEST(BmpFile, EmptyFileIsAnEmptyPicture) {
    TempDir dir;
    EXPECT_EQ(OutcomeOfFile(dir.Write("empty.bmp", {})), Loaded(0, 0));
}

// A file must load exactly as its bytes do, however it is cut or broken.
TEST(BmpFile, LoadsAsItsBytesDo) {
    TempDir dir;
    std::vector<Bytes> files;
    // The case lists of the other tests are built again here, so a variant or failure added there
    // is also checked through the file path without further work.
    for (const Variant& v : UncompressedVariants()) {
        files.push_back(v.file);
    }
    for (const Variant& v : RleVariants()) {
        files.push_back(v.file);
    }
    for (const OutcomeCase& c : OutcomeCases()) {
        files.push_back(c.file);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = dir.Write("frame.bmp", files[i]);
        const std::string fromFile = OutcomeOfFile(path);
        ASSERT_EQ(fromFile, OutcomeOfBytes(files[i])) << "file " << i;
        // rfind with position 0 is a test for the beginning of the string. Colours are compared
        // only for loaded pictures, and the limit on the pixels below leaves out those that claim
        // up to 2^28 of them, where only the outcome is compared.
        if (fromFile.rfind("loaded", 0) == 0 && files[i].size() < 100000) {
            TBitmap a;
            TBitmap b;
            a.LoadFromFile(path);
            b.LoadFromBytes(files[i]);
            if (static_cast<std::uint64_t>(a.Width()) * a.Height() < 100000) {
                EXPECT_EQ(LoadedColours(a), LoadedColours(b)) << "file " << i;
            }
        }
    }
}

TEST(BmpFile, ReadAtSkipsAGapAndStopsAtTheRangeEnd) {
    TempDir dir;
    BmpFields f = Valid8();
    f.pixelOffset = 4000;  // a gap the reader skips
    Bytes bytes = WriteBmp(f);
    bytes.resize(bytes.size() + 100000, 0xAB);  // trailing bytes it never needs
    BmpFile file(dir.Write("gap.bmp", bytes));
    // Head gives exactly the bytes asked for when the file has them. The read that follows starts
    // far beyond these 30 bytes, so the gap in between has to be skipped.
    EXPECT_EQ(file.Head(30).size(), 30u);
    Bytes pixels(8);
    // The range is as long as the two padded rows of 4 bytes. Reading must stop there and leave
    // the trailing bytes alone.
    EXPECT_EQ(file.ReadAt(4000, pixels), 8u);
    EXPECT_EQ(pixels, Bytes(bytes.begin() + 4000, bytes.begin() + 4008));
}

TEST(BmpFile, ReadAtStopsAtTheEndOfTheFile) {
    TempDir dir;
    const Bytes bytes = WriteBmp(Valid8());
    BmpFile file(dir.Write("short.bmp", bytes));
    // Asking for more than the file holds is not a failure and gives just what is there, here all
    // 70 bytes.
    EXPECT_EQ(file.Head(1000).size(), bytes.size());
    Bytes rest(bytes.size() + 1000, 0xEE);
    // The range starts inside what Head has already read, so those bytes must be delivered again.
    // From 60 to the end of the 70 bytes, 10 are available, and the count returned has to say so.
    const std::size_t got = file.ReadAt(60, rest);
    // Shrinking to the returned count first makes the comparison check the count and the bytes
    // together; a count too large would bring in the 0xEE filling.
    rest.resize(got);
    EXPECT_EQ(rest, Bytes(bytes.begin() + 60, bytes.end()));
}

// ---------------------------------------------------------------------------
// Mutations: every byte of a few valid files changed, and every cut. Each
// result must load cleanly or fail with one of the core's exceptions, and a
// loaded picture must reduce consistently with its loaded colours.

Bytes MutationFixture(int which) {
    // The number is also the seed, so both mutation tests work on identical files and a reported
    // fixture can be built again.
    std::mt19937 random(static_cast<std::uint32_t>(which));
    // The mask is the largest value wanted and must be one less than a power of two. The generator
    // is shared by reference, so the values depend on the table colours drawn before them.
    const auto values = [&random](std::size_t count, std::uint32_t mask) {
        std::vector<std::uint32_t> v(count);
        for (auto& x : v) {
            x = random() & mask;
        }
        return v;
    };
    BmpFields f;
    f.width = 5;
    f.height = 3;
    switch (which) {
        case 0:  // 1-bit, 40-byte header
            f.bitCount = 1;
            f.table = RandomColours(random, 2);
            f.pixels = PackRows(values(15, 1), 5, 3, 1);
            break;
        case 1:  // 2-bit, core header
            f.header = HeaderKind::Core;
            f.bitCount = 2;
            f.table = RandomColours(random, 4);
            f.pixels = PackRows(values(15, 3), 5, 3, 2);
            break;
        case 2:  // 4-bit own table, top-down
            f.height = -3;
            f.bitCount = 4;
            // The values go up to 15 but the table has six entries, so the fixture also contains
            // pixels without a colour, here in a picture that keeps its own table.
            f.clrUsed = 6;
            f.table = RandomColours(random, 6);
            f.pixels = PackRows(values(15, 15), 5, 3, 4, true);
            break;
        case 3:  // 8-bit, short table
            f.bitCount = 8;
            f.clrUsed = 5;
            f.table = RandomColours(random, 5);
            f.pixels = PackRows(values(15, 7), 5, 3, 8);
            break;
        case 4:  // RLE4
            f.bitCount = 4;
            f.compression = bmptest::kRle4;
            f.clrUsed = 4;
            f.table = RandomColours(random, 4);
            // The run and the absolute block ask for six pixels in a row of five, so the last is
            // clipped. After the line end the delta leads to column 1 of row 2, where two pixels
            // are drawn. Run, block, line end, delta and end marker are thus all open to mutation.
            f.pixels = RleStream(4)
                           .Run(3, 0x12)
                           .Absolute(std::vector<std::uint8_t>{1, 2, 3})
                           .EndOfLine()
                           .Delta(1, 1)
                           .Run(2, 0x33)
                           .EndOfBitmap()
                           .Data();
            break;
        case 5:  // RLE8
            f.bitCount = 8;
            f.compression = bmptest::kRle8;
            f.clrUsed = 4;
            f.table = RandomColours(random, 4);
            // The block of five values needs a padding byte. The run of four ends at column 4, the
            // delta moves straight up to row 2, and of the nine pixels asked for there only one
            // fits.
            f.pixels = RleStream(8)
                           .Absolute(std::vector<std::uint8_t>{1, 2, 3, 0, 1})
                           .EndOfLine()
                           .Run(4, 2)
                           .Delta(0, 1)
                           .Run(9, 3)
                           .EndOfBitmap()
                           .Data();
            break;
        case 6:  // 16-bit bit fields, V5 header
            f.header = HeaderKind::V5;
            f.bitCount = 16;
            f.compression = bmptest::kBitFields;
            f.masks = {0xF800, 0x07E0, 0x001F};
            f.pixels = PackRows(values(15, 0xFFFF), 5, 3, 16);
            break;
        case 7:  // 24-bit, core header
            f.header = HeaderKind::Core;
            // The bit count is not set in this case, so it relies on 24 being the default of
            // BmpFields.
            f.pixels = PackRows(values(15, 0xFFFFFF), 5, 3, 24);
            break;
        case 9:  // 8-bit, V4 header, top-down, a gap before the pixels
            f.header = HeaderKind::V4;
            f.height = -3;
            f.bitCount = 8;
            f.clrUsed = 3;
            f.table = RandomColours(random, 3);
            // The six extra bytes lie between table and pixels, so mutating the offset field can
            // move the start backwards into the gap or the table as well as past the end.
            f.pixelOffset = bmptest::PixelStart(f) + 6;
            f.pixels = PackRows(values(15, 3), 5, 3, 8, true);
            break;
        case 10:  // 16-bit BI_RGB, core header
            f.header = HeaderKind::Core;
            f.bitCount = 16;
            f.pixels = PackRows(values(15, 0xFFFF), 5, 3, 16);
            break;
        case 11:  // 32-bit BI_RGB, V5 header
            f.header = HeaderKind::V5;
            f.bitCount = 32;
            f.pixels = PackRows(values(15, 0xFFFFFFFF), 5, 3, 32);
            break;
        // The numbers 8 and 12 both arrive here and differ only in their pixel values, which come
        // from the seed.
        default:  // 32-bit alpha bit fields, 40-byte header
            f.bitCount = 32;
            f.compression = bmptest::kAlphaBitFields;
            f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
            f.pixels = PackRows(values(15, 0xFFFFFFFF), 5, 3, 32);
            break;
    }
    return WriteBmp(f);
}

// Both mutation loops count up to this number, so a case added above with a higher number is not
// tried until it is raised.
constexpr int kMutationFixtures = 13;

// Loads the bytes twice, reducing one copy at once and the other after its
// colours were read, and checks that the two agree.
void CheckLoadsCleanly(const Bytes& bytes, const std::string& what) {
    TBitmap loaded;
    try {
        // Only the program's own exception type counts as a clean failure. Anything else, such as
        // a standard exception from an oversized allocation, passes through and fails the test.
        loaded.LoadFromBytes(bytes);
    } catch (const Exception&) {
        return;  // a clean failure
    }
    SCOPED_TRACE(what);
    ASSERT_GE(loaded.Width(), 0);
    ASSERT_GE(loaded.Height(), 0);
    // The product is formed in 64 bits, as mutated sizes can be large in both directions.
    const std::uint64_t pixels = std::uint64_t(loaded.Width()) * loaded.Height();
    if (pixels > 4'000'000) {
        return;  // a mutated size: decoding it would only take time
    }
    if (pixels > 100'000) {
        // Reduced, without reading every pixel back.
        loaded.SetPixelFormat(pf4bit);
        // Taking the frame shows that each pixel got an index. The colours are not compared at
        // this size, which would be too slow for the number of mutations.
        const FrameImage frame = loaded.TakeFrame();
        EXPECT_EQ(frame.Indexes().size(), pixels);
        return;
    }
    // The order matters: reading the colours first sends this bitmap through the path from loaded
    // colours, while the second one below is reduced without being read.
    const std::vector<Colour> colours = LoadedColours(loaded);
    loaded.SetPixelFormat(pf4bit);
    const std::vector<Colour> afterReading = LoadedColours(loaded);
    TBitmap direct;
    direct.LoadFromBytes(bytes);
    direct.SetPixelFormat(pf4bit);
    ASSERT_EQ(LoadedColours(direct), afterReading);
    const FrameImage frame = direct.TakeFrame();
    // Whether the picture keeps its own table is asked of the frame and not of the fixture,
    // because a mutated bit count or compression can turn one kind of picture into another.
    const bool ownTable = frame.Table() != SystemPalette16;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        ASSERT_EQ(afterReading[i], ownTable ? colours[i] : Reduced(colours[i])) << "pixel " << i;
    }
}

TEST(Mutation, EveryByteChangedLoadsCleanly) {
    for (int which = 0; which < kMutationFixtures; ++which) {
        const Bytes original = MutationFixture(which);
        // The unchanged file must load. Otherwise the mutations would all end in the early return
        // for failures and the test would pass without checking any picture.
        ASSERT_EQ(OutcomeOfBytes(original).rfind("loaded", 0), 0u) << "fixture " << which;
        for (std::size_t at = 0; at < original.size(); ++at) {
            // Inverted, and set to the values at the edges of sizes and counts.
            const std::uint8_t inverted = static_cast<std::uint8_t>(original[at] ^ 0xFF);
            // Inversion guarantees at least one real change for each byte. A fixed value may equal
            // the original byte, in which case the valid file is simply checked once more.
            for (const std::uint8_t value :
                 {inverted, std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x01},
                  std::uint8_t{0x7F}, std::uint8_t{0x80}}) {
                Bytes mutated = original;
                mutated[at] = value;
                CheckLoadsCleanly(mutated, "fixture " + std::to_string(which) + ", byte " +
                                               std::to_string(at) + " set to " +
                                               std::to_string(value));
                // An ASSERT in CheckLoadsCleanly leaves only that function. Without this check the
                // loop would go on and report thousands of follow-up failures.
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(Mutation, EveryCutLoadsCleanly) {
    for (int which = 0; which < kMutationFixtures; ++which) {
        const Bytes original = MutationFixture(which);
        // Size 0 is included and loads as an empty picture, and the last size is the complete
        // file.
        for (std::size_t size = 0; size <= original.size(); ++size) {
            CheckLoadsCleanly(Cut(original, size), "fixture " + std::to_string(which) +
                                                       ", cut at " + std::to_string(size));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
}  // namespace framerun

namespace framerun {
namespace {

// A few stored pixels in a picture that claims millions: the pixels the data
// never reaches take table entry 0, on the direct path to palette indexes as
// on the path through the colours as loaded.
TEST(BitmapMissingPixels, LargeClaimWithLittleDataFillsWithEntryZero) {
    for (const auto compression : {bmptest::kRgb, bmptest::kRle8}) {
        SCOPED_TRACE(compression);
        bmptest::BmpFields f;
        // This makes 12 million pixels, well below the limit of 2^28, so the picture must load and
        // be filled although three pixels are stored.
        f.width = 4000;
        f.height = 3000;
        f.bitCount = 8;
        // The same picture is tried as plain rows that stop early and as a stream that ends early,
        // since the two are decoded differently but must fill the rest alike.
        f.compression = compression;
        f.table = {0x0000FF, 0x00FF00, 0xFFFFFF};  // red, lime, white
        f.clrUsed = 3;
        if (compression == bmptest::kRgb) {
            f.pixels = {1, 2, 1};  // the start of the bottom row
        } else {
            const std::uint8_t values[] = {1, 2, 1};
            // Three values are an odd number, so the stream holds a padding byte before the end
            // marker.
            f.pixels = bmptest::RleStream(8).Absolute(values).EndOfBitmap().Data();
        }
        const auto bytes = bmptest::WriteBmp(f);

        TBitmap direct;
        direct.LoadFromBytes(bytes);
        direct.SetPixelFormat(pf4bit);
        const FrameImage frame = direct.TakeFrame();
        ASSERT_EQ(frame.Indexes().size(), 12'000'000u);
        // Indexes run from the top row down, so the bottom row starts at 2999 * 4000 = 11,996,000.
        // The stored values 1, 2, 1 become lime, white, lime there.
        const std::size_t bottom = 2999u * 4000u;
        EXPECT_EQ(frame.Indexes()[bottom], 10);  // lime
        EXPECT_EQ(frame.Indexes()[bottom + 1], 15);
        EXPECT_EQ(frame.Indexes()[bottom + 2], 10);
        std::size_t red = 0;
        for (const std::uint8_t index : frame.Indexes()) {
            // Index 12 is red, the colour of entry 0. Counting the whole frame shows that no pixel
            // was left at index 0, which would be black.
            red += index == 12 ? 1 : 0;
        }
        EXPECT_EQ(red, 12'000'000u - 3);

        TBitmap loaded;
        loaded.LoadFromBytes(bytes);
        // Reading one pixel before reducing is what makes this second bitmap take the path through
        // the loaded colours. The corner at (0, 0) is never reached by the data and shows entry 0.
        EXPECT_EQ(loaded.Pixels(0, 0), Colour{0x0000FF});
        EXPECT_EQ(loaded.Pixels(1, 2999), Colour{0xFFFFFF});
        loaded.SetPixelFormat(pf4bit);
        // After the reduction one pixel without data and one with data are read, to show that the
        // fill and the stored values both survive on this path.
        EXPECT_EQ(loaded.Pixels(3999, 0), Colour{0x0000FF});
        EXPECT_EQ(loaded.Pixels(2, 2999), Colour{0x00FF00});
    }
}

}  // namespace
}  // namespace framerun
