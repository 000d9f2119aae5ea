// The AVX-512 copy of the nearest-colour rule (nearest_avx512.h) against the
// rule it copies, NearestPaletteIndex: every one of the 2^24 colours in the
// dev build; under AddressSanitizer, whose build is unoptimised and checks
// every access, every 61st colour (61 is odd, so each value of each channel
// still comes up), lest the test take minutes there.
#include "conversion/colour/nearest_avx512.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framerun/palette.h"
#include "framerun/vector_targets.h"

namespace framerun::colour {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t kStride = 61;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint32_t kStride = 61;
#else
constexpr std::uint32_t kStride = 1;
#endif
#else
constexpr std::uint32_t kStride = 1;
#endif

// The rule for a colour with blue in the low byte, red in the third.
std::uint8_t RuleFor(std::uint32_t colour, Palette palette = Palette::Format) {
    return NearestPaletteIndex(static_cast<std::uint8_t>(colour >> 16),
                               static_cast<std::uint8_t>(colour >> 8),
                               static_cast<std::uint8_t>(colour), palette);
}

TEST(NearestAvx512, GivesTheRulesIndexForEveryColour) {
    if (!MachineRuns(VectorTarget::Avx3)) {
        GTEST_SKIP() << "this machine has no AVX-512";
    }
    constexpr std::uint32_t kBatch = 1u << 16;
    std::vector<std::uint32_t> colours;
    std::vector<std::uint8_t> indices(kBatch);
    std::uint64_t wrong = 0;
    std::string firstWrong;
    for (const PaletteChoice& choice : kPalettes) {
        for (std::uint64_t start = 0; start < (1u << 24);
             start += std::uint64_t{kBatch} * kStride) {
            colours.clear();
            for (std::uint64_t c = start;
                 c < start + std::uint64_t{kBatch} * kStride && c < (1u << 24); c += kStride) {
                colours.push_back(static_cast<std::uint32_t>(c));
            }
            ASSERT_TRUE(NearestIndicesAvx512(colours.data(), colours.size(), indices.data(),
                                             choice.palette));
            for (std::size_t i = 0; i < colours.size(); ++i) {
                const std::uint8_t want = RuleFor(colours[i], choice.palette);
                if (indices[i] != want) {
                    if (wrong++ == 0) {
                        firstWrong = std::string(choice.name) + ", colour " +
                                     std::to_string(colours[i]) + ": " +
                                     std::to_string(indices[i]) + " for " + std::to_string(want);
                    }
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0u) << "first: " << firstWrong;
}

// Colours as far from two palette colours (ties to the lower index), the
// palette's own colours, a high byte that is not part of the colour, and
// counts that leave a vector part-filled, with nothing written past them.
TEST(NearestAvx512, TiesThePalettesOwnColoursAndPartVectors) {
    if (!MachineRuns(VectorTarget::Avx3)) {
        GTEST_SKIP() << "this machine has no AVX-512";
    }
    std::vector<std::uint32_t> colours = {0x000040, 0x004000, 0x400000, 0x404040,   0x606060,
                                          0xA0A0A0, 0x0000C0, 0xE0E0E0, 0xFF000000, 0xAB7F7F7F};
    for (const Colour p : SystemPalette16) {
        // Palette colours are red-low; these are blue-low.
        colours.push_back(std::uint32_t{BlueOf(p)} | std::uint32_t{GreenOf(p)} << 8 |
                          std::uint32_t{RedOf(p)} << 16);
    }
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{15},
                                    std::size_t{16}, std::size_t{17}, colours.size()}) {
        std::vector<std::uint8_t> indices(count + 1, 0xEE);
        ASSERT_TRUE(NearestIndicesAvx512(colours.data(), count, indices.data()));
        EXPECT_EQ(indices.back(), 0xEE) << count << " colours";
        for (std::size_t i = 0; i < count; ++i) {
            EXPECT_EQ(indices[i], RuleFor(colours[i] & 0xFFFFFF)) << "colour " << colours[i];
        }
    }
    for (std::size_t i = 0; i < SystemPalette16.size(); ++i) {
        std::uint8_t index = 0xEE;
        ASSERT_TRUE(NearestIndicesAvx512(&colours[colours.size() - 16 + i], 1, &index));
        EXPECT_EQ(index, i);
    }
    // The RGBI colours against their own palette, blue low.
    for (std::size_t i = 0; i < RgbiPalette16.size(); ++i) {
        const Colour p = RgbiPalette16[i];
        const std::uint32_t blueLow = std::uint32_t{BlueOf(p)} | std::uint32_t{GreenOf(p)} << 8 |
                                      std::uint32_t{RedOf(p)} << 16;
        std::uint8_t index = 0xEE;
        ASSERT_TRUE(NearestIndicesAvx512(&blueLow, 1, &index, Palette::Rgbi));
        EXPECT_EQ(index, i);
    }
}

}  // namespace
}  // namespace framerun::colour
