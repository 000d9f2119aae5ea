// Writing run records many at a time with each instruction set the program
// has code for on this machine: every one writes the records one written a
// run at a time would, stops at the first run too long for its counters,
// and writes nothing past the slack.
#include "conversion/frame_run/run_store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "conversion/frame_run/format.h"

namespace framerun::frame_run {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The records of runs as the format lays them out, up to the first too long
// for width.
Bytes OneByOne(const std::vector<std::uint32_t>& at, const Bytes& bytes, std::uint8_t width) {
    Bytes out;
    for (std::size_t r = 0; r + 1 < at.size(); ++r) {
        const std::uint64_t length = at[r + 1] - at[r];
        if (length > LongestRunFor(width)) {
            break;
        }
        out.push_back(bytes[r]);
        for (std::size_t i = 0; i < width; ++i) {
            out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    }
    return out;
}

TEST(StoreRuns, EveryInstructionSetWritesTheRecordsOfOneRunAtATime) {
    const auto& targets = RunnableTargets();
    EXPECT_EQ(StoreRuns(), StoreRunsFor(targets.front()));
    std::mt19937 random(17);
    for (const VectorTarget target : targets) {
        const StoreRunsFunction store = StoreRunsFor(target);
        ASSERT_NE(store, nullptr) << NameOf(target);
        for (const std::uint8_t width : std::to_array<std::uint8_t>({1, 2, 4})) {
            const std::uint64_t longest = std::min<std::uint64_t>(LongestRunFor(width), 1u << 30);
            // Run counts around the vector sizes; a run too long for width
            // nowhere, first, in the middle of a vector, or last.
            for (const std::size_t runs : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 200u}) {
                for (int longAt = -1; longAt < 3; ++longAt) {
                    std::vector<std::uint32_t> at = {static_cast<std::uint32_t>(random() % 1000)};
                    Bytes bytes;
                    for (std::size_t r = 0; r < runs; ++r) {
                        // Lengths of every size the width takes, its longest
                        // among them.
                        const std::uint64_t kind = random() % 4;
                        std::uint64_t length = kind == 0   ? 1
                                               : kind == 1 ? longest
                                                           : 1 + random() % longest;
                        const bool tooLong = (longAt == 0 && r == 0) ||
                                             (longAt == 1 && r == runs / 2 + 1) ||
                                             (longAt == 2 && r + 1 == runs);
                        if (tooLong && width != 4) {
                            length = longest + 1 + random() % 3;
                        }
                        at.push_back(static_cast<std::uint32_t>(at.back() + length));
                        bytes.push_back(static_cast<std::uint8_t>(random()));
                    }
                    const Bytes want = OneByOne(at, bytes, width);
                    // Marked room: the records, the slack, and a guard past it.
                    constexpr std::uint8_t kMark = 0xA5;
                    Bytes out(runs * (1u + width) + kStoreRunsSlack + 32, kMark);
                    const std::size_t wrote =
                        store(at.data(), bytes.data(), runs, width, out.data());
                    ASSERT_EQ(wrote, want.size() / (1u + width))
                        << NameOf(target) << ", width " << int{width} << ", " << runs << " runs";
                    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(want.size())),
                              want)
                        << NameOf(target) << ", width " << int{width} << ", " << runs << " runs";
                    const std::size_t touched = want.size() + kStoreRunsSlack;
                    for (std::size_t i = touched; i < out.size(); ++i) {
                        ASSERT_EQ(out[i], kMark)
                            << NameOf(target) << ": byte " << i << " written past the slack";
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace framerun::frame_run
