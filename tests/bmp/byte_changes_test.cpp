// Finding changed bytes and pixels with each instruction set the program has
// code for on this machine: every one gives what a comparison byte by byte,
// or pixel by pixel, gives.
#include "conversion/bmp/byte_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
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
    const auto& targets = RunnableTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.back(), VectorTarget::Portable);
    EXPECT_EQ(ChangedBytes(), ChangedBytesFor(targets.front()));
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
    for (const VectorTarget target : targets) {
        const ChangedBytesFunction changed = ChangedBytesFor(target);
        ASSERT_NE(changed, nullptr) << NameOf(target);
        for (std::size_t period = 1; period <= 4; ++period) {
            for (std::size_t at = period; at + 64 <= data.size(); at += 1 + at % 7) {
                ASSERT_EQ(changed(data.data() + at, period), ByteByByte(data.data() + at, period))
                    << NameOf(target) << ", period " << period << ", offset " << at;
            }
        }
    }
}

TEST(ByteChanges, EveryInstructionSetListsThePixelsThatDiffer) {
    std::mt19937 random(29);
    // Stretches of one byte (some longer than several blocks), of noise, and
    // of a pixel and its neighbour differing in one byte, so that blocks
    // hold from none to every pixel changed.
    std::vector<std::uint8_t> row(1200);
    for (std::size_t at = 0; at < row.size();) {
        const int kind = static_cast<int>(random() % 4);
        const std::size_t run = 1 + random() % (kind == 3 ? 300 : 30);
        for (std::size_t k = 0; k < run && at < row.size(); ++k, ++at) {
            row[at] = kind == 0   ? static_cast<std::uint8_t>(random())
                      : kind == 1 ? static_cast<std::uint8_t>(at % 7 == 0 ? 0x21 : 0x20)
                                  : 0x20;
        }
    }
    EXPECT_EQ(ChangedPixelList(), ChangedPixelListFor(RunnableTargets().front()));
    for (const VectorTarget target : RunnableTargets()) {
        const ChangedPixelListFunction list = ChangedPixelListFor(target);
        ASSERT_NE(list, nullptr) << NameOf(target);
        for (std::size_t pixelBytes = 1; pixelBytes <= 4; ++pixelBytes) {
            // Rows of every length up to three blocks, so that the last
            // block holds every number of pixels, and a long one.
            std::vector<std::size_t> lengths(192 / pixelBytes + 1);
            std::iota(lengths.begin(), lengths.end(), std::size_t{0});
            lengths.push_back(row.size() / pixelBytes);
            for (const std::size_t pixels : lengths) {
                const std::size_t rowBytes = pixels * pixelBytes;
                // A row of its own, so that a read past its end is caught.
                const std::vector<std::uint8_t> exact(row.begin(),
                                                      row.begin() + static_cast<long>(rowBytes));
                std::vector<std::uint32_t> want;
                for (std::size_t x = 1; x < pixels; ++x) {
                    const std::uint8_t* p = exact.data() + x * pixelBytes;
                    if (!std::equal(p, p + pixelBytes, p - pixelBytes)) {
                        want.push_back(static_cast<std::uint32_t>(x));
                    }
                }
                std::vector<std::uint32_t> got(pixels + kChangedPixelListSlack, 0xDEAD);
                got.resize(list(exact.data(), rowBytes, pixelBytes, got.data()));
                ASSERT_EQ(got, want) << NameOf(target) << ", " << pixelBytes << " bytes a pixel, "
                                     << pixels << " pixels";
            }
        }
    }
}

TEST(ByteChanges, EveryInstructionSetListsThePixelsWhoseKeyChanges) {
    EXPECT_EQ(KeyChangeList(), KeyChangeListFor(RunnableTargets().front()));
    std::mt19937 random(53);
    // A table of few keys, so that many different values share one, with
    // values of the top half unlike those of the bottom.
    std::array<std::uint8_t, 256> map{};
    for (std::size_t v = 0; v < map.size(); ++v) {
        map[v] = static_cast<std::uint8_t>(v < 128 ? random() % 4 : 4 + random() % 12);
    }
    for (const VectorTarget target : RunnableTargets()) {
        const KeyChangeListFunction list = KeyChangeListFor(target);
        ASSERT_NE(list, nullptr) << NameOf(target);
        // Every length up to three vectors, so that the last holds every
        // number of values, and a long one.
        std::vector<std::size_t> counts(193);
        std::iota(counts.begin(), counts.end(), std::size_t{0});
        counts.push_back(1000);
        for (const std::size_t count : counts) {
            for (int round = 0; round < 4; ++round) {
                // Runs of one value, noise, runs of values of one key, and
                // runs of one value longer than a vector.
                std::vector<std::uint8_t> values;
                while (values.size() < count) {
                    const std::size_t run = 1 + random() % (round == 1 ? 2 : round == 3 ? 150 : 40);
                    const auto value = static_cast<std::uint8_t>(random());
                    for (std::size_t k = 0; k < run && values.size() < count; ++k) {
                        values.push_back(round == 2 ? static_cast<std::uint8_t>(
                                                          value ^ (random() % 2 == 0 ? 0 : 0x80))
                                                    : value);
                    }
                }
                // Through the table, and with each value its own key.
                for (const bool lookUp : {true, false}) {
                    const auto keyOf = [&](std::uint8_t value) {
                        return lookUp ? map[value] : value;
                    };
                    std::vector<std::uint32_t> wantAt;
                    std::vector<std::uint8_t> wantKeys;
                    for (std::size_t x = 1; x < count; ++x) {
                        if (keyOf(values[x]) != keyOf(values[x - 1])) {
                            wantAt.push_back(static_cast<std::uint32_t>(x));
                            wantKeys.push_back(keyOf(values[x]));
                        }
                    }
                    std::vector<std::uint32_t> at(count + kChangedPixelListSlack);
                    std::vector<std::uint8_t> keys(count + kChangedPixelListSlack);
                    const std::size_t listed =
                        list(values.data(), count, lookUp ? map.data() : nullptr, at.data(),
                             keys.data());
                    at.resize(listed);
                    keys.resize(listed);
                    EXPECT_EQ(at, wantAt)
                        << NameOf(target) << ", " << count << " values, look up " << lookUp;
                    EXPECT_EQ(keys, wantKeys)
                        << NameOf(target) << ", " << count << " values, look up " << lookUp;
                }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
