// The cursor that feeds play: steps forward and back within and beyond its
// history, a restart, a problem, and a file rewritten under it.
#include "framerun/frame_cursor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/frame_run_bytes.h"

namespace framerun::readback {
namespace {

using Bytes = std::vector<std::uint8_t>;

// frames frames of 1 x 1, frame n of colour n % 256.
Bytes NumberedFrames(int frames) {
    Bytes file = testkit::File(1, 1);
    for (int n = 1; n <= frames; ++n) {
        const Bytes record = testkit::Record(1, {{static_cast<std::uint8_t>(n % 256), 1}});
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

TEST(PlayCursor, StepsForwardAndBackWithinAndBeyondItsHistory) {
    const int frames = static_cast<int>(FrameCursor::kHistory) + 44;
    const Bytes file = NumberedFrames(frames);
    SpanSource source(file);
    FrameCursor cursor(source);
    EXPECT_EQ(cursor.Current(), nullptr);
    EXPECT_FALSE(cursor.Back());
    for (int n = 1; n <= frames; ++n) {
        ASSERT_TRUE(cursor.Forward());
        ASSERT_EQ(cursor.Current()->Number(), static_cast<std::uint64_t>(n));
        EXPECT_FALSE(cursor.EndKnown());
    }
    EXPECT_FALSE(cursor.Forward());
    EXPECT_TRUE(cursor.EndKnown());
    EXPECT_EQ(cursor.FramesKnown(), static_cast<std::uint64_t>(frames));
    EXPECT_EQ(cursor.Current()->Number(), static_cast<std::uint64_t>(frames));
    // All the way back, past the frames kept, to the first: each step gives
    // the frame before, with its own colour.
    for (int n = frames - 1; n >= 1; --n) {
        ASSERT_TRUE(cursor.Back()) << n;
        ASSERT_EQ(cursor.Current()->Number(), static_cast<std::uint64_t>(n));
        ASSERT_EQ(cursor.Current()->RunAt(0).colour, static_cast<std::uint8_t>(n % 256));
    }
    EXPECT_FALSE(cursor.Back());
    EXPECT_EQ(cursor.Current()->Number(), 1u);
    // And forward again to the end.
    for (int n = 2; n <= frames; ++n) {
        ASSERT_TRUE(cursor.Forward());
        ASSERT_EQ(cursor.Current()->Number(), static_cast<std::uint64_t>(n));
    }
    EXPECT_FALSE(cursor.Forward());
    EXPECT_EQ(cursor.FramesKnown(), static_cast<std::uint64_t>(frames));
}

TEST(PlayCursor, RestartGoesBackToBeforeTheFirstFrame) {
    const Bytes file = NumberedFrames(3);
    SpanSource source(file);
    FrameCursor cursor(source);
    ASSERT_TRUE(cursor.Forward());
    ASSERT_TRUE(cursor.Forward());
    cursor.Restart();
    EXPECT_EQ(cursor.Current(), nullptr);
    ASSERT_TRUE(cursor.Forward());
    EXPECT_EQ(cursor.Current()->Number(), 1u);
    EXPECT_EQ(cursor.FramesKnown(), 2u);
}

TEST(PlayCursor, AProblemStopsItWithTheFramesBeforeAndLeavesTheEndUnknown) {
    const Bytes file = testkit::BrokenSampleFile();
    SpanSource source(file);
    FrameCursor cursor(source);
    ASSERT_TRUE(cursor.Forward());
    EXPECT_FALSE(cursor.Forward());
    EXPECT_EQ(cursor.Current()->Number(), 1u);
    ASSERT_TRUE(cursor.Problem().has_value());
    EXPECT_EQ(cursor.Problem()->frame, 2u);
    EXPECT_FALSE(cursor.EndKnown());
}

// A file whose bytes may change between reads, as one being rewritten.
class ChangingSource final : public ByteSource {
  public:
    explicit ChangingSource(Bytes initial) : bytes(std::move(initial)) {}
    std::span<const std::uint8_t> Head(std::uint64_t) override { return {}; }
    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t, std::size_t) override {
        return std::nullopt;
    }
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const std::size_t from = std::min<std::size_t>(offset, bytes.size());
        const std::size_t count = std::min(into.size(), bytes.size() - from);
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), count, into.begin());
        return count;
    }
    Bytes bytes;
};

TEST(PlayCursor, AFileRewrittenUnderItKeepsTheFramesShownAndEndsAtAProblem) {
    // The bytes change after the first frames were read: cut short in frame
    // 5, frame 2 starting with a counter width of 0.
    ChangingSource source(NumberedFrames(8));
    FrameCursor cursor(source);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_TRUE(cursor.Forward());
    }
    source.bytes.resize(4 + 4 * 3 + 2);
    std::fill(source.bytes.begin() + 4 + 3, source.bytes.begin() + 4 + 6, 0);
    ASSERT_TRUE(cursor.Back());
    // Frame 2 as it was read, not as the file holds it now.
    EXPECT_EQ(cursor.Current()->Number(), 2u);
    EXPECT_EQ(cursor.Current()->RunAt(0).colour, 2);
    EXPECT_EQ(cursor.Current()->RunAt(0).length, 1u);
    // Going back past the history reads the file again, which has changed.
    cursor.Restart();
    ASSERT_TRUE(cursor.Forward());
    EXPECT_FALSE(cursor.Forward());
    ASSERT_TRUE(cursor.Problem().has_value());
    EXPECT_EQ(cursor.Problem()->kind, frame_run::ProblemKind::BadCounterWidth);
}

}  // namespace
}  // namespace framerun::readback
