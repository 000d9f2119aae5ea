// Importing clips: the same records as converting the same frames as BMP
// files, palette colours kept, dithering chosen, the output rules of a
// conversion (never the clip itself, a stop after whole records) and a
// damaged clip's frames kept with the damage reported.
#include "conversion/job/import_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "conversion/frame_run/png_writer.h"
#include "conversion/frame_run/reader.h"
#include "support/bmp_writer.h"
#include "support/clips.h"
#include "support/temp_dir.h"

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
        JobOptions convert;
        convert.dither = d;
        convert.threads = 1;
        ConvertFrames(1, 1, "converted.frn", convert);
        ImportOptions options = OwnSize(kWidth, kHeight);
        options.dither = d;
        ImportClip("picture.png", "imported.frn", options);
        EXPECT_EQ(dir.Read("converted.frn"), dir.Read("imported.frn")) << colour::NameOf(d);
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
    const Bytes bytes = dir.Read("out.frn");
    frame_run::FrameRunReader reader(bytes);
    int frames = 0;
    while (reader.Next()) {
        ++frames;
    }
    EXPECT_FALSE(reader.Problem().has_value());
    EXPECT_EQ(frames, 3);
}

// A sequence of pictures whose fourth is cut short: the three before it are
// written, whole, and the damage is said in one line naming the clip.
TEST(ImportClip, ADamagedClipKeepsTheFramesBeforeTheDamage) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=0.6:size=32x24:rate=10 "
                        "-start_number 1 f%04d.png"));
    Bytes fourth = dir.Read("f0004.png");
    fourth.resize(fourth.size() / 2);
    dir.Write("f0004.png", fourth);
    const ImportResult result = ImportClip("f%04d.png", "out.frn", OwnSize(32, 24));
    EXPECT_EQ(result.framesWritten, 3);
    ASSERT_TRUE(result.damage.has_value());
    EXPECT_EQ(result.damage->find('\n'), std::string::npos);
    EXPECT_EQ(result.damage->rfind("f%04d.png: damaged after 3 frames: ", 0), 0u) << *result.damage;
    const Bytes bytes = dir.Read("out.frn");
    frame_run::FrameRunReader reader(bytes);
    std::int64_t frames = 0;
    while (reader.Next()) {
        ++frames;
    }
    EXPECT_FALSE(reader.Problem().has_value());
    EXPECT_EQ(frames, 3);
}

}  // namespace
}  // namespace framerun::job
