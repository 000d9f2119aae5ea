// Finding the keys of changed pixels among the colours seen lately, many at a
// time, with each instruction set the program has code for on this machine:
// every one takes whole vectors up to the first colour not seen, and writes
// what a pixel-by-pixel loop writes for the pixels it took.
#include "conversion/bmp/recent_colours.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace framerun::bmp {
namespace {

TEST(RecentColours, EveryInstructionSetTakesWholeVectorsOfColoursSeenLately) {
    EXPECT_EQ(RecentKeys(), RecentKeysFor(RunnableTargets().front()));
    std::mt19937 random(61);
    // A few colours, each kept in its slot with its index, and one colour
    // that is not kept.
    std::vector<std::uint32_t> colours;
    RecentColours recent{};
    while (colours.size() < 12) {
        const std::uint32_t colour = random() & 0xFFFFFF;
        if (recent[RecentSlot(colour)] == 0) {
            recent[RecentSlot(colour)] =
                colour | (static_cast<std::uint32_t>(colours.size() % 16) << 24);
            colours.push_back(colour);
        }
    }
    const std::uint32_t unseen = 0x123456;
    ASSERT_NE(recent[RecentSlot(unseen)] & 0xFFFFFF, unseen);
    for (const VectorTarget target : RunnableTargets()) {
        const RecentKeysFunction keysOf = RecentKeysFor(target);
        ASSERT_NE(keysOf, nullptr) << NameOf(target);
        for (const std::size_t pixelBytes : {3u, 4u}) {
            for (const int unseenAt : {-1, 5, 40, 77}) {
                // A row of pixels of the kept colours, every pixel unlike the
                // one before, with the unseen colour at unseenAt.
                const std::size_t pixels = 100;
                std::vector<std::uint32_t> rowColours;
                for (std::size_t x = 0; x < pixels; ++x) {
                    std::uint32_t colour = colours[random() % colours.size()];
                    while (!rowColours.empty() && colour == rowColours.back()) {
                        colour = colours[random() % colours.size()];
                    }
                    rowColours.push_back(static_cast<int>(x) == unseenAt ? unseen : colour);
                }
                std::vector<std::uint8_t> row(pixels * pixelBytes);
                for (std::size_t x = 0; x < pixels; ++x) {
                    // A fourth byte that is not part of the colour.
                    const std::uint32_t stored =
                        rowColours[x] | (pixelBytes == 4 ? 0xAB000000u : 0);
                    std::memcpy(row.data() + x * pixelBytes, &stored, pixelBytes);
                }
                for (const std::size_t first : {std::size_t{0}, std::size_t{3}}) {
                    std::vector<std::uint32_t> at(pixels + 16);
                    std::vector<std::uint8_t> keys(pixels + 16);
                    for (std::size_t x = 1; x < pixels; ++x) {
                        at[x - 1] = static_cast<std::uint32_t>(x);
                    }
                    const std::size_t listed = pixels - 1;
                    std::uint8_t key = 7;
                    std::size_t count = first / 2;
                    const std::size_t taken =
                        keysOf(row.data(), pixelBytes, at.data(), first, listed, recent.data(),
                               keys.data(), &key, &count);
                    // Whole vectors, all of whose colours were seen.
                    ASSERT_EQ(taken % 16, 0u) << NameOf(target);
                    ASSERT_LE(first + taken, listed) << NameOf(target);
                    for (std::size_t i = first; i < first + taken; ++i) {
                        ASSERT_NE(rowColours[i + 1], unseen)
                            << NameOf(target) << ", pixel " << i + 1;
                    }
                    if (target != VectorTarget::Avx3 && target != VectorTarget::Avx3Dl) {
                        EXPECT_EQ(taken, 0u) << NameOf(target);
                    } else if (unseenAt < 0 || static_cast<std::size_t>(unseenAt) > first + 16) {
                        EXPECT_GT(taken, 0u) << NameOf(target);
                    }
                    // What one pixel at a time gives for the pixels taken.
                    std::uint8_t wantKey = 7;
                    std::vector<std::uint32_t> wantAt;
                    std::vector<std::uint8_t> wantKeys;
                    for (std::size_t i = first; i < first + taken; ++i) {
                        const std::uint32_t colour = rowColours[i + 1];
                        const auto k = static_cast<std::uint8_t>(recent[RecentSlot(colour)] >> 24);
                        if (k != wantKey) {
                            wantAt.push_back(static_cast<std::uint32_t>(i + 1));
                            wantKeys.push_back(k);
                        }
                        wantKey = k;
                    }
                    EXPECT_EQ(key, wantKey) << NameOf(target);
                    ASSERT_EQ(count, first / 2 + wantAt.size()) << NameOf(target);
                    EXPECT_EQ(std::vector<std::uint32_t>(at.begin() + static_cast<long>(first / 2),
                                                         at.begin() + static_cast<long>(count)),
                              wantAt)
                        << NameOf(target) << ", " << pixelBytes << " bytes, unseen at " << unseenAt;
                    EXPECT_EQ(std::vector<std::uint8_t>(keys.begin() + static_cast<long>(first / 2),
                                                        keys.begin() + static_cast<long>(count)),
                              wantKeys)
                        << NameOf(target) << ", " << pixelBytes << " bytes, unseen at " << unseenAt;
                }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
