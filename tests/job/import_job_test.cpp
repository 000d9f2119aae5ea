// Importing clips: the same records as converting the same frames as BMP
// files, palette colours kept, dithering chosen, the output rules of a
// conversion (never the clip itself, a stop after whole records) and a
// damaged clip's frames kept with the damage reported.
#include "framerun/import_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "framerun/png_writer.h"
#include "support/bmp_writer.h"
#include "support/clips.h"
#include "support/temp_dir.h"
#include "support/whole_frames.h"

namespace framerun::job {
namespace {

using Bytes = std::vector<std::uint8_t>;

ImportOptions OwnSize(std::uint32_t width, std::uint32_t height) {
    ImportOptions options;
    options.clip.size.width = width;
    options.clip.size.height = height;
    options.job.threads = 1;
    return options;
}

// A lossless clip at its own size, without dithering: the bytes that
// converting its frames, extracted as 24-bit BMP files, gives.
TEST(ImportClip, ALosslessClipGivesTheBytesOfConvertingItsFrames) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc2=duration=1:size=40x30:rate=10 anim.gif"));
    std::filesystem::create_directory("frames");
    ASSERT_TRUE(testkit::Ffmpeg("-i anim.gif -pix_fmt bgr24 -start_number 10000 frames/%d.bmp"));
    JobOptions convert;
    convert.directory = "frames";
    ConvertFrames(10000, 10009, "converted.frn", convert);
    const ImportResult result = ImportClip("anim.gif", "imported.frn", OwnSize(40, 30));
    EXPECT_EQ(result.framesWritten, 10);
    EXPECT_FALSE(result.damage.has_value());
    EXPECT_EQ(dir.Read("imported.frn"), dir.Read("frames/converted.frn"));
}

// The frames of a lossless clip, with each dithering: converting them on
// one thread or on several gives the bytes of importing the clip, where
// diffusion carries what each frame leaves to the next in frame order. 40
// small frames: more than a worker takes on at once (16).
TEST(ImportClip, ALosslessClipDitheredGivesTheBytesOfConvertingItsFramesDithered) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc2=duration=4:size=48x36:rate=10 anim.gif"));
    std::filesystem::create_directory("frames");
    ASSERT_TRUE(testkit::Ffmpeg("-i anim.gif -pix_fmt bgr24 -start_number 1 frames/%d.bmp"));
    for (const colour::Dither d :
         {colour::Dither::None, colour::Dither::Ordered, colour::Dither::Diffusion}) {
        ImportOptions options = OwnSize(48, 36);
        options.dither = d;
        const ImportResult result = ImportClip("anim.gif", "imported.frn", options);
        EXPECT_EQ(result.framesWritten, 40) << colour::NameOf(d);
        for (const int threads : {1, 3}) {
            JobOptions convert;
            convert.directory = "frames";
            convert.dither = d;
            convert.threads = threads;
            ConvertFrames(1, 40, "converted.frn", convert);
            EXPECT_EQ(dir.Read("frames/converted.frn"), dir.Read("imported.frn"))
                << colour::NameOf(d) << ", " << threads << " threads";
        }
    }
}

// A picture past the 256 KiB a frame file is read whole up to, reduced with
// each dithering: converting it as a BMP file, read a band of rows at a
// time, gives the bytes of importing it as a PNG at its own size, which is
// reduced whole.
TEST(ImportClip, ADitheredPictureGivesTheBytesOfConvertingItDithered) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    constexpr int kWidth = 640;
    constexpr int kHeight = 480;
    std::vector<colour::Colour> colours;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            colours.push_back(colour::MakeColour(static_cast<std::uint8_t>(x * 255 / (kWidth - 1)),
                                                 static_cast<std::uint8_t>(y * 255 / (kHeight - 1)),
                                                 static_cast<std::uint8_t>((x + y) / 5)));
        }
    }
    dir.Write("1.bmp", bmptest::Bmp24(kWidth, kHeight, colours));
    ASSERT_TRUE(testkit::Ffmpeg("-i 1.bmp -pix_fmt rgb24 picture.png"));
    for (const colour::Dither d :
         {colour::Dither::None, colour::Dither::Ordered, colour::Dither::Diffusion}) {
        ImportOptions options = OwnSize(kWidth, kHeight);
        options.dither = d;
        ImportClip("picture.png", "imported.frn", options);
        // Bands of one thread's size, and of several threads' sharing them.
        for (const int threads : {1, 4}) {
            JobOptions convert;
            convert.dither = d;
            convert.threads = threads;
            ConvertFrames(1, 1, "converted.frn", convert);
            EXPECT_EQ(dir.Read("converted.frn"), dir.Read("imported.frn"))
                << colour::NameOf(d) << ", " << threads << " threads";
        }
    }
}

