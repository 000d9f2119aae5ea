// Decoding RLE4 and RLE8 pixel data: every escape pixel for pixel, runs
// clipped at the row's end, deltas, early ends, and streams cut anywhere.
#include "conversion/bmp/rle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "bmp/bmp_cases.h"
#include "conversion/bmp/header.h"
#include "framerun/byte_source.h"

namespace framerun {

using colour::Colour;

namespace {

using namespace bmptest;

// The pixel values of every RLE variant, decoded whole, as colours of the
// picture's table; a value past the table is black, as a bitmap shows it.
std::vector<Colour> DecodedColours(const Bytes& file) {
    SpanSource source(file);
    const bmp::BmpInfo info = bmp::ReadBmpInfo(source);
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(info.Pixels()));
    const auto data = std::span(file).subspan(
        std::min<std::size_t>(static_cast<std::size_t>(info.pixelOffset), file.size()));
    bmp::DecodeRleValuesInto(info, data, bmp::IdentityMap(), plane);
    std::vector<Colour> colours;
    for (const std::uint8_t value : plane) {
        colours.push_back(value < info.table.size() ? info.table[value] : Colour{0});
    }
    return colours;
}

TEST(DecodeRleValuesInto, GivesEveryPixelAsWritten) {
    for (const Variant& v : RleVariants()) {
        EXPECT_EQ(DecodedColours(v.file), v.expected) << v.name;
    }
}

TEST(DecodeRleValuesInto, DataCutAnywhereKeepsWhatWasDecodedAndEntry0ForTheRest) {
    for (const Variant& v : RleVariants()) {
        for (std::size_t size = v.pixelStart; size <= v.file.size(); ++size) {
            const std::vector<Colour> got = DecodedColours(Cut(v.file, size));
            ASSERT_EQ(got.size(), v.expected.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_TRUE(got[i] == v.expected[i] || got[i] == kRleEntry0)
                    << v.name << " cut at " << size << ", pixel " << i;
            }
        }
    }
}

}  // namespace
}  // namespace framerun
