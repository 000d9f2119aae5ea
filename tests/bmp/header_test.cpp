// Reading a BMP file's headers, masks and colour table: every failure with
// its message and in the order a reader meets them, the size limit, the
// size of the colour table, and where the pixel data starts.
#include "conversion/bmp/header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "framerun/byte_source.h"
#include "framerun/failures.h"
#include "reference/tbitmap.h"

namespace framerun {

using colour::Colour;

using namespace reference;
namespace {

using namespace bmptest;

// ---------------------------------------------------------------------------
// Outcomes of loading: failures with their messages, in the order a reader
// meets them, and the size limit

class OutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, GivesItsSizeOrItsFailure) {
    EXPECT_EQ(OutcomeOfBytes(GetParam().file), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Headers, OutcomeTest, ::testing::ValuesIn(OutcomeCases()),
                         [](const auto& row) { return row.param.name; });

TEST(SizeLimit, RefusesFromTheHeaderAlone) {
    const Bytes file = Claims(65536, 65536);
    ASSERT_EQ(file.size(), 60u);
    try {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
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
    std::uint32_t clrUsed;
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
    f.pixelOffset = 0;
    std::vector<std::uint32_t> values;
    std::vector<Colour> want;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t value = static_cast<std::uint32_t>(y == 0 ? x : width - 1 - x);
            values.push_back(value);
            want.push_back(value < c.entries ? f.table[value] : 0);
        }
    }
    f.pixels = PackRows(values, width, 2, c.bits);
    TBitmap bitmap;
    bitmap.LoadFromBytes(WriteBmp(f));
    EXPECT_EQ(LoadedColours(bitmap), want);
}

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
            f.table = RandomColours(random, 4);
            f.clrUsed = 4;
        }
        std::vector<std::uint32_t> values = {1, 2, 3, 3, 2, 1};
        if (bits == 16) {
            values = {0x7FFF, 0x1234, 0x4321, 0x0ABC, 0x7C1F, 0x03E0};
        }
        c.change(f);
        f.pixels = PackRows(values, 3, 2, bits);
        std::vector<Colour> want;
        for (const std::uint32_t value : values) {
            if (bits == 8) {
                want.push_back(f.table[c.noData ? 0 : value]);
            } else {
                want.push_back(c.noData ? 0 : FromMasks(value, 0x7C00, 0x03E0, 0x001F));
            }
        }
        Bytes file = WriteBmp(f);
        if (c.patchedOffset) {
            file = Patched32(file, 10, *c.patchedOffset);
        }
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        EXPECT_EQ(LoadedColours(bitmap), want) << bits << " bits";
    }
}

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
             if (f.bitCount == 16) {
                 f.clrUsed = 3;
                 f.table = {0x010203, 0x040506, 0x070809};
             }
         },
         {}},
        {"v5_header_zero",
         [](BmpFields& f) {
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
    EXPECT_EQ(LoadedColours(bitmap), (std::vector<Colour>{0xFF0000, 0x00FF00}));
}

// ---------------------------------------------------------------------------
// The alpha mask: where a header stores one, and the masks that are not one

TEST(AlphaMask, IsReadWhereTheHeaderStoresOne) {
    const struct {
        const char* name;
        HeaderKind header;
        std::uint32_t headerSize;
        std::uint16_t bitCount;
        std::uint32_t compression;
        std::vector<std::uint32_t> masks;  // from offset 54
        std::uint32_t alphaMask;           // what ReadBmpInfo keeps
    } cases[] = {
        {"alphabitfields_info40",
         HeaderKind::Info,
         0,
         32,
         kAlphaBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         0xFF000000},
        {"bitfields_v4",
         HeaderKind::V4,
         0,
         32,
         kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         0xFF000000},
        {"bitfields_v5_low_alpha",
         HeaderKind::V5,
         0,
         32,
         kBitFields,
         {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
         0xFF},
        {"bitfields_info56",
         HeaderKind::Info,
         56,
         32,
         kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         0xFF000000},
        {"bitfields_16bit_v5_1555",
         HeaderKind::V5,
         0,
         16,
         kBitFields,
         {0x7C00, 0x03E0, 0x001F, 0x8000},
         0x8000},
        {"alphabitfields_16bit_4444",
         HeaderKind::Info,
         0,
         16,
         kAlphaBitFields,
         {0x0F00, 0x00F0, 0x000F, 0xF000},
         0xF000},
        // No alpha mask stored: three masks after a 40- or 52-byte header,
        // or BI_RGB, whose mask fields are not read.
        {"bitfields_info40", HeaderKind::Info, 0, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF}, 0},
        {"bitfields_info52",
         HeaderKind::Info,
         52,
         32,
         kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         0},
        {"rgb_v5", HeaderKind::V5, 0, 32, kRgb, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
        // Masks that cannot be an alpha mask are ignored.
        {"zero", HeaderKind::V5, 0, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
        {"not_contiguous",
         HeaderKind::V4,
         0,
         32,
         kBitFields,
         {0xFF0000, 0xFF00, 0xFF, 0x81000000},
         0},
        {"over_green", HeaderKind::V4, 0, 32, kBitFields, {0xFF0000, 0xFF00, 0xFF, 0xFFF000}, 0},
        {"past_16_bits",
         HeaderKind::V5,
         0,
         16,
         kBitFields,
         {0x7C00, 0x03E0, 0x001F, 0xFF000000},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields f;
        f.header = c.header;
        f.headerSize = c.headerSize;
        f.width = 2;
        f.height = 1;
        f.bitCount = c.bitCount;
        f.compression = c.compression;
        f.masks = c.masks;
        f.pixels.assign(8, 0);
        const std::vector<std::uint8_t> file = WriteBmp(f);
        SpanSource source(file);
        const bmp::BmpInfo info = bmp::ReadBmpInfo(source);
        EXPECT_EQ(info.alphaMask, c.alphaMask);
        EXPECT_EQ(info.width, 2);
    }
}

}  // namespace
}  // namespace framerun
