// Every byte of a few valid BMP files changed, and every cut: each result
// must load cleanly or fail with one of the core's exceptions, and a loaded
// picture must reduce consistently with its loaded colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "framerun/failures.h"
#include "framerun/palette.h"
#include "reference/frame_image.h"
#include "reference/tbitmap.h"

namespace framerun {

using colour::Colour;
using colour::SystemPalette16;

using namespace reference;
namespace {

using namespace bmptest;

Bytes MutationFixture(int which) {
    std::mt19937 random(static_cast<std::uint32_t>(which));
    const auto values = [&random](std::size_t count, std::uint32_t mask) {
        std::vector<std::uint32_t> v(count);
        for (auto& x : v) {
            x = static_cast<std::uint32_t>(random()) & mask;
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
            f.pixels = PackRows(values(15, 0xFFFFFF), 5, 3, 24);
            break;
        case 9:  // 8-bit, V4 header, top-down, a gap before the pixels
            f.header = HeaderKind::V4;
            f.height = -3;
            f.bitCount = 8;
            f.clrUsed = 3;
            f.table = RandomColours(random, 3);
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
        default:  // 32-bit alpha bit fields, 40-byte header
            f.bitCount = 32;
            f.compression = bmptest::kAlphaBitFields;
            f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
            f.pixels = PackRows(values(15, 0xFFFFFFFF), 5, 3, 32);
            break;
    }
    return WriteBmp(f);
}

constexpr int kMutationFixtures = 13;

// Loads the bytes twice, reducing one copy at once and the other after its
// colours were read, and checks that the two agree.
void CheckLoadsCleanly(const Bytes& bytes, const std::string& what) {
    TBitmap loaded;
    try {
        loaded.LoadFromBytes(bytes);
    } catch (const Exception&) {
        return;  // a clean failure
    }
    SCOPED_TRACE(what);
    ASSERT_GE(loaded.Width(), 0);
    ASSERT_GE(loaded.Height(), 0);
    const std::uint64_t pixels = std::uint64_t(loaded.Width()) * std::uint64_t(loaded.Height());
    if (pixels > 4'000'000) {
        return;  // a mutated size: decoding it would only take time
    }
    if (pixels > 100'000) {
        // Reduced, without reading every pixel back.
        loaded.SetPixelFormat(pf4bit);
        const FrameImage frame = loaded.TakeFrame();
        EXPECT_EQ(frame.Indexes().size(), pixels);
        return;
    }
    const std::vector<Colour> colours = LoadedColours(loaded);
    loaded.SetPixelFormat(pf4bit);
    const std::vector<Colour> afterReading = LoadedColours(loaded);
    TBitmap direct;
    direct.LoadFromBytes(bytes);
    direct.SetPixelFormat(pf4bit);
    ASSERT_EQ(LoadedColours(direct), afterReading);
    const FrameImage frame = direct.TakeFrame();
    const bool ownTable = frame.Table() != SystemPalette16;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        ASSERT_EQ(afterReading[i], ownTable ? colours[i] : Reduced(colours[i])) << "pixel " << i;
    }
}

TEST(Mutation, EveryByteChangedLoadsCleanly) {
    for (int which = 0; which < kMutationFixtures; ++which) {
        const Bytes original = MutationFixture(which);
        ASSERT_EQ(OutcomeOfBytes(original).rfind("loaded", 0), 0u) << "fixture " << which;
        for (std::size_t at = 0; at < original.size(); ++at) {
            // Inverted, and set to the values at the edges of sizes and counts.
            const std::uint8_t inverted = static_cast<std::uint8_t>(original[at] ^ 0xFF);
            for (const std::uint8_t value :
                 {inverted, std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x01},
                  std::uint8_t{0x7F}, std::uint8_t{0x80}}) {
                Bytes mutated = original;
                mutated[at] = value;
                CheckLoadsCleanly(mutated, "fixture " + std::to_string(which) + ", byte " +
                                               std::to_string(at) + " set to " +
                                               std::to_string(value));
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
