/*
 * Builds BMP files in memory together with what loading them must give, and turns a load into text
 * or colours to compare with that. The variant builders make pictures that load: they work out the
 * expected colours themselves, from random pixel values or from a grid of digits. Files at the
 * edge of validity start from one small 8-bit picture, which is changed as fields before writing
 * or cut and patched as bytes afterwards. Expected colours run row by row from the top, the order
 * in which a loaded bitmap is read back.
 */
#include "bmp/bmp_cases.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>

#include "framerun/failures.h"

namespace framerun::bmptest {

using colour::Colour;
using colour::MakeColour;
using colour::NearestPaletteIndex;
using colour::SystemPalette16;

using namespace reference;

namespace {

// A channel widened to 8 bits, worked out in floating point.
std::uint8_t Widen(std::uint32_t raw, std::uint32_t mask) {
    // An absent channel is 0. Without this return the shift would be 32, too wide for a 32-bit
    // value, and the maximum would be 0, a division by zero.
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    // The largest value the channel can hold, so that full intensity becomes 255. Mask 0x7C00 has
    // shift 10 and maximum 31; a raw 0x4000 gives 16, and 16 * 255 / 31 = 131.6 rounds to 132.
    const double max = static_cast<double>(std::uint64_t{mask} >> shift);
    const double value = static_cast<double>((raw & mask) >> shift);
    return static_cast<std::uint8_t>(std::lround(value * 255.0 / max));
}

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

constexpr int kWidth = 7;  // odd, so rows of every bit count need padding
constexpr int kHeight = 3;

// The colours and then the pixel values come from one generator, so swapping those steps changes
// the picture a seed gives. The values and the expected colours are listed in the same order for
// both directions; the sign of the height and the flag given to PackRows are what differ.
Variant TableVariant(HeaderKind kind, int bits, bool topDown, std::uint32_t seed) {
    std::mt19937 random(seed);
    const int width = bits == 1 ? 13 : kWidth;  // more than a byte of 1-bit pixels
    BmpFields f;
    f.header = kind;
    f.width = width;
    f.height = topDown ? -kHeight : kHeight;
    f.bitCount = static_cast<std::uint16_t>(bits);
    // A full table, 2 entries for 1 bit up to 256 for 8 bits, so every value drawn below has a
    // colour.
    f.table = RandomColours(random, std::size_t{1} << bits);
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width * kHeight));
    Variant v;
    for (auto& value : values) {
        value = static_cast<std::uint32_t>(random() % (1u << bits));
        v.expected.push_back(f.table[value]);
    }
    f.pixels = PackRows(values, width, kHeight, bits, topDown);
    v.name = std::to_string(bits) + "bit_" + KindName(kind) + (topDown ? "_topdown" : "_bottomup");
    v.file = WriteBmp(f);
    v.pixelStart = bmptest::PixelStart(f);
    v.width = width;
    // The bitmap's height is positive even when the file stores -3 to say that its rows run from
    // the top down.
    v.height = kHeight;
    v.keepsOwnTable = bits == 4;
    return v;
}

// With any compression other than kRgb, masks must hold at least three entries, red, green and
// blue in that order, since they are read without a check. A fourth, for alpha, goes into the file
// but has no part in the expected colours. The callers pass 0 as headerSize for the usual size of
// the header kind.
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
    // Stored even for kRgb, so a file can carry mask fields that the expected colours take no
    // notice of.
    f.masks = masks;
    // The masks that the colours are worked out with.
    std::uint32_t r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
    if (compression != bmptest::kRgb) {
        r = masks[0];
        g = masks[1];
        b = masks[2];
    } else if (bits == 16) {
        r = 0x7C00, g = 0x03E0, b = 0x001F;
    }
    std::vector<std::uint32_t> values(kWidth * kHeight);
    Variant v;
    for (auto& value : values) {
        value = static_cast<std::uint32_t>(random());  // 32 bits a draw
        // Keeps the bits a pixel has room for, 0xFFFF for 16 and 0xFFFFFF for 24. At 32 bits the
        // whole draw is used, and the shift would be undefined.
        if (bits < 32) {
            value &= (1u << bits) - 1;
        }
        v.expected.push_back(FromMasks(value, r, g, b));
    }
    // Equal neighbours, as frames have, so runs of one colour are covered.
    values[1] = values[0];
    values[2] = values[0];
    // These were worked out before the values were copied, so they have to be copied as well.
    // Packing comes after both, or the file would still hold the old neighbours.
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

