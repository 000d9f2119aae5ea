// The record builder widens its counters at the same run lengths whichever
// way the run arrives: through Add (eight keys at a time or one by one),
// through AddRepeated, or both, or as rows told by their changes (keys
// written as themselves, many runs at a time, or through a table). Each record is checked against
// one built here from the counter width rules alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "conversion/frame_run/record_builder.h"

namespace framerun {

using frame_run::FrameRecordBuilder;
using frame_run::FrameRecordBytes;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Runs = std::vector<std::pair<std::uint8_t, std::uint64_t>>;

// Output byte of key k: base + k; 0x40 tells keys from counter bytes, 0
// writes keys as themselves.
constexpr std::uint8_t kTableBase = 0x40;
std::array<std::uint8_t, 16> OutputBytes(std::uint8_t base = kTableBase) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t k = 0; k < 16; ++k) {
        bytes[k] = static_cast<std::uint8_t>(base + k);
    }
    return bytes;
}

// The record of a frame made of runs (no two neighbours of one key): the
// counter width byte, then each run with its length in that many bytes, low
// byte first. Width 1 up to 254, 2 up to 65534, 4 beyond.
Bytes Expected(const Runs& runs, std::uint8_t base = kTableBase) {
    std::uint64_t longest = 0;
    for (const auto& run : runs) {
        longest = std::max(longest, run.second);
    }
    const std::size_t width = longest <= 254 ? 1 : longest <= 65534 ? 2 : 4;
    Bytes record = {static_cast<std::uint8_t>(width)};
    for (const auto& [key, length] : runs) {
        record.push_back(static_cast<std::uint8_t>(base + key));
        for (std::size_t i = 0; i < width; ++i) {
            record.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    }
    return record;
}

Bytes Keys(const Runs& runs) {
    Bytes keys;
    for (const auto& [key, length] : runs) {
        keys.insert(keys.end(), static_cast<std::size_t>(length), key);
    }
    return keys;
}

// The frame through Add, in pieces of piece keys (all at once for 0).
Bytes ByAdd(const Runs& runs, std::size_t piece) {
    const Bytes keys = Keys(runs);
    FrameRecordBytes record;
    FrameRecordBuilder builder(record, OutputBytes());
    const std::span<const std::uint8_t> all(keys);
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t n = piece == 0 ? all.size() : std::min(piece, all.size() - at);
        builder.Add(all.subspan(at, n));
        at += n;
    }
    builder.Finish();
    return Bytes(record.begin(), record.end());
}

Bytes ByAddRepeated(const Runs& runs) {
    FrameRecordBytes record;
    FrameRecordBuilder builder(record, OutputBytes());
    for (const auto& [key, length] : runs) {
        builder.AddRepeated(key, length);
    }
    builder.Finish();
    return Bytes(record.begin(), record.end());
}

// The frame as rows of rowWidth pixels (the whole frame as one for 0), each
// told by where its key changes.
Bytes ByChanges(const Runs& runs, std::uint64_t rowWidth, std::uint8_t base) {
    const Bytes keys = Keys(runs);
    FrameRecordBytes record;
    FrameRecordBuilder builder(record, OutputBytes(base));
    bmp::KeyChanges changes;
    const std::size_t width = rowWidth == 0 ? keys.size() : static_cast<std::size_t>(rowWidth);
    for (std::size_t at = 0; at < keys.size(); at += width) {
        const std::size_t n = std::min(width, keys.size() - at);
        changes.Start(n, keys[at]);
        for (std::size_t x = 1; x < n; ++x) {
            if (keys[at + x] != keys[at + x - 1]) {
                changes.Push(x, keys[at + x]);
            }
        }
        builder.AddChanges(changes);
    }
    builder.Finish();
    return Bytes(record.begin(), record.end());
}

// Runs alternately through Add and AddRepeated.
Bytes ByBoth(const Runs& runs) {
    FrameRecordBytes record;
    FrameRecordBuilder builder(record, OutputBytes());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& [key, length] = runs[i];
        if (i % 2 == 0) {
            builder.AddRepeated(key, length);
        } else {
            const Bytes keys(static_cast<std::size_t>(length), key);
            builder.Add(keys);
        }
    }
    builder.Finish();
    return Bytes(record.begin(), record.end());
}

TEST(RecordBuilderWidening, EveryWayOfAddingWidensAtTheSameLengths) {
    const std::vector<std::uint64_t> lengths = {1,   7,     8,     9,     253,   254,  255,
                                                256, 65533, 65534, 65535, 65536, 70001};
    for (const std::uint64_t length : lengths) {
        // The long run first, in the middle, and last: widened before, between
        // and after other runs were written.
        const std::vector<Runs> frames = {
            {{3, length}, {5, 2}, {3, 1}},
            {{1, 3}, {2, length}, {9, 5}, {1, 254}},
            {{1, 3}, {4, 200}, {15, length}},
        };
        for (const Runs& runs : frames) {
            const Bytes want = Expected(runs);
            EXPECT_EQ(ByAdd(runs, 0), want) << "length " << length << ", one Add";
            EXPECT_EQ(ByAdd(runs, 1), want) << "length " << length << ", a key at a time";
            EXPECT_EQ(ByAdd(runs, 13), want) << "length " << length << ", pieces of 13";
            EXPECT_EQ(ByAddRepeated(runs), want) << "length " << length << ", AddRepeated";
            EXPECT_EQ(ByBoth(runs), want) << "length " << length << ", both";
            for (const std::uint8_t base : {kTableBase, std::uint8_t{0}}) {
                const Bytes wantBytes = Expected(runs, base);
                for (const std::uint64_t row : {0u, 1u, 7u, 640u}) {
                    EXPECT_EQ(ByChanges(runs, row, base), wantBytes)
                        << "length " << length << ", rows of " << row << ", base " << int{base};
                }
            }
        }
    }
}

TEST(RecordBuilderWidening, ManyRunsWrittenBeforeTheFirstLongOneAreAllWidened) {
    // Enough short runs that the record grows several times before a run
    // needs two bytes, then one that needs four.
    Runs runs;
    for (int i = 0; i < 40000; ++i) {
        runs.emplace_back(static_cast<std::uint8_t>(i % 2), 1 + i % 200);
    }
    runs.emplace_back(7, 300);
    runs.emplace_back(8, 3);
    runs.emplace_back(9, 100000);
    const Bytes want = Expected(runs);
    EXPECT_EQ(ByAdd(runs, 0), want);
    EXPECT_EQ(ByAdd(runs, 4096), want);
    EXPECT_EQ(ByAddRepeated(runs), want);
    EXPECT_EQ(ByBoth(runs), want);
    for (const std::uint8_t base : {kTableBase, std::uint8_t{0}}) {
        for (const std::uint64_t row : {0u, 640u}) {
            EXPECT_EQ(ByChanges(runs, row, base), Expected(runs, base))
                << "rows of " << row << ", base " << int{base};
        }
    }
}

}  // namespace
}  // namespace framerun
