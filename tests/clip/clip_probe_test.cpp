// Telling a clip from a frame-run file by its first bytes: clips of the
// kinds users bring are recognised, frame-run files (whose bytes have no
// signature) are not; and by its name, which may be an image sequence's
// pattern, without opening a FIFO.
#include "framerun/clip_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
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

TEST(NamesClip, ARegularFileByItsBytesAndAMissingNameByItsPattern) {
    testkit::TempDir dir;
    std::filesystem::copy_file(
        std::filesystem::path(FRAMERUN_SOURCE_DIR) / "tests/data/damaged-animation.apng",
        dir.Path() / "anim.apng");
    dir.Write("a.frn", testkit::SampleFile());
    // A frame-run file under a name with a pattern's % is read as what it is.
    dir.Write("%04d.png", testkit::SampleFile());
    dir.Write("empty", Bytes{});
    // Opened, a FIFO without a writer would hold the probe up.
    ASSERT_EQ(::mkfifo(dir.FilePath("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.Path() / "folder");
    const struct {
        const char* path;
        bool clip;
    } cases[] = {
        {"anim.apng", true}, {"frames/%04d.png", true}, {"a.frn", false},  {"%04d.png", false},
        {"empty", false},    {"fifo", false},           {"folder", false}, {"missing.mp4", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NamesClip(c.path), c.clip) << c.path;
    }
}

}  // namespace
}  // namespace framerun::clip