// RLE pictures are 6 x 4; grid rows are top to bottom, one hex digit per
// pixel value. The table has 16 entries (fewer when given), entry 0 being
// kRleEntry0.
Variant RleVariant(const std::string& name, int bits, const RleStream& stream,
                   std::vector<std::string> grid, std::size_t tableSize = 16) {
    // The seed comes from the name, so each case has its own colours and renaming it changes them.
    // The hash may differ between standard libraries, which does no harm: the file and the
    // expected colours use the same table.
    std::mt19937 random(static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
    // As wide as the grid's rows, as high as it has rows, top row first.
    BmpFields f;
    // The grid needs at least one row, and all rows must be as long as the first, because the
    // expected list gets one colour for each digit.
    f.width = static_cast<std::int32_t>(grid.front().size());
    f.height = static_cast<std::int32_t>(grid.size());
    f.bitCount = static_cast<std::uint16_t>(bits);
    f.compression = bits == 4 ? bmptest::kRle4 : bmptest::kRle8;
    f.table = RandomColours(random, tableSize);
    // Pixels that the stream never writes are 0 in the grid, so this is the colour they are
    // expected to have. It must be set before the file is written and the grid is looked up.
    f.table[0] = kRleEntry0;
    // States the real number of entries; a count of 0 would mean a full table, 256 entries for 8
    // bits, and the stream would be looked for too far on.
    f.clrUsed = static_cast<std::uint32_t>(tableSize);
    f.pixels = stream.Data();
    Variant v;
    v.name = name;
    v.file = WriteBmp(f);
    v.pixelStart = bmptest::PixelStart(f);
    v.width = f.width;
    v.height = f.height;
    for (const auto& row : grid) {
        for (const char digit : row) {
            // One hex digit names one pixel, so a grid can show the values 0 to 15, also for 8-bit
            // streams. A character that is no hex digit makes stoul throw.
            const std::size_t value = std::stoul(std::string(1, digit), nullptr, 16);
            // A value past the table is expected to be black: with 3 entries, digit 2 takes the
            // last one and digit 9 gives 0.
            v.expected.push_back(value < f.table.size() ? f.table[value] : 0);
        }
    }
    return v;
}

}  // namespace

// Turns a load into one line of text, so that success and each kind of failure can be compared as
// strings. The bitmap is new for each call, so nothing is left over from an earlier load.
// Something thrown that none of the handlers names passes on to the caller.
std::string Outcome(const std::function<void(TBitmap&)>& load) {
    try {
        TBitmap bitmap;
        load(bitmap);
        // Must read exactly as Loaded writes it, since the expected texts of successful loads are
        // made there.
        return "loaded " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EInvalidGraphic& e) {
        return std::string("EInvalidGraphic: ") + e.what();
    } catch (const EOSError& e) {
        return "EOSError " + std::to_string(e.Code()) + ": " + e.what();
    } catch (const EFOpenError& e) {
        // Handlers are tried in the order they are written, so the general one below has to stay
        // last, or it could take failures that have a more exact name.
        return std::string("EFOpenError: ") + e.what();
    } catch (const Exception& e) {
        return std::string("Exception: ") + e.what();
    }
}

std::string OutcomeOfBytes(const Bytes& bytes) {
    return Outcome([&bytes](TBitmap& b) { b.LoadFromBytes(bytes); });
}

std::string OutcomeOfFile(const std::string& name) {
    return Outcome([&name](TBitmap& b) { b.LoadFromFile(name); });
}

std::string Loaded(int width, int height) {
    return "loaded " + std::to_string(width) + "x" + std::to_string(height);
}

// Reads the rows from the top and each from the left, the order of a variant's expected list, so
// the two can be compared element by element. The colour of pixel (x, y) lands at y * width + x.
std::vector<Colour> LoadedColours(const TBitmap& bitmap) {
    std::vector<Colour> colours;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            colours.push_back(bitmap.Pixels(x, y));
        }
    }
    return colours;
}

// Gives the palette's own colour and not its index, so the result can be compared directly with a
// pixel read back.
Colour Reduced(Colour c) {
    return SystemPalette16[NearestPaletteIndex(c)];
}

// Each channel is widened on its own. With 565 masks, raw 0x8410 holds 16 of 31, 32 of 63 and 16
// of 31, which gives 132, 130 and 132.
Colour FromMasks(std::uint32_t raw, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return MakeColour(Widen(raw, r), Widen(raw, g), Widen(raw, b));
}

