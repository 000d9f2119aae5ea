// Decoding RLE4 and RLE8 pixel data: every escape pixel for pixel, runs
// clipped at the row's end, deltas, early ends, and streams cut anywhere.
#include "conversion/bmp/rle.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "bmp/bmp_cases.h"
#include "reference/tbitmap.h"

namespace framerun {

using colour::Colour;

using namespace reference;
namespace {

using namespace bmptest;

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
