// Whole pictures as the reference bitmap (tests/reference/tbitmap.h) loads
// them, through the library's readers (bmp/header.h, bmp/row_decoder.h,
// bmp/rle.h): every header kind, bit count, orientation, mask layout and RLE
// escape pixel for pixel, and pixel data cut short at every byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "reference/tbitmap.h"

namespace framerun {

using colour::Colour;

using namespace reference;
namespace {

using namespace bmptest;

class UncompressedRows : public ::testing::TestWithParam<Variant> {};

TEST_P(UncompressedRows, LoadsEveryPixelAsWritten) {
    const Variant& v = GetParam();
    TBitmap bitmap;
    bitmap.LoadFromBytes(v.file);
    ASSERT_EQ(bitmap.Width(), v.width);
    ASSERT_EQ(bitmap.Height(), v.height);
    EXPECT_EQ(LoadedColours(bitmap), v.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, UncompressedRows, ::testing::ValuesIn(UncompressedVariants()),
                         [](const auto& row) { return row.param.name; });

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
        f.table = RandomColours(random, std::size_t{1} << c.bits);
    }
    std::vector<std::uint32_t> values(width * height);
    for (auto& value : values) {
        // Never 0, so that a value read where there is no data shows.
        do {
            value = static_cast<std::uint32_t>(random()) &
                    (c.bits == 32 ? 0xFFFFFFFF : (1u << c.bits) - 1);
        } while (value == 0);
    }
    f.pixels = PackRows(values, width, height, c.bits, c.topDown);
    const Bytes full = WriteBmp(f);
    const std::size_t start = bmptest::PixelStart(f);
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
    for (std::size_t have = 0; have <= f.pixels.size(); ++have) {
        std::vector<Colour> want;
        for (int y = 0; y < height; ++y) {
            const std::size_t stored = static_cast<std::size_t>(c.topDown ? y : height - 1 - y);
            for (int x = 0; x < width; ++x) {
                // The pixel is there when the data holds its last byte.
                const std::size_t end =
                    stored * stride +
                    (static_cast<std::size_t>(x + 1) * static_cast<std::size_t>(c.bits) + 7) / 8;
                want.push_back(
                    colourOf(end <= have ? values[static_cast<std::size_t>(y * width + x)] : 0));
            }
        }
        TBitmap bitmap;
        bitmap.LoadFromBytes(Cut(full, start + have));
        EXPECT_EQ(LoadedColours(bitmap), want) << have << " bytes of pixel data";
        std::vector<Colour> reduced;
        for (const Colour colour : want) {
            reduced.push_back(c.bits == 4 ? colour : Reduced(colour));
        }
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

// ---------------------------------------------------------------------------
// RLE4 and RLE8 pictures: runs clipped at the row's end, deltas, early ends,
// and streams cut anywhere.

class RleData : public ::testing::TestWithParam<Variant> {};

TEST_P(RleData, LoadsEveryPixelAsWritten) {
    const Variant& v = GetParam();
    TBitmap bitmap;
    bitmap.LoadFromBytes(v.file);
    ASSERT_EQ(bitmap.Width(), v.width);
    ASSERT_EQ(bitmap.Height(), v.height);
    EXPECT_EQ(LoadedColours(bitmap), v.expected);
}

INSTANTIATE_TEST_SUITE_P(Variants, RleData, ::testing::ValuesIn(RleVariants()),
                         [](const auto& row) { return row.param.name; });

TEST(CutShort, RleCutAnywhereKeepsWhatWasDecodedAndZerosTheRest) {
    for (const Variant& v : RleVariants()) {
        for (std::size_t size = v.pixelStart; size <= v.file.size(); ++size) {
            TBitmap bitmap;
            bitmap.LoadFromBytes(Cut(v.file, size));
            const std::vector<Colour> got = LoadedColours(bitmap);
            ASSERT_EQ(got.size(), v.expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Each pixel is what the whole stream gives it, or entry 0.
                EXPECT_TRUE(got[i] == v.expected[i] || got[i] == kRleEntry0)
                    << v.name << " cut at " << size << ", pixel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace framerun
