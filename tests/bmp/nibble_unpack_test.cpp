// Unpacking 4-bit pixels with each instruction set the program has code for
// on this machine: every one gives each byte's high nibble first, then its
// low one, each through the table, and writes nothing past its pixels.
#include "conversion/bmp/nibble_unpack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace framerun::bmp {
namespace {

TEST(NibbleUnpack, EveryInstructionSetUnpacksHighNibbleFirstThroughTheTable) {
    EXPECT_EQ(UnpackNibbles(), UnpackNibblesFor(RunnableTargets().front()));
    std::mt19937 random(41);
    std::array<std::uint8_t, 16> map{};
    for (auto& key : map) {
        key = static_cast<std::uint8_t>(random() % 16);
    }
    for (const VectorTarget target : RunnableTargets()) {
        const UnpackNibblesFunction unpack = UnpackNibblesFor(target);
        ASSERT_NE(unpack, nullptr) << NameOf(target);
        // Every length up to two vectors of the widest kind, so that the
        // last bytes are every number short of a vector, and a long one.
        std::vector<std::size_t> counts(130);
        std::iota(counts.begin(), counts.end(), std::size_t{0});
        counts.push_back(1000);
        for (const std::size_t count : counts) {
            std::vector<std::uint8_t> bytes(count);
            for (auto& byte : bytes) {
                byte = static_cast<std::uint8_t>(random());
            }
            std::vector<std::uint8_t> want;
            for (const std::uint8_t byte : bytes) {
                want.push_back(map[byte >> 4]);
                want.push_back(map[byte & 15]);
            }
            // A guard byte past the pixels stays as it was.
            std::vector<std::uint8_t> out(2 * count + 1, 0xEE);
            unpack(bytes.data(), count, map.data(), out.data());
            EXPECT_EQ(out.back(), 0xEE) << NameOf(target) << ", " << count << " bytes";
            out.pop_back();
            EXPECT_EQ(out, want) << NameOf(target) << ", " << count << " bytes";
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
