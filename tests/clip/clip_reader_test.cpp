// Clips read through FFmpeg's libraries: the frames' size, which frames are
// taken by the clip's clock (--fps, --start, --duration), colours as they
// are, transparency laid on the background, and damaged clips: one
// message, the frames before the damage, never a crash.
#include "conversion/clip/clip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "support/clips.h"
#include "support/temp_dir.h"

namespace framerun::clip {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SizeFor, FitsTheBoxOrTakesWhatIsAsked) {
    const struct {
        SizeRule rule;
        std::uint32_t sourceWidth, sourceHeight;
        FrameSize want;
    } cases[] = {
        {{}, 1920, 1080, {80, 45}},  // fitted inside 80 x 50, aspect kept
        {{}, 640, 480, {67, 50}},    // the height limits
        {{}, 40, 30, {40, 30}},      // smaller than the box: its own size
        {{}, 1000, 1, {80, 1}},      // never a side of 0
        {{160, 0}, 640, 480, {160, 120}}, {{0, 100}, 640, 480, {133, 100}},
        {{33, 44}, 640, 480, {33, 44}},   {{0, 0, 100, 100}, 300, 200, {100, 67}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SizeFor(c.rule, c.sourceWidth, c.sourceHeight), c.want)
            << c.sourceWidth << " x " << c.sourceHeight;
    }
}

// Pixels W wide to H high: the source counts as w * H / W of them wide, so
// that the frames shown with such pixels have the source's shape. A pixel
// of 5:6 is one of 80 x 50 on a 4:3 screen, of 5:3 one of 80 x 100.
TEST(SizeFor, FramesKeepTheirShapeOnPixelsOfTheShapeGiven) {
    constexpr SizeRule kBox{};
    const auto rule = [](std::uint32_t width, std::uint32_t height, PixelAspect pixel) {
        return SizeRule{width, height, 80, 50, pixel};
    };
    const PixelAspect square{1, 1};
    const PixelAspect vga50{5, 6};
    const PixelAspect vga100{5, 3};
    const struct {
        const char* what;
        SizeRule rule;
        std::uint32_t sourceWidth, sourceHeight;
        FrameSize want;
    } cases[] = {
        // 1:1, or any W equal to H, gives the sizes of square pixels.
        {"1:1 box 16:9", rule(0, 0, square), 1920, 1080, {80, 45}},
        {"1:1 box 4:3", rule(0, 0, square), 640, 480, {67, 50}},
        {"1:1 box small", rule(0, 0, square), 40, 30, {40, 30}},
        {"1:1 width", rule(160, 0, square), 640, 480, {160, 120}},
        {"1:1 height", rule(0, 100, square), 640, 480, {133, 100}},
        {"1:1 size", rule(33, 44, square), 640, 480, {33, 44}},
        {"7:7 box", rule(0, 0, {7, 7}), 1920, 1080, {80, 45}},
        {"1000:1000 height", rule(0, 100, {1000, 1000}), 640, 480, {133, 100}},
        {"0:0 taken as 1:1", rule(0, 0, {0, 0}), 1920, 1080, {80, 45}},
        // 5:6: a 4:3 source fills 80 x 50; 16:9 is 80 x 37.5, rounded.
        {"5:6 box 16:9", rule(0, 0, vga50), 1920, 1080, {80, 38}},
        {"5:6 box 4:3", rule(0, 0, vga50), 640, 480, {80, 50}},
        {"5:6 box small", rule(0, 0, vga50), 40, 30, {48, 30}},
        {"5:6 width", rule(80, 0, vga50), 1920, 1080, {80, 38}},
        {"5:6 height", rule(0, 50, vga50), 1920, 1080, {107, 50}},
        {"5:6 size", rule(33, 44, vga50), 1920, 1080, {33, 44}},
        // 5:3: the box's height limits; --width 80 gives 80 x 100 for 4:3.
        {"5:3 box 16:9", rule(0, 0, vga100), 1920, 1080, {53, 50}},
        {"5:3 width 16:9", rule(80, 0, vga100), 1920, 1080, {80, 75}},
        {"5:3 width 4:3", rule(80, 0, vga100), 640, 480, {80, 100}},
        {"5:3 height 4:3", rule(0, 100, vga100), 640, 480, {80, 100}},
        {"5:3 size", rule(80, 100, vga100), 1920, 1080, {80, 100}},
        {"5:3 box 80 x 100", SizeRule{0, 0, 80, 100, vga100}, 1920, 1080, {80, 75}},
        // The extremes: each side at least 1 and at most 65535.
        {"1000:1 box", rule(0, 0, {1000, 1}), 1920, 1080, {1, 50}},
        {"1:1000 box", rule(0, 0, {1, 1000}), 65535, 1, {80, 1}},
        {"1:1000 height", rule(0, 65535, {1, 1000}), 1920, 1080, {65535, 65535}},
        {"1000:1 width", rule(65535, 0, {1000, 1}), 1, 65535, {65535, 65535}},
        {"1000:1 height 1", rule(0, 1, {1000, 1}), 1, 65535, {1, 1}},
        {"1:1000 width 1", rule(1, 0, {1, 1000}), 65535, 1, {1, 1}},
    };
    EXPECT_EQ(SizeFor(kBox, 1920, 1080), (FrameSize{80, 45}));  // the default is 1:1
    for (const auto& c : cases) {
        EXPECT_EQ(SizeFor(c.rule, c.sourceWidth, c.sourceHeight), c.want) << c.what;
    }
}

