// Finding the keys of changed pixels among the colours seen lately, many at a
// time, with each instruction set the program has code for on this machine:
// every one takes whole vectors (or none), colours not seen reduced to the
// nearest palette colour and kept, and writes what a pixel-by-pixel loop
// writes for the pixels it took.
#include "conversion/bmp/recent_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "framerun/palette.h"

namespace framerun::bmp {

using colour::MakeColour;
using colour::NearestPaletteIndex;
namespace {

// Blue-green-red colours as far from two or more palette colours.
constexpr std::array<std::uint32_t, 8> kTies = {0x000040, 0x004000, 0x400000, 0x404040,
                                                0x606060, 0xA0A0A0, 0x0000C0, 0xE0E0E0};

std::uint8_t NearestOf(std::uint32_t colour) {
    return NearestPaletteIndex(MakeColour(static_cast<std::uint8_t>(colour >> 16),
                                          static_cast<std::uint8_t>(colour >> 8),
                                          static_cast<std::uint8_t>(colour)));
}

TEST(RecentColours, EveryInstructionSetGivesTheKeysOfWholeVectors) {
    EXPECT_EQ(RecentKeys(), RecentKeysFor(RunnableTargets().front()));
    std::mt19937 random(61);
    // A few colours, each kept in its slot with the index of its nearest
    // palette colour, as a decoder keeps them, and colours that are not.
    std::vector<std::uint32_t> colours;
    RecentColours recent{};
    while (colours.size() < 12) {
        const std::uint32_t colour = random() & 0xFFFFFF;
        if (recent[RecentSlot(colour)] == 0) {
            recent[RecentSlot(colour)] = colour | std::uint32_t{NearestOf(colour)} << 24;
            colours.push_back(colour);
        }
    }
    const std::uint32_t unseen = 0x123456;
    ASSERT_NE(recent[RecentSlot(unseen)] & 0xFFFFFF, unseen);
    const RecentColours kept = recent;
    for (const VectorTarget target : RunnableTargets()) {
        const RecentKeysFunction keysOf = RecentKeysFor(target);
        ASSERT_NE(keysOf, nullptr) << NameOf(target);
        for (const std::size_t pixelBytes : {3u, 4u}) {
            for (const int unseenAt : {-1, 5, 40, 77, 1000, 2000}) {
                // A row of pixels of the kept colours, every pixel unlike the
                // one before, with the unseen colour at unseenAt.
                const std::size_t pixels = 100;
                std::vector<std::uint32_t> rowColours;
                for (std::size_t x = 0; x < pixels; ++x) {
                    std::uint32_t colour = colours[random() % colours.size()];
                    while (!rowColours.empty() && colour == rowColours.back()) {
                        colour = colours[random() % colours.size()];
                    }
                    // 1000: every pixel a colour of its own, as in noise.
                    rowColours.push_back(unseenAt == 1000                  ? random() & 0xFFFFFF
                                         : static_cast<int>(x) == unseenAt ? unseen
                                                                           : colour);
                }
                std::vector<std::uint8_t> row(pixels * pixelBytes);
                for (std::size_t x = 0; x < pixels; ++x) {
                    // A fourth byte that is not part of the colour.
                    const std::uint32_t stored =
                        rowColours[x] | (pixelBytes == 4 ? 0xAB000000u : 0);
                    std::memcpy(row.data() + x * pixelBytes, &stored, pixelBytes);
                }
                // Every pixel listed (side by side), all but pixel 40 (side
                // by side but for one gap), and every other pixel.
                for (const int listing : {0, 1, 2})
                    for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
                        std::vector<std::uint32_t> at(pixels + 16);
                        std::vector<std::uint8_t> keys(pixels + 16);
                        std::size_t listed = 0;
                        for (std::size_t x = 1; x < pixels; ++x) {
                            if ((listing == 1 && x == 40) || (listing == 2 && x % 2 == 1)) {
                                continue;
                            }
                            at[listed++] = static_cast<std::uint32_t>(x);
                        }
                        const std::vector<std::uint32_t> numbers(
                            at.begin(), at.begin() + static_cast<long>(listed));
                        std::uint8_t key = 7;
                        std::size_t count = first / 2;
                        const std::size_t taken =
                            keysOf(row.data(), pixelBytes, at.data(), first, listed, recent.data(),
                                   keys.data(), &key, &count, colour::Palette::Format);
                        // Whole vectors: all of them on AVX-512, none elsewhere.
                        const bool vectors =
                            target == VectorTarget::Avx3 || target == VectorTarget::Avx3Dl;
                        EXPECT_EQ(taken, vectors ? (listed - first) / 16 * 16 : 0)
                            << NameOf(target);
                        // What one pixel at a time gives for the pixels taken.
                        std::uint8_t wantKey = 7;
                        std::vector<std::uint32_t> wantAt;
                        std::vector<std::uint8_t> wantKeys;
                        for (std::size_t i = first; i < first + taken; ++i) {
                            const std::uint32_t colour = rowColours[numbers[i]];
                            const std::uint8_t k = NearestOf(colour);
                            if (k != wantKey) {
                                wantAt.push_back(numbers[i]);
                                wantKeys.push_back(k);
                            }
                            wantKey = k;
                        }
                        EXPECT_EQ(key, wantKey) << NameOf(target);
                        // The colours of the last vector are kept (one of them
                        // where several share a slot).
                        if (taken > 0 && unseenAt >= 1000 && listing == 0) {
                            for (std::size_t i = first + taken - 16; i < first + taken; ++i) {
                                const std::size_t slot = RecentSlot(rowColours[i + 1]);
                                bool found = false;
                                for (std::size_t j = first + taken - 16; j < first + taken; ++j) {
                                    found =
                                        found || (RecentSlot(rowColours[j + 1]) == slot &&
                                                  (recent[slot] & 0xFFFFFF) == rowColours[j + 1]);
                                }
                                EXPECT_TRUE(found) << NameOf(target) << ", pixel " << i + 1;
                            }
                        }
                        // Whatever the table holds now is each colour's nearest.
                        for (const std::uint32_t slot : recent) {
                            EXPECT_EQ(slot >> 24, NearestOf(slot & 0xFFFFFF)) << NameOf(target);
                        }
                        recent = kept;
                        ASSERT_EQ(count, first / 2 + wantAt.size()) << NameOf(target);
                        EXPECT_EQ(
                            std::vector<std::uint32_t>(at.begin() + static_cast<long>(first / 2),
                                                       at.begin() + static_cast<long>(count)),
                            wantAt)
                            << NameOf(target) << ", " << pixelBytes << " bytes, unseen at "
                            << unseenAt << ", listing " << listing;
                        EXPECT_EQ(
                            std::vector<std::uint8_t>(keys.begin() + static_cast<long>(first / 2),
                                                      keys.begin() + static_cast<long>(count)),
                            wantKeys)
                            << NameOf(target) << ", " << pixelBytes << " bytes, unseen at "
                            << unseenAt << ", listing " << listing;
                    }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