std::vector<Colour> RandomColours(std::mt19937& random, std::size_t count) {
    std::vector<Colour> colours(count);
    for (auto& c : colours) {
        // Keeps three bytes of colour and leaves the top byte zero. Each entry takes one draw, so
        // the count also decides which draws are left for the pixels that follow.
        c = random() & 0xFFFFFF;
    }
    return colours;
}

// The loops cross header kinds, row directions and pixel formats; the rows after them add single
// cases. The core kind gives 4 + 3 = 7 variants, the other three 11 in each direction, together 7
// + 66 = 73. The loops thus use seeds 1 to 73, clear of the fixed 90 to 96 further down; a longer
// loop must not run into those.
std::vector<Variant> UncompressedVariants() {
    std::vector<Variant> rows;
    std::uint32_t seed = 1;
    for (const HeaderKind kind :
         {HeaderKind::Core, HeaderKind::Info, HeaderKind::V4, HeaderKind::V5}) {
        for (const bool topDown : {false, true}) {
            if (kind == HeaderKind::Core && topDown) {
                continue;  // the core header's height is unsigned
            }
            for (const int bits : {1, 2, 4, 8}) {
                rows.push_back(TableVariant(kind, bits, topDown, seed++));
            }
            const std::string k = KindName(kind);
            // BI_RGB ignores mask fields, even those a V4 or V5 header has.
            const std::vector<std::uint32_t> ignored =
                kind == HeaderKind::V4 || kind == HeaderKind::V5
                    ? std::vector<std::uint32_t>{0x1, 0x2, 0x4}
                    : std::vector<std::uint32_t>{};
            for (const int bits : {16, 24, 32}) {
                rows.push_back(DirectVariant(std::to_string(bits) + "bit_" + k + "_rgb", kind, 0,
                                             bits, bmptest::kRgb, ignored, topDown, seed++));
            }
            // A core header has no compression field, so it cannot ask for masks.
            if (kind == HeaderKind::Core) {
                continue;
            }
            rows.push_back(DirectVariant("16bit_" + k + "_bitfields565", kind, 0, 16,
                                         bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}, topDown,
                                         seed++));
            // The fourth mask is alpha. The expected colours come from the first three, so a
            // loader that mixed alpha into a channel would be noticed.
            rows.push_back(DirectVariant("16bit_" + k + "_alphabitfields4444", kind, 0, 16,
                                         bmptest::kAlphaBitFields, {0x0F00, 0x00F0, 0x000F, 0xF000},
                                         topDown, seed++));
            // Ten bits have to be narrowed to eight with rounding: 512 of 1023 gives 127.6, so
            // 128, where dropping the two low bits would also give 128 but 2 of 1023 gives 0 both
            // ways.
            rows.push_back(DirectVariant("32bit_" + k + "_bitfields101010", kind, 0, 32,
                                         bmptest::kBitFields, {0x3FF00000, 0x000FFC00, 0x000003FF},
                                         topDown, seed++));
            // The channels lie in an unusual order with alpha in the lowest byte: raw 0x11223344
            // is red 0x33, green 0x22 and blue 0x11, and the 0x44 is left out.
            rows.push_back(DirectVariant(
                "32bit_" + k + "_alphabitfields_bgra", kind, 0, 32, bmptest::kAlphaBitFields,
                {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, topDown, seed++));
        }
    }
    // Odd masks: a zero channel, a 1-bit one, channels wider than 8 bits.
    rows.push_back(DirectVariant("16bit_info_masks_1_14_0", HeaderKind::Info, 0, 16,
                                 bmptest::kBitFields, {0x0001, 0x7FFE, 0}, false, 90));
    // Red has 20 bits and blue has none, so red is scaled down from a maximum of 1048575 and blue
    // is 0 in every pixel.
    rows.push_back(DirectVariant("32bit_info_masks_20_12_0", HeaderKind::Info, 0, 32,
                                 bmptest::kBitFields, {0xFFFFF000, 0x00000FFF, 0}, true, 91));
    // One channel takes all 32 bits. Its value times 255 no longer fits 32 bits, but stays below
    // 2^40, which a double holds exactly.
    rows.push_back(DirectVariant("32bit_info_masks_full_red", HeaderKind::Info, 0, 32,
                                 bmptest::kBitFields, {0xFFFFFFFF, 0, 0}, false, 92));
    // Header sizes other than 40, 108 and 124; the masks sit at offset 54.
    rows.push_back(DirectVariant("16bit_info52_bitfields", HeaderKind::Info, 52, 16,
                                 bmptest::kBitFields, {0x7C00, 0x03E0, 0x001F}, false, 93));
    // A header of 56 bytes ends at 14 + 56 = 70, right after four masks of 4 bytes from offset 54;
    // the 52-byte one above ends at 66, after three.
    rows.push_back(DirectVariant("32bit_info56_alphabitfields", HeaderKind::Info, 56, 32,
                                 bmptest::kAlphaBitFields,
                                 {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false, 94));
    rows.push_back(
        DirectVariant("24bit_info64", HeaderKind::Info, 64, 24, bmptest::kRgb, {}, false, 95));
    // This header ends at 14 + 200 = 214, far past the known fields, so what follows it is found
    // by the size field and not by a fixed offset.
    rows.push_back(
        DirectVariant("24bit_info200", HeaderKind::Info, 200, 24, bmptest::kRgb, {}, true, 96));
    return rows;
}

// A stream starts with the bottom row while a grid is written from the top, so the first run of a
// stream shows in the last string of its grid. The cases cover the plain commands, moves and runs
// beyond the picture, and streams that stop in the middle of a command.
std::vector<Variant> RleVariants() {
    using V = std::vector<std::uint8_t>;
    std::vector<Variant> rows;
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
    // An absolute block is filled up to an even number of bytes, so 3 values take 4. A reader that
    // did not skip the filler would take it for the count of the next pair.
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
    // Of the 10 pixels 6 fit and 4 are dropped. They do not spill into the next row, which starts
    // at column 0 after the end of line.
    rows.push_back(RleVariant("rle8_run_past_row_end_clipped", 8,
                              RleStream(8).Run(10, 1).EndOfLine().Run(2, 2).EndOfBitmap(),
                              {"000000", "000000", "220000", "111111"}));
    // Nine values are read though 6 are drawn: the other 3 and the filler byte must still be
    // passed over, or they would be taken for commands. The run of 2 that follows starts beyond
    // the row and draws nothing.
    rows.push_back(RleVariant("rle8_absolute_past_row_end_clipped", 8,
                              RleStream(8)
                                  .Absolute(V{1, 2, 3, 4, 5, 6, 7, 8, 9})
                                  .Run(2, 10)
                                  .EndOfLine()
                                  .Run(3, 11)
                                  .EndOfBitmap(),
                              {"000000", "000000", "bbb000", "123456"}));
    // A full row does not lead to the next one. The run of 3 has no room left and is lost; the end
    // of line is what moves up a row.
    rows.push_back(RleVariant("rle8_no_wrap_without_end_of_line", 8,
                              RleStream(8).Run(6, 1).Run(3, 2).EndOfLine().Run(1, 3).EndOfBitmap(),
                              {"000000", "000000", "300000", "111111"}));
    // The delta counts from the current place: after 2 pixels, (2, 1) leads to column 4 of the
    // second row, where the run fills columns 4 and 5.
    rows.push_back(
        RleVariant("rle8_delta_skips_pixels", 8,
                   RleStream(8).Run(2, 1).Delta(2, 1).Run(2, 2).EndOfLine().Run(1, 3).EndOfBitmap(),
                   {"000000", "300000", "000022", "110000"}));
    rows.push_back(RleVariant("rle8_delta_to_last_row", 8,
                              RleStream(8).Run(1, 1).Delta(1, 3).Run(2, 2).EndOfBitmap(),
                              {"002200", "000000", "000000", "100000"}));
    // Four rows up from row 0 is row 4, outside rows 0 to 3. That ends the picture, so the later
    // runs draw nothing, even after an end of line.
    rows.push_back(RleVariant("rle8_delta_past_last_row_ends", 8,
                              RleStream(8).Run(6, 1).Delta(0, 4).Run(6, 2).EndOfLine().Run(6, 3),
                              {"000000", "000000", "000000", "111111"}));
    // A column beyond the row does not end the picture: the run at column 202 is lost, and the end
    // of line brings the position back to column 0 of the next row.
    rows.push_back(RleVariant("rle8_delta_past_row_end", 8,
                              RleStream(8).Run(2, 1).Delta(200, 0).Run(2, 2).EndOfLine().Run(1, 3),
                              {"000000", "000000", "300000", "110000"}));
    rows.push_back(RleVariant("rle8_end_of_bitmap_early", 8,
                              RleStream(8).Run(3, 1).EndOfBitmap().Run(3, 2),
                              {"000000", "000000", "000000", "111000"}));
    // Three ends of line lead from row 0 to row 3, the top one, where the 2 is drawn. The fourth
    // leaves the picture, so the 3 has nowhere to go.
    rows.push_back(RleVariant(
        "rle8_too_many_end_of_lines", 8,
        RleStream(8).Run(1, 1).EndOfLine().EndOfLine().EndOfLine().Run(1, 2).EndOfLine().Run(1, 3),
        {"200000", "000000", "000000", "100000"}));
    // The last byte is a count with no value after it, so it draws nothing and what came before is
    // kept.
    rows.push_back(RleVariant("rle8_stream_cut_inside_pair", 8,
                              RleStream(8).Run(6, 1).EndOfLine().Run(3, 2).Bytes(V{4}),
                              {"000000", "000000", "222000", "111111"}));
    // The block promises 5 values and holds 2; those 2 are drawn and the load does not fail.
    rows.push_back(RleVariant("rle8_stream_cut_inside_absolute", 8,
                              RleStream(8).Bytes(V{0, 5, 1, 2}),
                              {"000000", "000000", "000000", "120000"}));
    rows.push_back(RleVariant("rle8_stream_cut_inside_delta", 8,
                              RleStream(8).Run(1, 1).Bytes(V{0, 2, 1}),
                              {"000000", "000000", "000000", "100000"}));
    rows.push_back(RleVariant("rle8_values_past_table_black", 8,
                              RleStream(8).Run(3, 2).Run(3, 9).EndOfBitmap(),
                              {"000000", "000000", "000000", "222999"}, 3));
    rows.push_back(
        RleVariant("rle8_empty_stream", 8, RleStream(8), {"000000", "000000", "000000", "000000"}));
    // Rows wide enough for short runs to be written many bytes at a time:
    // what lies past a short run is the picture's only once the next run,
    // an end of line, a delta or the end of the data says what it is.
    rows.push_back(
        RleVariant("rle8_wide_short_runs_then_end_of_line", 8,
                   RleStream(8)
                       .Run(3, 1)
                       .Run(2, 2)
                       .EndOfLine()
                       .Run(1, 3)
                       .Absolute(V{4, 5, 6})
                       .Run(14, 7)
                       .Run(2, 8)
                       .EndOfLine()
                       .Run(20, 9)
                       .EndOfBitmap(),
                   {"99999999999999999999", "34567777777777777788", "11122000000000000000"}));
    // Two pixels and a delta of 3 lead to column 5. The run ends at column 7, and the delta (1, 1)
    // puts the 3 at column 8 one row up. The columns jumped over must keep entry 0, even if a wide
    // write of a short run had touched them.
    rows.push_back(
        RleVariant("rle8_wide_short_run_then_delta", 8,
                   RleStream(8).Run(2, 1).Delta(3, 0).Run(2, 2).Delta(1, 1).Run(1, 3).EndOfBitmap(),
                   {"00000000000000000000", "00000000300000000000", "11000220000000000000"}));
    rows.push_back(RleVariant("rle8_wide_short_run_then_end_of_bitmap", 8,
                              RleStream(8).Run(4, 5).EndOfBitmap().Run(4, 6),
                              {"00000000000000000000", "55550000000000000000"}));
    // 16 + 3 + 1 pixels fill the row of 20 exactly. The data then stops after a short run with no
    // end of bitmap, and the rest of the upper row must still be entry 0.
    rows.push_back(RleVariant("rle8_wide_short_run_then_data_ends", 8,
                              RleStream(8).Run(16, 1).Run(3, 2).Run(1, 3).EndOfLine().Run(2, 4),
                              {"44000000000000000000", "11111111111111112223"}));
    // A run starts with the high nibble whatever column it begins at: 0x78 begins at column 1 and
    // still gives 7, 8. An odd length stops halfway through the pair, so 3 pixels of 0x9A are 9,
    // a, 9.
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
    // Two values share a byte here, so 3 values fill 2 bytes and need no extra one, while 5 values
    // fill 3 bytes and need a fourth. The block of 7 is also one longer than its row.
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
    // Nine values take 5 bytes and a filler. All 6 bytes must be passed over although the row has
    // room for 6 pixels, which 3 bytes hold.
    rows.push_back(RleVariant("rle4_absolute_past_row_end_clipped", 4,
                              RleStream(4)
                                  .Absolute(V{1, 2, 3, 4, 5, 6, 7, 8, 9})
                                  .Run(2, 0xFF)
                                  .EndOfLine()
                                  .Run(3, 0xAB)
                                  .EndOfBitmap(),
                              {"000000", "000000", "aba000", "123456"}));
    rows.push_back(RleVariant("rle4_delta_skips_pixels", 4,
                              RleStream(4).Run(1, 0x10).Delta(3, 2).Run(2, 0x23).EndOfBitmap(),
                              {"000000", "000023", "000000", "100000"}));
    rows.push_back(RleVariant("rle4_delta_past_last_row_ends", 4,
                              RleStream(4).Run(2, 0x11).Delta(1, 9).Run(4, 0x22),
                              {"000000", "000000", "000000", "110000"}));
    // Seven values are promised but two bytes are there, and each gives two pixels: 1, 2, 3, 4.
    rows.push_back(RleVariant("rle4_stream_cut_inside_absolute", 4,
                              RleStream(4).Bytes(V{0, 7, 0x12, 0x34}),
                              {"000000", "000000", "000000", "123400"}));
    return rows;
}

// The outcome cases cut and patch this file at fixed offsets, so its layout must hold: the file
// header ends at 14, the info header at 54 and the two table entries at 62, where the pixels
// begin. A cut at 58 therefore falls after the first entry. Adding an entry or changing the header
// would shift what those cuts hit.
BmpFields Valid8() {
    BmpFields f;
    f.width = 2;
    f.height = 2;
    f.bitCount = 8;
    f.clrUsed = 2;
    f.table = {0x0000FF, 0x00FF00};
    f.pixels = PackRows(std::vector<std::uint32_t>{0, 1, 1, 0}, 2, 2, 8);
    return f;
}

// The change gets a fresh copy, so cases do not affect each other. Nothing is adjusted after it: a
// changed width leaves the pixel bytes of the 2 x 2 picture as they were.
BmpFields Valid(const std::function<void(BmpFields&)>& change) {
    BmpFields f = Valid8();
    change(f);
    return f;
}

Bytes With(const std::function<void(BmpFields&)>& change) {
    return WriteBmp(Valid(change));
}

// The size must not exceed the file's, since resize would then add zero bytes instead of cutting.
// The bytes come in by value, so the caller's file stays whole.
Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// Writes the lowest byte first, the order of BMP fields, and overwrites four bytes in place. The
// position is not checked, so at + 3 must lie inside the file. Working on the finished bytes
// reaches fields such as the header size at 14 and the pixel offset at 10 without WriteBmp having
// a say.
Bytes Patched32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return bytes;
}

