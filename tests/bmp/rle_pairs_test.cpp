// Taking the encoded runs of RLE8 data many at a time, with each instruction
// set the program has code for on this machine: each takes whole runs from
// where the walk stands (or none, where it has no such vectors), writes the
// changes a run-by-run walk writes for them, and stops only where the
// contract lets it: before an escape, before a run past the row's end, or
// with fewer than 64 bytes left.
#include "conversion/bmp/rle_pairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace framerun::bmp {
namespace {

struct Pair {
    std::uint8_t count;
    std::uint8_t value;
};

struct Case {
    std::string name;
    std::vector<Pair> pairs;
    std::uint64_t width;
    RunsAt start;
    int keys;  // keys the map gives: 1 (never a change) up to 16
};

std::vector<Case> Cases() {
    std::mt19937 random(73);
    const auto shortRuns = [&](std::size_t n, unsigned longest) {
        std::vector<Pair> pairs(n);
        for (Pair& p : pairs) {
            p.count = static_cast<std::uint8_t>(1 + random() % longest);
            p.value = static_cast<std::uint8_t>(random());
        }
        return pairs;
    };
    std::vector<Case> cases;
    cases.push_back({"short runs to the data's end", shortRuns(300, 4), 1u << 20, {}, 16});
    cases.push_back({"runs of up to 255 pixels", shortRuns(300, 255), 1u << 20, {}, 16});
    cases.push_back({"one key throughout", shortRuns(200, 3), 1u << 20, {}, 1});
    cases.push_back({"two keys", shortRuns(200, 3), 1u << 20, {}, 2});
    for (const std::size_t escapeAt : {0u, 1u, 5u, 31u, 32u, 33u, 70u}) {
        Case c{
            "an escape at pair " + std::to_string(escapeAt), shortRuns(150, 4), 1u << 20, {}, 16};
        c.pairs[escapeAt].count = 0;
        cases.push_back(c);
    }
    // Short runs of 2 pixels: the run that passes the row's end is the
    // (width / 2 + 1)-th, or with an odd width, the one over it.
    for (const std::uint64_t width : {1u, 2u, 63u, 64u, 65u, 100u, 131u}) {
        std::vector<Pair> pairs = shortRuns(150, 1);
        for (Pair& p : pairs) {
            p.count = 2;
        }
        cases.push_back({"a row of " + std::to_string(width), pairs, width, {}, 16});
    }
    // A walk that stands in the data already, with changes kept before.
    cases.push_back({"from the middle of a row", shortRuns(200, 6), 5000, {2 * 7, 1234, 5, 9}, 16});
    cases.push_back(
        {"from the middle, near the row's end", shortRuns(200, 6), 1400, {2 * 3, 1234, 2, 4}, 16});
    cases.push_back({"fewer than 64 bytes", shortRuns(31, 4), 1u << 20, {}, 16});
    return cases;
}

TEST(RlePairs, EveryInstructionSetTakesWholeRunsAsARunByRunWalkDoes) {
    EXPECT_EQ(EncodedRuns(), EncodedRunsFor(RunnableTargets().front()));
    std::mt19937 random(79);
    bool someTook = false;
    for (const Case& c : Cases()) {
        std::array<std::uint8_t, 256> map{};
        for (auto& key : map) {
            key = static_cast<std::uint8_t>(random() % static_cast<unsigned>(c.keys));
        }
        std::vector<std::uint8_t> data;
        for (const Pair& p : c.pairs) {
            data.push_back(p.count);
            data.push_back(p.value);
        }
        for (const VectorTarget target : RunnableTargets()) {
            SCOPED_TRACE(std::string(NameOf(target)) + ", " + c.name);
            const EncodedRunsFunction take = EncodedRunsFor(target);
            ASSERT_NE(take, nullptr);
            // Room for a change a pixel (the runs are at least one each)
            // and the slack; entries before the kept ones hold a mark that
            // must stay.
            const std::size_t room = c.pairs.size() + c.start.kept + kRunsSlack;
            std::vector<std::uint32_t> at(room, 0xA5A5A5A5u);
            std::vector<std::uint8_t> keys(room, 0xA5);
            RunsAt state = c.start;
            take(data.data(), data.size(), c.width, map.data(), at.data(), keys.data(), state);

            // The run-by-run walk over the runs taken.
            ASSERT_GE(state.next, c.start.next);
            ASSERT_EQ((state.next - c.start.next) % 2, 0u);
            std::vector<std::uint32_t> wantAt(
                at.begin(), at.begin() + static_cast<std::ptrdiff_t>(c.start.kept));
            std::vector<std::uint8_t> wantKeys(
                keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(c.start.kept));
            std::uint64_t x = c.start.x;
            std::uint8_t last = c.start.last;
            for (std::size_t i = c.start.next; i < state.next; i += 2) {
                ASSERT_NE(data[i], 0) << "took an escape at byte " << i;
                ASSERT_LE(x + data[i], c.width) << "took a run past the row's end at byte " << i;
                const std::uint8_t key = map[data[i + 1]];
                if (key != last) {
                    wantAt.push_back(static_cast<std::uint32_t>(x));
                    wantKeys.push_back(key);
                }
                last = key;
                x += data[i];
            }
            EXPECT_EQ(state.x, x);
            EXPECT_EQ(state.last, last);
            ASSERT_EQ(state.kept, wantAt.size());
            EXPECT_EQ(std::vector<std::uint32_t>(
                          at.begin(), at.begin() + static_cast<std::ptrdiff_t>(wantAt.size())),
                      wantAt);
            EXPECT_EQ(
                std::vector<std::uint8_t>(
                    keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(wantKeys.size())),
                wantKeys);
            // Where it stopped: a place the contract allows, unless it took
            // none as code without such vectors does.
            const bool tookNone = state.next == c.start.next;
            someTook = someTook || !tookNone;
            if (tookNone && target != VectorTarget::Avx3Dl) {
                continue;
            }
            const std::size_t next = state.next;
            const bool fewLeft = data.size() - next < 64;
            const bool escape = !fewLeft && data[next] == 0;
            const bool pastTheEnd = !fewLeft && x + data[next] > c.width;
            EXPECT_TRUE(fewLeft || escape || pastTheEnd) << "stopped at byte " << next;
        }
    }
    // The code of AVX-512 with byte permutes takes runs; the others none.
    const bool takerRuns = std::find(RunnableTargets().begin(), RunnableTargets().end(),
                                     VectorTarget::Avx3Dl) != RunnableTargets().end();
    EXPECT_EQ(someTook, takerRuns);
}

}  // namespace
}  // namespace framerun::bmp