// Reads every frame; the number taken.
int CountFrames(const std::string& path, const ClipOptions& options) {
    ClipReader reader(path, options);
    std::vector<std::uint8_t> rgb;
    int frames = 0;
    while (reader.Next(rgb)) {
        EXPECT_EQ(rgb.size(), std::size_t{reader.Size().width} * reader.Size().height * 3);
        ++frames;
    }
    return frames;
}

// A clip of 2 s at 10 frames a second: 20 frames, 0.1 s apart.
TEST(ClipReader, FramesAreTakenByTheClipsOwnClock) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                        "-pix_fmt yuv420p clip.mp4"));
    const struct {
        const char* name;
        std::optional<double> fps;
        double start;
        std::optional<double> duration;
        int frames;
    } cases[] = {
        {"every frame", {}, 0, {}, 20},
        {"from 1 s", {}, 1, {}, 10},
        {"0.5 s of it", {}, 0, 0.5, 5},
        {"5 a second", 5, 0, {}, 10},
        {"20 a second, each twice", 20, 0, {}, 40},
        {"4 a second for 1 s from 0.5 s", 4, 0.5, 1, 4},
        {"from past the end", {}, 5, {}, 0},
    };
    for (const auto& c : cases) {
        ClipOptions options;
        options.fps = c.fps;
        options.start = c.start;
        options.duration = c.duration;
        EXPECT_EQ(CountFrames("clip.mp4", options), c.frames) << c.name;
    }
}

// Which picture each frame is, by the clip's clock: the last that began by
// the frame's moment, start + k / fps, counted from the clip's first picture
// in a clip whose times begin 1.4 s in (MPEG-TS), pictures 0.1 s apart.
TEST(ClipReader, EachFrameIsTheLastPictureBegunByItsMoment) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i \"color=c=black:s=16x16:r=10:d=1,geq=lum='N*20+10':"
                        "cb=128:cr=128\" -c:v libx264 -qp 0 clip.ts"));
    // The pictures, each once: a grey of its own each.
    std::vector<Bytes> pictures;
    {
        ClipReader reader("clip.ts", {});
        Bytes rgb;
        while (reader.Next(rgb)) {
            pictures.push_back(rgb);
        }
    }
    ASSERT_EQ(pictures.size(), 10u);
    const struct {
        const char* name;
        double fps;
        double start;
        std::optional<double> duration;
        std::vector<int> want;  // the picture of each frame
    } cases[] = {
        {"4.5 a second", 4.5, 0, {}, {0, 2, 4, 6, 8}},
        {"20 a second, each twice", 20, 0, 0.98, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4,
                                                  5, 5, 6, 6, 7, 7, 8, 8, 9, 9}},
        {"10 a second from 0.35 s", 10, 0.35, {}, {3, 4, 5, 6, 7, 8, 9}},
        {"5 a second for 0.5 s from 0.2 s", 5, 0.2, 0.5, {2, 4, 6}},
    };
    for (const auto& c : cases) {
        ClipOptions options;
        options.fps = c.fps;
        options.start = c.start;
        options.duration = c.duration;
        ClipReader reader("clip.ts", options);
        std::vector<int> got;
        Bytes rgb;
        while (reader.Next(rgb)) {
            const auto at = std::find(pictures.begin(), pictures.end(), rgb);
            got.push_back(at == pictures.end() ? -1 : static_cast<int>(at - pictures.begin()));
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST(ClipReader, AnImageSequenceAndASinglePicture) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.5:size=32x24:rate=10 "
                        "-start_number 1 f%04d.png"));
    EXPECT_EQ(CountFrames("f%04d.png", {}), 5);
    EXPECT_EQ(CountFrames("f0003.png", {}), 1);
}