// The size is a mere claim: six pixel bytes follow, whatever the width and height say. A loader
// that counted on the data being there, or made room before checking the limit, would show it
// here.
Bytes Claims(std::int32_t width, std::int32_t height, std::uint16_t bits) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitCount = bits;
    f.pixels.assign(6, 0);
    return WriteBmp(f);
}

// Lists files with the exact outcome text of loading them, grouped in the order in which the
// loader is expected to check. Files with two faults pin that order down: 13 bytes with a wrong
// signature are too short, while 20 bytes with a wrong signature are invalid. The limit is met
// from both sides: 16384 * 16384 is 2^28 and loads, 16385 * 16384 is refused.
std::vector<OutcomeCase> OutcomeCases() {
    const Bytes valid = WriteBmp(Valid8());
    // One wrong letter is enough to spoil the signature. The file is taken by value, so the valid
    // one can be used again.
    const auto notBm = [](Bytes b) {
        b[1] = 'A';
        return b;
    };
    const auto headerSize = [](std::uint32_t size) {
        return [size](BmpFields& f) { f.headerSize = size; };
    };
    // Gives a change that makes the picture 16-bit with masks. The table and its count are cleared
    // so that the pixels follow the masks directly, and 8 bytes are two rows of two 16-bit pixels.
    // The masks are captured by copy because the returned change outlives this call's parameters.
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
    // The three masks lie at 54, 58 and 62, so a cut at 62 loses the whole blue one and a cut at
    // 58 loses green too.
    const BmpFields masks16 = Valid(bitfields(bmptest::kBitFields, {0xF800, 0x07E0, 0x001F}));
    // A core header ends at 14 + 12 = 26 and has no count of colours, so a table of 256 entries, 3
    // bytes each, is expected. It would end at 794; the case that cuts it stops one byte before.
    const BmpFields core = Valid([](BmpFields& f) { f.header = HeaderKind::Core; });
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
             BmpFields f = masks16;
             f.header = HeaderKind::V5;
             // Bits 0 and 8 with a gap between them, so blue is not one run of bits. In a V5
             // header the masks are fields of the header itself, and they must be checked there as
             // well.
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

}  // namespace framerun::bmptest
