// Turning blue, green, red pixels of 3 and 4 bytes into red, green, blue
// bytes with each instruction set the program has code for on this machine:
// every one gives each pixel's colour and writes nothing past its pixels.
#include "conversion/bmp/colour_turn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace framerun::bmp {
namespace {

TEST(ColourTurn, EveryInstructionSetGivesEachPixelsRedGreenAndBlue) {
    EXPECT_EQ(TurnColours(), TurnColoursFor(RunnableTargets().front()));
    std::mt19937 random(7);
    // Every count up to two vectors of the widest kind, and a long one.
    std::vector<std::size_t> counts(130);
    std::iota(counts.begin(), counts.end(), std::size_t{0});
    counts.push_back(1921);
    for (const VectorTarget target : RunnableTargets()) {
        const TurnColoursFunction turn = TurnColoursFor(target);
        ASSERT_NE(turn, nullptr) << NameOf(target);
        for (const std::size_t pixelBytes : {3u, 4u}) {
            for (const std::size_t count : counts) {
                std::vector<std::uint8_t> stored(count * pixelBytes);
                for (auto& byte : stored) {
                    byte = static_cast<std::uint8_t>(random());
                }
                std::vector<std::uint8_t> want;
                for (std::size_t x = 0; x < count; ++x) {
                    want.push_back(stored[x * pixelBytes + 2]);
                    want.push_back(stored[x * pixelBytes + 1]);
                    want.push_back(stored[x * pixelBytes]);
                }
                // Room past the pixels, which must keep its bytes.
                std::vector<std::uint8_t> rgb(count * 3 + 64, 0xA5);
                // stored holds the pixels alone: a read past them shows up
                // under the address sanitizer.
                turn(stored.data(), count, pixelBytes, rgb.data());
                const std::vector<std::uint8_t> got(rgb.begin(),
                                                    rgb.begin() + static_cast<long>(count * 3));
                ASSERT_EQ(got, want)
                    << NameOf(target) << ", " << pixelBytes << " bytes, " << count << " pixels";
                for (std::size_t k = count * 3; k < rgb.size(); ++k) {
                    ASSERT_EQ(rgb[k], 0xA5) << NameOf(target) << ": written past the pixels";
                }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
