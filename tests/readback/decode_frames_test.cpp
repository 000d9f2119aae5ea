// Decoding frame-run files into BMP pictures: files the converter would not
// write, or cannot have written whole, and a stop request.
#include "framerun/decode_frames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "framerun/bmp_writer.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"
#include "support/written_bmp.h"

namespace framerun::readback {

using bmp::IndexedBmpTable;
using colour::Colour;
using colour::MakeColour;
using colour::SystemPalette16;
using frame_run::ColourRun;
using frame_run::ProblemKind;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::LoadColours;
using testkit::OneFrameFile;
using testkit::Record;
using testkit::RecordOfRuns;
using testkit::SampleFile;
using testkit::StoredTable;
using testkit::U16At;
using testkit::U32At;

TEST(DecodeFrames, ColourBytesAboveFifteenTakeFreeEntriesOfA4BitTable) {
    testkit::TempDir dir;
    // Frame 1 keeps to the palette; frame 2 holds 0xEF, the red component of
    // a colour outside it, and two neighbouring runs of navy.
    const Bytes file = File(4, 1, {Record(1, {{12, 4}}), Record(1, {{0xEF, 2}, {1, 1}, {1, 1}})});
    const DecodeResult result = DecodeFrames(file, dir.Path(), 7);
    EXPECT_EQ(result.framesWritten, 2u);
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_EQ(result.lossy.count, 0u);

    const Bytes first = dir.Read("7.bmp");
    // Offset 28 holds the bits per pixel, and offset 10, read below, the position of the pixels.
    EXPECT_EQ(U16At(first, 28), 4u);
    EXPECT_EQ(StoredTable(first),
              std::vector<Colour>(SystemPalette16.begin(), SystemPalette16.end()));
    const Bytes second = dir.Read("8.bmp");
    EXPECT_EQ(U16At(second, 28), 4u);
    EXPECT_EQ(U32At(second, 46), 16u);  // biClrUsed
    // 14 bytes of file header, 40 of info header and 16 table entries of 4 bytes.
    EXPECT_EQ(U32At(second, 10), 118u);
    // Navy keeps entry 1; 0xEF takes entry 0, the first the frame leaves
    // free, and navy's second colour entry 2.
    std::vector<Colour> table(SystemPalette16.begin(), SystemPalette16.end());
    table[0] = MakeColour(0xEF, 0, 0);
    table[2] = MakeColour(1, 0, 0);
    EXPECT_EQ(StoredTable(second), table);
    // Two pixels share a byte, the left one in the high half: entries 0, 0, 1, 2 become 0x00 and
    // 0x12. Two zero bytes pad the row to 4.
    EXPECT_EQ(Bytes(second.begin() + 118, second.end()), (Bytes{0x00, 0x12, 0, 0}));

    int width = 0;
    int height = 0;
    // Red is the low byte of a Colour. The two navy runs come back as different colours that both
    // stand for byte 1, which keeps the border between them when the picture is converted again.
    EXPECT_EQ(LoadColours("8.bmp", width, height),
              (std::vector<Colour>{0x0000EF, 0x0000EF, SystemPalette16[1], 0x000001}));
}

// More than 16 colours do not fit a 4-bit table: the frame becomes an
// 8-bit picture whose table holds the palette, then (entry, 0, 0).
TEST(DecodeFrames, AFrameOfMoreThanSixteenColoursIsAn8BitPicture) {
    testkit::TempDir dir;
    std::vector<ColourRun> runs;
    for (std::uint8_t b = 0; b < 16; ++b) {
        runs.push_back({b, 1});
    }
    // The seventeenth colour, one more than 4 bits can number. With its 2 pixels the row is 16 + 2
    // = 18 wide.
    runs.push_back({0xEF, 2});
    const DecodeResult result =
        DecodeFrames(OneFrameFile(18, 1, RecordOfRuns(1, runs)), dir.Path(), 7);
    EXPECT_EQ(result.framesWritten, 1u);
    EXPECT_EQ(result.lossy.count, 1u);
    EXPECT_EQ(result.lossy.overSixteenColours, 1u);
    // The number is the picture's, counted from the first number passed in, not the frame's
    // position in the file.
    EXPECT_EQ(result.lossy.firstNumbers, std::vector<std::int32_t>{7});

    const Bytes picture = dir.Read("7.bmp");
    EXPECT_EQ(U16At(picture, 28), 8u);
    EXPECT_EQ(U32At(picture, 46), 256u);  // biClrUsed
    // 14 + 40 header bytes and 256 table entries of 4 bytes.
    EXPECT_EQ(U32At(picture, 10), 1078u);
    EXPECT_EQ(StoredTable(picture), IndexedBmpTable(8));
    Bytes pixels(18);
    // At 8 bits each pixel is the frame's own byte, so bytes 0 to 15 appear unchanged and 0xEF
    // follows as itself.
    std::iota(pixels.begin(), pixels.begin() + 16, std::uint8_t{0});
    pixels[16] = pixels[17] = 0xEF;
    pixels.insert(pixels.end(), {0, 0});  // padding to 20 bytes
    EXPECT_EQ(Bytes(picture.begin() + 1078, picture.end()), pixels);
}

TEST(DecodeFrames, WritesTheFramesBeforeAProblemAndReturnsIt) {
    testkit::TempDir dir;
    // The third frame has one run of 3 pixels where 2 x 1 has room for 2; the first two are sound.
    const Bytes file =
        File(2, 1, {Record(1, {{1, 2}}), Record(1, {{2, 1}, {3, 1}}), Record(1, {{4, 3}})});
    const DecodeResult result = DecodeFrames(file, dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 2u);
    ASSERT_TRUE(result.problem.has_value());
    // The header takes bytes 0 to 3, the first record 4 to 6 and the second 7 to 11. Byte 12 is
    // the third record's counter width, so its run starts at 13. Frames count from 1 here, while
    // pictures count from 10000.
    EXPECT_EQ(result.problem->Message(), "frame 3 at byte 13: runs cover 3 pixels, want 2");
    EXPECT_TRUE(fs::exists(dir.Path() / "10000.bmp"));
    EXPECT_TRUE(fs::exists(dir.Path() / "10001.bmp"));
    EXPECT_FALSE(fs::exists(dir.Path() / "10002.bmp"));
}

TEST(DecodeFrames, AHeaderOnlyFileWritesNothing) {
    testkit::TempDir dir;
    // The file ends where a record could begin, so this is a file of no frames and not a truncated
    // one.
    const DecodeResult result = DecodeFrames(File(320, 200), dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 0u);
    EXPECT_FALSE(result.problem.has_value());
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(DecodeFrames, WritesNothingWhenAFrameWouldBeNumberedPast2147483647) {
    // Three frames take the numbers first to first + 2, so 2147483645 is the largest start that
    // fits a 32-bit signed number.
    const Bytes file = File(1, 1, {Record(1, {{1, 1}}), Record(1, {{2, 1}}), Record(1, {{3, 1}})});
    const struct {
        std::int32_t first;
        const char* message;  // none: all three are written
    } cases[] = {
        {2147483647,
         "frame 2 would be numbered past 2147483647; give a smaller --first; "
         "nothing written"},
        {2147483646,
         "frame 3 would be numbered past 2147483647; give a smaller --first; "
         "nothing written"},
        {2147483645, nullptr},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        try {
            const DecodeResult result = DecodeFrames(file, dir.Path(), c.first);
            EXPECT_EQ(c.message, nullptr) << c.first;
            EXPECT_EQ(result.framesWritten, 3u);
            EXPECT_TRUE(fs::exists(dir.Path() / "2147483647.bmp"));
        } catch (const Exception& e) {
            // Must end the test here when no message is expected, because the next line would
            // compare a string with a null pointer.
            ASSERT_NE(c.message, nullptr) << c.first;
            EXPECT_EQ(std::string(e.what()), c.message);
            // The last number is checked before the first picture is written; otherwise the frames
            // that still fit would be left here.
            EXPECT_TRUE(fs::is_empty(dir.Path())) << c.first;
        }
    }
}

TEST(DecodeFrames, AStopFlagAlreadySetWritesNothing) {
    testkit::TempDir dir;
    const std::atomic<bool> stop = true;
    // The second file has two 0 x 0 frames, each just a counter width and no runs. The stop has to
    // be noticed even where there are no pixels to go through.
    for (const Bytes& file : {SampleFile(), File(0, 0, {{1}, {1}})}) {
        const DecodeResult result = DecodeFrames(file, dir.Path(), 10000, &stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_EQ(result.framesWritten, 0u);
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

TEST(DecodeFrames, RefusesFramesOfMoreThan2To28PixelsBeforeWritingAny) {
    testkit::TempDir dir;
    const DecodeResult result =
        DecodeFrames(File(65535, 65535, {Record(4, {{1, 65535u * 65535u}})}), dir.Path(), 10000);
    EXPECT_EQ(result.framesWritten, 0u);
    ASSERT_TRUE(result.problem.has_value());
    EXPECT_EQ(result.problem->kind, ProblemKind::TooManyPixels);
    // The problem is placed at the header, as the two dimensions there are enough to decide it.
    EXPECT_EQ(result.problem->Message(),
              "header at byte 0: frames of 4294836225 pixels, want at most 268435456 (the largest "
              "picture framerun reads)");
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

}  // namespace
}  // namespace framerun::readback