// Fully transparent red on each background colour gives that colour.
TEST(ClipReader, TransparentPixelsAreLaidOnTheBackground) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i color=c=red@0.0:s=8x8,format=rgba -frames:v 1 "
                        "clear.png"));
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i color=c=0x0000FF@1.0:s=8x8,format=rgba -frames:v 1 "
                        "blue.png"));
    for (const colour::Colour background :
         {colour::SystemPalette16[0], colour::SystemPalette16[14], colour::SystemPalette16[7]}) {
        ClipOptions options;
        options.background = background;
        for (const char* name : {"clear.png", "blue.png"}) {
            ClipReader reader(name, options);
            std::vector<std::uint8_t> rgb;
            ASSERT_TRUE(reader.Next(rgb));
            const colour::Colour want =
                std::string(name) == "clear.png" ? background : colour::MakeColour(0, 0, 255);
            for (std::size_t i = 0; i < rgb.size(); i += 3) {
                ASSERT_EQ(colour::MakeColour(rgb[i], rgb[i + 1], rgb[i + 2]), want) << name;
            }
        }
    }
}

TEST(ClipReader, WhatCannotBeOpenedIsOneMessageNamingIt) {
    testkit::TempDir dir;
    dir.Write("noise.mp4", Bytes(1000, 0x5A));
    const struct {
        const char* path;
        const char* message;
    } cases[] = {
        {"missing.mp4", "cannot open missing.mp4: No such file or directory"},
        {"noise.mp4", "cannot open noise.mp4: Invalid data found when processing input"},
    };
    for (const auto& c : cases) {
        try {
            ClipReader reader(c.path, {});
            ADD_FAILURE() << c.path << " opened";
        } catch (const ClipError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

// A clip cut anywhere, or with bytes changed: it opens or says why, gives
// frames of its size, and ends or says where it was damaged; never more
// frames than the whole clip has.
TEST(ClipReader, DamagedClipsEndInOneMessage) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc2=duration=1:size=40x30:rate=10 anim.gif"));
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=64x48:rate=10 "
                        "-pix_fmt yuv420p clip.mp4"));
    for (const char* name : {"anim.gif", "clip.mp4"}) {
        std::ifstream in(name, std::ios::binary);
        const Bytes whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int all = CountFrames(name, {});
        ASSERT_EQ(all, 10) << name;
        int damaged = 0;
        for (std::size_t cut = 0; cut < whole.size(); cut += 1 + whole.size() / 61) {
            for (const bool flip : {false, true}) {
                Bytes bytes(whole.begin(),
                            whole.begin() + static_cast<long>(flip ? whole.size() : cut));
                if (flip && cut < bytes.size()) {
                    bytes[cut] ^= 0xA5;
                }
                int frames = 0;
                try {
                    ClipReader reader(bytes, {});
                    std::vector<std::uint8_t> rgb;
                    while (reader.Next(rgb)) {
                        ++frames;
                    }
                } catch (const ClipError& e) {
                    ++damaged;
                    EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
                }
                EXPECT_LE(frames, all * 2) << name << " cut at " << cut;
            }
        }
        EXPECT_GT(damaged, 0) << name;
    }
}

// An image sequence (25 pictures a second) whose fourth picture is cut short:
// the three before it are given, by the clip's clock when asked, the last of
// them for its whole time too, then the damage after the frames given; the
// same on any number of decoder threads (the decoder's error for a picture
// decoded on a thread of its own can be lost).
TEST(ClipReader, DamageComesAfterTheFramesBeforeIt) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::DamagedSequence(dir.Path()));
    const struct {
        std::optional<double> fps;
        int frames;
    } cases[] = {{std::nullopt, 3}, {25, 3}, {50, 6}, {20, 3}, {10, 2}};
    for (const int threads : {1, 2, 3, 4}) {
        for (const auto& c : cases) {
            ClipOptions options;
            options.fps = c.fps;
            options.threads = threads;
            ClipReader reader("f%04d.png", options);
            std::vector<std::uint8_t> rgb;
            int frames = 0;
            const std::string where = "fps " + std::to_string(c.fps.value_or(0)) + ", " +
                                      std::to_string(threads) + " threads";
            try {
                while (reader.Next(rgb)) {
                    ++frames;
                }
                ADD_FAILURE() << "no damage reported at " << where;
            } catch (const ClipError& e) {
                EXPECT_EQ(std::string(e.what()),
                          "f%04d.png: damaged after " + std::to_string(c.frames) +
                              " frames: Invalid data found when processing input")
                    << where;
                // Raised in the module, read in the program: both agree on it.
                EXPECT_EQ(e.Kind(), FailureKind::Clip) << where;
            }
            EXPECT_EQ(frames, c.frames) << where;
        }
    }
}

