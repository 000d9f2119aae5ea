// Finding changed bytes with each instruction set the program has code for
// on this machine: every one gives the bits a byte-by-byte comparison gives.
#include "conversion/bmp/byte_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace framerun::bmp {
namespace {

std::uint64_t ByteByByte(const std::uint8_t* p, std::size_t period) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        if (p[i] != p[i - period]) {
            bits |= std::uint64_t{1} << i;
        }
    }
    return bits;
}

TEST(ByteChanges, EveryInstructionSetAgreesWithAComparisonByteByByte) {
    const auto targets = ChangedBytesTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(ChangedBytes(), ChangedBytesFor(targets.front()));
    EXPECT_EQ(ChangedBytesFor("no such target"), nullptr);
    std::mt19937 random(13);
    // Runs of repeated bytes and of repeated pixels of every size, and noise.
    std::vector<std::uint8_t> data(4096);
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t run = 1 + random() % 40;
        const auto value = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0x55);
        for (std::size_t k = 0; k < run && at < data.size(); ++k) {
            data[at++] = random() % 50 == 0 ? static_cast<std::uint8_t>(value ^ 1) : value;
        }
    }
    for (const std::string_view target : targets) {
        const ChangedBytesFunction changed = ChangedBytesFor(target);
        ASSERT_NE(changed, nullptr) << target;
        for (std::size_t period = 1; period <= 4; ++period) {
            for (std::size_t at = period; at + 64 <= data.size(); at += 1 + at % 7) {
                ASSERT_EQ(changed(data.data() + at, period), ByteByByte(data.data() + at, period))
                    << target << ", period " << period << ", offset " << at;
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
