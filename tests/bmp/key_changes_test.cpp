// The changes of a piece of decoded keys: exactly where a key differs from
// the one before, at lengths around the 64-key blocks they are found in.
#include "conversion/bmp/key_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace framerun::bmp {
namespace {

// Builds rows of random runs and checks FindKeyChanges against a plain comparison of each key with
// the one before it. One KeyChanges serves every length and round, so whatever a longer row left
// in its arrays must not show in a later result. Only the first count entries of at and key are
// compared.
TEST(KeyChanges, FindsEveryPlaceWhereTheKeyChanges) {
    std::mt19937 random(5);
    KeyChanges changes;
    for (const std::size_t length : {0u, 1u, 2u, 63u, 64u, 65u, 66u, 129u, 130u, 1000u}) {
        for (int round = 0; round < 3; ++round) {
            std::vector<std::uint8_t> keys;
            while (keys.size() < length) {
                // Round 0 draws runs of 1 to 3 keys, later rounds 1 to 90, so a run can span a
                // whole 64-key block. Neighbouring runs may draw the same key, so a run's start is
                // not always a change.
                keys.insert(keys.end(), 1 + random() % (round == 0 ? 3 : 90),
                            static_cast<std::uint8_t>(random() % 16));
            }
            keys.resize(length);
            FindKeyChanges(keys, changes);
            ASSERT_EQ(changes.width, length);
            std::vector<std::uint32_t> wantAt;
            std::vector<std::uint8_t> wantKey;
            for (std::size_t x = 1; x < length; ++x) {
                if (keys[x] != keys[x - 1]) {
                    wantAt.push_back(static_cast<std::uint32_t>(x));
                    wantKey.push_back(keys[x]);
                }
            }
            // An empty row has no keys[0] to compare.
            if (length > 0) {
                EXPECT_EQ(changes.first, keys[0]);
            }
            ASSERT_EQ(changes.count, wantAt.size()) << "length " << length;
            EXPECT_EQ(std::vector<std::uint32_t>(
                          changes.at.begin(),
                          changes.at.begin() + static_cast<std::ptrdiff_t>(changes.count)),
                      wantAt);
            EXPECT_EQ(std::vector<std::uint8_t>(
                          changes.key.begin(),
                          changes.key.begin() + static_cast<std::ptrdiff_t>(changes.count)),
                      wantKey);
        }
    }
}

}  // namespace
}  // namespace framerun::bmp
