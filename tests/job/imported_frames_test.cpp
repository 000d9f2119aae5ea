// A clip read as the frame-run file importing it writes, made as it is read.
#include "framerun/imported_frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "framerun/import_job.h"
#include "support/clips.h"
#include "support/temp_dir.h"

namespace framerun::job {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Read as a frame-run file, a clip gives the bytes importing it writes, read
// in any pieces and again from the start.
TEST(ImportedFrames, ReadLikeTheFileImportWrites) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=64x48:rate=10 "
                        "-pix_fmt yuv420p clip.mp4"));
    ImportOptions options;
    options.dither = colour::Dither::Ordered;
    ImportClip("clip.mp4", "whole.frn", options);
    const Bytes whole = dir.Read("whole.frn");
    ImportedFrames frames("clip.mp4", options.clip, options.dither);
    Bytes pieces;
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        pieces.clear();
        for (std::uint64_t at = 0;; at += step) {
            Bytes piece(step);
            piece.resize(frames.ReadAt(at, piece));
            pieces.insert(pieces.end(), piece.begin(), piece.end());
            if (piece.size() < step) {
                break;
            }
        }
        EXPECT_EQ(pieces, whole) << step;
    }
    EXPECT_FALSE(frames.Damage().has_value());
}

// A clip cut short under the player: the frames before are kept, and the
// damage says the file changed, as it does for a frame-run file.
TEST(ImportedFrames, AClipChangedWhileItPlaysIsSaid) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=32x24:rate=10 -c:v ffv1 clip.mkv"));
    const Bytes whole = dir.Read("clip.mkv");
    ImportedFrames frames("clip.mkv", {}, colour::Dither::None);
    Bytes head(16);
    ASSERT_EQ(frames.ReadAt(0, head), head.size());
    std::filesystem::resize_file("clip.mkv", whole.size() / 2);
    Bytes rest(1 << 20);
    frames.ReadAt(0, rest);
    ASSERT_TRUE(frames.Damage().has_value());
    EXPECT_EQ(*frames.Damage(), "clip.mkv: the file changed while it played");
}

}  // namespace
}  // namespace framerun::job