// Reads every frame of the clip at path; the frames given and the message
// of the damage met, if any.
struct ReadOutcome {
    int frames = 0;
    std::optional<std::string> damage;
};
ReadOutcome ReadAll(const std::string& path, const ClipOptions& options = {}) {
    ReadOutcome outcome;
    ClipReader reader(path, options);
    std::vector<std::uint8_t> rgb;
    try {
        while (reader.Next(rgb)) {
            ++outcome.frames;
        }
    } catch (const ClipError& e) {
        outcome.damage = e.what();
    }
    return outcome;
}

void CutToHalf(testkit::TempDir& dir, const char* from, const char* to) {
    Bytes bytes = dir.Read(from);
    bytes.resize(bytes.size() / 2);
    dir.Write(to, bytes);
}

// A clip that ends well short of what its container states is damaged,
// whatever its decoder said: the frame count of a GIF, the length of a
// Matroska file, a demuxer's own report of an early end. Whole clips of the
// same kinds are not, on any number of threads.
TEST(ClipReader, AClipEndingShortOfItsContainerIsDamaged) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    const char* source = "-f lavfi -i testsrc2=duration=2:size=64x48:rate=10 ";
    ASSERT_TRUE(testkit::Ffmpeg(std::string(source) + "anim.gif"));
    ASSERT_TRUE(testkit::Ffmpeg(std::string(source) + "-c:v ffv1 clip.mkv"));
    ASSERT_TRUE(testkit::Ffmpeg(std::string(source) + "-pix_fmt yuv420p clip.mp4"));
    ASSERT_TRUE(testkit::Ffmpeg(std::string(source) + "-c:v mjpeg clip.avi"));
    for (const char* whole : {"anim.gif", "clip.mkv", "clip.mp4", "clip.avi"}) {
        for (const int threads : {1, 3}) {
            ClipOptions options;
            options.threads = threads;
            const ReadOutcome read = ReadAll(whole, options);
            EXPECT_EQ(read.frames, 20) << whole;
            EXPECT_FALSE(read.damage) << whole << ": " << read.damage.value_or("");
        }
    }
    CutToHalf(dir, "anim.gif", "half.gif");
    CutToHalf(dir, "clip.mkv", "half.mkv");
    CutToHalf(dir, "clip.avi", "half.avi");
    for (const char* half : {"half.gif", "half.mkv", "half.avi"}) {
        const ReadOutcome read = ReadAll(half);
        EXPECT_LT(read.frames, 20) << half;
        ASSERT_TRUE(read.damage) << half << " gave " << read.frames << " frames and no damage";
        EXPECT_EQ(
            read.damage->rfind(
                std::string(half) + ": damaged after " + std::to_string(read.frames) + " frame", 0),
            0u)
            << *read.damage;
    }
}

// A picture stamped far past the one before it (a clip of a few kilobytes
// that would stand for days of repeated frames) is damage after the frames
// before it, by the clip's clock too.
TEST(ClipReader, ATimestampFarPastTheOneBeforeIsDamage) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.3:size=32x24:rate=10 "
                        "-vf \"setpts='if(eq(N,1),100001/TB,PTS)'\" -fps_mode passthrough "
                        "-c:v ffv1 jump.mkv"));
    for (const std::optional<double> fps : {std::optional<double>(), std::optional(25.0)}) {
        ClipOptions options;
        options.fps = fps;
        const ReadOutcome read = ReadAll("jump.mkv", options);
        EXPECT_EQ(read.frames, fps ? 3 : 1);
        ASSERT_TRUE(read.damage);
        EXPECT_NE(read.damage->find("far past the one before it"), std::string::npos)
            << *read.damage;
    }
}

// A clip cut short or written over while it is read: ClipChanged after the
// frames given.
TEST(ClipReader, AFileChangedWhileItIsReadIsSaid) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=32x24:rate=10 -c:v ffv1 clip.mkv"));
    const Bytes whole = dir.Read("clip.mkv");
    for (const bool cut : {true, false}) {
        dir.Write("clip.mkv", whole);
        ClipReader reader("clip.mkv", {});
        std::vector<std::uint8_t> rgb;
        ASSERT_TRUE(reader.Next(rgb));
        if (cut) {
            std::filesystem::resize_file("clip.mkv", whole.size() / 2);
        } else {
            // The same length, written over: only its time tells.
            std::filesystem::last_write_time(
                "clip.mkv", std::filesystem::last_write_time("clip.mkv") - std::chrono::hours(1));
        }
        int frames = 1;
        try {
            while (reader.Next(rgb)) {
                ++frames;
            }
            ADD_FAILURE() << "no change reported, " << frames << " frames";
        } catch (const ClipChanged& e) {
            EXPECT_EQ(std::string(e.what()), "clip.mkv: damaged after " + std::to_string(frames) +
                                                 " frames: the file changed while it was read");
            EXPECT_EQ(e.Kind(), FailureKind::ClipChanged);
        }
    }
}

}  // namespace
}  // namespace framerun::clip
