// Finding changed bytes and pixels with each instruction set the program has
// code for on this machine: every one gives the bits a comparison byte by
// byte, or pixel by pixel, gives.
#include "conversion/bmp/byte_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(ByteChanges, ChangedPixelsOfEveryInstructionSetAreThePixelsThatDiffer) {
    std::mt19937 random(29);
    std::vector<std::uint8_t> row(1000);
    for (std::size_t at = 0; at < row.size();) {
        const std::size_t run = 1 + random() % 30;
        const auto value = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0x20);
        for (std::size_t k = 0; k < run && at < row.size(); ++k) {
            row[at++] = value;
        }
    }
    for (const std::string_view target : ChangedBytesTargets()) {
        const ChangedPixelsFunction pixels = ChangedPixelsFor(target);
        ASSERT_NE(pixels, nullptr) << target;
        for (std::size_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
            const std::size_t block = ChangedPixelBlock(pixelBytes);
            for (const std::size_t rowBytes :
                 {std::size_t{0}, pixelBytes + 63, pixelBytes + 64, std::size_t{333}, row.size()}) {
                std::vector<std::uint64_t> words(rowBytes / block + 1, 0xDEAD);
                const std::size_t blocks = pixels(row.data(), rowBytes, pixelBytes, words.data());
                // Every block whose 64 bytes fit, and no more.
                std::size_t want = 0;
                while (pixelBytes + want * block + 64 <= rowBytes) {
                    ++want;
                }
                ASSERT_EQ(blocks, want) << target << ", " << pixelBytes << " bytes a pixel";
                for (std::size_t b = 0; b < blocks; ++b) {
                    std::uint64_t expected = 0;
                    for (std::size_t i = 0; i < block / pixelBytes; ++i) {
                        const std::uint8_t* p =
                            row.data() + pixelBytes + b * block + i * pixelBytes;
                        if (!std::equal(p, p + pixelBytes, p - pixelBytes)) {
                            expected |= std::uint64_t{1} << i;
                        }
                    }
                    ASSERT_EQ(words[b], expected)
                        << target << ", " << pixelBytes << " bytes a pixel, block " << b;
                }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