// Bars of the 16 palette colours, one pixel wide, in a PNG: every pixel
// keeps its colour's index, with or without dithering.
TEST(ImportClip, PaletteColoursKeepTheirIndexes) {
    testkit::TempDir dir;
    const std::vector<colour::Colour> palette(colour::SystemPalette16.begin(),
                                              colour::SystemPalette16.end());
    frame_run::WriteIndexedPng("bars.png", 16, 4, palette, [](std::span<std::uint8_t> row) {
        for (std::size_t x = 0; x < row.size(); ++x) {
            row[x] = static_cast<std::uint8_t>(x);
        }
    });
    for (const colour::Dither d :
         {colour::Dither::None, colour::Dither::Ordered, colour::Dither::Diffusion}) {
        ImportOptions options = OwnSize(16, 4);
        options.dither = d;
        ImportClip("bars.png", "bars.frn", options);
        Bytes want = {16, 0, 4, 0, 1};
        for (int y = 0; y < 4; ++y) {
            for (std::uint8_t x = 0; x < 16; ++x) {
                want.insert(want.end(), {x, 1});
            }
        }
        EXPECT_EQ(dir.Read("bars.frn"), want) << colour::NameOf(d);
    }
}

TEST(ImportClip, TheClipItselfIsNeverTheOutput) {
    testkit::TempDir dir;
    const std::vector<colour::Colour> palette(colour::SystemPalette16.begin(),
                                              colour::SystemPalette16.end());
    frame_run::WriteIndexedPng("a.png", 2, 2, palette,
                               [](std::span<std::uint8_t> row) { row[0] = row[1] = 4; });
    const Bytes before = dir.Read("a.png");
    std::filesystem::create_symlink("a.png", "link.png");
    for (const char* output : {"a.png", "./a.png", "link.png"}) {
        EXPECT_THROW(ImportClip("a.png", output, OwnSize(2, 2)), Exception) << output;
        EXPECT_EQ(dir.Read("a.png"), before) << output;
    }
}

TEST(ImportClip, AStopEndsAfterWholeRecords) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=2:size=64x48:rate=10 "
                        "-pix_fmt yuv420p clip.mp4"));
    std::atomic<bool> stop = false;
    ImportOptions options;
    options.job.progress = [&](std::int64_t done, std::int64_t) { stop = done == 3; };
    options.job.stop = &stop;
    const ImportResult result = ImportClip("clip.mp4", "out.frn", options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.framesWritten, 3);
    EXPECT_EQ(testkit::WholeFramesIn(dir.Read("out.frn")), 3);
}

// A sequence of pictures whose fourth is cut short: the three before it are
// written, whole, and the damage is said in one line naming the clip.
TEST(ImportClip, ADamagedClipKeepsTheFramesBeforeTheDamage) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::DamagedSequence(dir.Path()));
    const ImportResult result = ImportClip("f%04d.png", "out.frn", OwnSize(32, 24));
    EXPECT_EQ(result.framesWritten, 3);
    ASSERT_TRUE(result.damage.has_value());
    EXPECT_EQ(result.damage->find('\n'), std::string::npos);
    EXPECT_EQ(result.damage->rfind("f%04d.png: damaged after 3 frames: ", 0), 0u) << *result.damage;
    EXPECT_EQ(testkit::WholeFramesIn(dir.Read("out.frn")), 3);
}

// A clip that cannot give its first frame leaves an existing output as it
// was: one that cannot be opened, one damaged in its first frame, one that
// gives no frame (or none in the part asked for).
TEST(ImportClip, AnExistingOutputIsKeptWhenNoFrameCanBeImported) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=2:size=32x24:rate=10 -pix_fmt yuv420p "
                        "clip.mp4"));
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.3:size=32x24:rate=10 "
                        "-start_number 1 f%04d.png"));
    Bytes first = dir.Read("f0001.png");
    first.resize(first.size() / 2);
    dir.Write("f0001.png", first);
    Bytes head = dir.Read("clip.mp4");
    head.resize(3000);
    dir.Write("head.mp4", head);
    const struct {
        const char* input;
        double start;
        const char* message;
    } cases[] = {
        {"missing.mp4", 0, "cannot open missing.mp4: No such file or directory"},
        {"head.mp4", 0, "cannot open head.mp4: "},
        {"f%04d.png", 0, "f%04d.png: damaged after 0 frames: "},
        {"clip.mp4", 5, "cannot import clip.mp4: it gives no frames in the part asked for"},
    };
    const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
    for (const auto& c : cases) {
        dir.Write("keep.frn", precious);
        ImportOptions options = OwnSize(32, 24);
        options.clip.start = c.start;
        try {
            ImportClip(c.input, "keep.frn", options);
            ADD_FAILURE() << c.input << " imported";
        } catch (const clip::ClipError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        EXPECT_EQ(dir.Read("keep.frn"), precious) << c.input;
    }
}

// The output is never a file the clip reads, by any name: the clip's own
// file, or any picture of its image sequence, left as it was.
TEST(ImportClip, NoFileTheClipReadsIsTheOutput) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.5:size=32x24:rate=10 "
                        "-start_number 1 a%d.png"));
    std::filesystem::copy_file("a1.png", "file:a1.png");
    const struct {
        const char* input;
        const char* output;
    } cases[] = {{"a%d.png", "a1.png"},
                 {"a%d.png", "a4.png"},
                 {"./a%d.png", "a5.png"},
                 {"file:a1.png", "file:a1.png"}};
    for (const auto& c : cases) {
        const Bytes before = dir.Read(c.output);
        try {
            ImportClip(c.input, c.output, OwnSize(32, 24));
            ADD_FAILURE() << c.input << " imported into " << c.output;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("the output ") + c.output +
                                                 " is the clip itself; nothing written");
        }
        EXPECT_EQ(dir.Read(c.output), before) << c.output;
    }
}

}  // namespace
}  // namespace framerun::job
