// Telling a clip from a frame-run file by its first bytes: clips of the
// kinds users bring are recognised, frame-run files (whose bytes have no
// signature) are not.
#include "conversion/clip/clip_probe.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/clips.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun::clip {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LooksLikeClip, ClipsOfEveryKindAreRecognised) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    const std::string source = "-f lavfi -i testsrc=duration=2:size=32x24:rate=25 ";
    for (const char* name :
         {"a.mp4", "a.gif", "a.webm", "a.mkv", "a.avi", "a.mpg", "a.apng", "a.png", "a.webp"}) {
        SCOPED_TRACE(name);
        const std::string extra =
            std::string(name) == "a.png" || std::string(name) == "a.webp" ? "-frames:v 1 " : "";
        if (!testkit::Ffmpeg(source + extra + name)) {
            ADD_FAILURE() << "ffmpeg could not make " << name;
            continue;
        }
        EXPECT_TRUE(LooksLikeClip(dir.Read(name)));
    }
}

TEST(LooksLikeClip, FrameRunFilesAndEmptyBytesAreNot) {
    EXPECT_FALSE(LooksLikeClip({}));
    EXPECT_FALSE(LooksLikeClip(testkit::SampleFile()));
    EXPECT_FALSE(LooksLikeClip(testkit::BrokenSampleFile()));
    EXPECT_FALSE(LooksLikeClip(testkit::LargeFramesFile(3)));
    // Files of every common size with frames of random runs.
    std::mt19937 random(7);
    for (const auto& [width, height] :
         {std::pair{80, 50}, {80, 25}, {320, 200}, {160, 100}, {40, 30}, {640, 400}, {1, 1}}) {
        Bytes file =
            testkit::File(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        for (int frame = 0; frame < 20; ++frame) {
            std::vector<frame_run::ColourRun> runs;
            for (int left = width * height; left > 0;) {
                const int length = std::min(left, static_cast<int>(random() % 200 + 1));
                runs.push_back(
                    {static_cast<std::uint8_t>(random() % 16), static_cast<std::uint32_t>(length)});
                left -= length;
            }
            const Bytes record = testkit::RecordOfRuns(2, runs);
            file.insert(file.end(), record.begin(), record.end());
        }
        EXPECT_FALSE(LooksLikeClip(file)) << width << " x " << height;
    }
}

}  // namespace
}  // namespace framerun::clip
