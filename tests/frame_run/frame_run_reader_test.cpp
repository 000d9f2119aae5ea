/*
 * Feeds hand-built frame-run bytes to FrameRunReader and FrameRowDecoder and compares what comes
 * out with tables worked out by hand. A file here is a header of four bytes, width then height,
 * followed by frames; a frame is a counter width byte, then runs of a colour byte and a
 * little-endian length. The two parameterized tests walk good files and malformed ones, calling
 * Next until it returns nothing and then asking Problem whether that was the end or a fault.
 * CheckReadsCleanly applies the same rules with no expected table, to cut and altered copies of
 * one file. The remaining tests cover rows, files on disk, ownership of bytes and the wording for
 * picture files.
 */
#include "framerun/frame_run_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

#include "conversion/frame_run/format.h"
#include "framerun/input_file.h"

#include "support/frame_plane.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {

using frame_run::CheckPictureSize;
using frame_run::ColourRun;
using frame_run::FrameRecord;
using frame_run::FrameRowDecoder;
using frame_run::FrameRunHeader;
using frame_run::FrameRunReader;
using frame_run::kFrameRunHeaderSize;
using frame_run::ProblemKind;
using frame_run::ReadProblem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::Record;

Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---------------------------------------------------------------------------
// Consistent files: every frame read back with its runs and its pixels.

struct WantFrame {
    // Where the frame's counter width byte lies, counted from the start of the file. The first
    // frame is at 4, right after the header.
    std::uint64_t offset;
    std::uint8_t counterWidth;
    // Runs in file order. Their number and the counter width also fix the expected record size, so
    // the size needs no field of its own.
    std::vector<ColourRun> runs;
    Bytes plane;  // rows top to bottom
};

// One consistent file with all that the reader must report about it. The rows are filled by
// position, so a new field in the middle shifts the values of the rows below.
struct GoodCase {
    const char* name;
    Bytes file;
    FrameRunHeader header;
    std::vector<WantFrame> frames;

    // GoogleTest finds this friend by argument-dependent lookup and prints the name for a failing
    // row. Without it the whole struct would be dumped as raw bytes.
    friend void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<GoodCase> GoodCases() {
    std::vector<GoodCase> cases;
    // A 3 x 2 header promises six pixels per frame but not that there is a frame: a file that
    // stops after the header is complete.
    cases.push_back({"HeaderOnly", File(3, 2), {3, 2}, {}});
    cases.push_back({"TwoByTwoOneColour",
                     File(2, 2, {Record(1, {{9, 4}})}),
                     {2, 2},
                     {{4, 1, {{9, 4}}, {9, 9, 9, 9}}}});
    // A run goes on from the end of one row onto the next.
    cases.push_back({"RunAcrossRowEnd",
                     File(3, 2, {Record(1, {{0, 5}, {15, 1}})}),
                     {3, 2},
                     {{4, 1, {{0, 5}, {15, 1}}, {0, 0, 0, 0, 0, 15}}}});
    // The offsets follow from the record sizes. Frame 1 takes 1 + 2 * (1 + 1) = 5 bytes, so frame
    // 2 starts at 4 + 5 = 9; that one takes 1 + 1 * (1 + 2) = 4 bytes, so frame 3 starts at 13.
    // The counter width may change from frame to frame.
    cases.push_back(
        {"FramesOfEveryCounterWidth",
         File(3, 1, {Record(1, {{1, 2}, {2, 1}}), Record(2, {{3, 3}}), Record(4, {{4, 3}})}),
         {3, 1},
         {{4, 1, {{1, 2}, {2, 1}}, {1, 1, 2}},
          {9, 2, {{3, 3}}, {3, 3, 3}},
          {13, 4, {{4, 3}}, {4, 4, 4}}}});
    // 90000 does not fit in two bytes, hence the four-byte counter in the first frame and three
    // runs in the second. The lengths 4660, 65244 and 20096 add up to 90000. Bytes taken in the
    // wrong order would turn 20096 (0x4E80) into 32846 (0x804E), and the frame would no longer add
    // up.
    cases.push_back({"LongRunsTakeTheirBytesLittleEndian",
                     File(300, 300,
                          {Record(4, {{14, 90000}}),
                           Record(2, {{1, 0x1234}, {2, 0xFEDC}, {3, 90000 - 0x1234 - 0xFEDC}})}),
                     {300, 300},
                     {{4, 4, {{14, 90000}}, Bytes(90000, 14)},
                      {10,
                       2,
                       {{1, 0x1234}, {2, 0xFEDC}, {3, 90000 - 0x1234 - 0xFEDC}},
                       Concat(Concat(Bytes(0x1234, 1), Bytes(0xFEDC, 2)),
                              Bytes(90000 - 0x1234 - 0xFEDC, 3))}}});
    // A colour byte above 15 is the red component of a colour outside the
    // palette: legal, and counted.
    cases.push_back({"ColourBytesAboveFifteen",
                     File(2, 2, {Record(1, {{0xEF, 1}, {3, 2}, {0x10, 1}})}),
                     {2, 2},
                     {{4, 1, {{0xEF, 1}, {3, 2}, {0x10, 1}}, {0xEF, 3, 3, 0x10}}}});
    // Without pixels a frame is its counter width byte alone.
    cases.push_back({"EmptyFramesOfZeroByZero",
                     File(0, 0, {Record(1, {}), Record(1, {}), Record(1, {})}),
                     {0, 0},
                     {{4, 1, {}, {}}, {5, 1, {}, {}}, {6, 1, {}, {}}}});
    // 5 x 0 has no pixels either, so the frame is complete after one byte, whatever its counter
    // width says.
    cases.push_back(
        {"EmptyFrameOfWidthWithoutHeight", File(5, 0, {Record(2, {})}), {5, 0}, {{4, 2, {}, {}}}});
    // 65535 * 65535 = 4294836225 still fits in 32 bits, so a single run can cover the largest
    // frame. The u suffixes matter: as int the product would overflow. The plane stays empty
    // because the test does not compare it at this size.
    cases.push_back({"LargestHeader",
                     File(65535, 65535, {Record(4, {{7, 65535u * 65535u}})}),
                     {65535, 65535},
                     {{4, 4, {{7, 65535u * 65535u}}, {}}}});
    return cases;
}

class FrameRunReaderGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(FrameRunReaderGood, ReadsEveryFrameAndNoProblem) {
    const GoodCase& c = GetParam();
    FrameRunReader reader(c.file);
    EXPECT_EQ(reader.Header().width, c.header.width);
    EXPECT_EQ(reader.Header().height, c.header.height);
    std::uint64_t number = 0;
    for (const WantFrame& want : c.frames) {
        ++number;
        SCOPED_TRACE("frame " + std::to_string(number));
        const auto frame = reader.Next();
        // The streamed message is evaluated just when the assertion fails. ASSERT rather than
        // EXPECT, since the lines below dereference the frame.
        ASSERT_TRUE(frame.has_value()) << reader.Problem()->Message();
        EXPECT_EQ(frame->Number(), number);
        EXPECT_EQ(frame->Offset(), want.offset);
        EXPECT_EQ(frame->CounterWidth(), want.counterWidth);
        // One counter width byte, then a colour byte and a counter for each run: two runs with
        // one-byte counters make 1 + 2 * 2 = 5.
        EXPECT_EQ(frame->Size(), 1 + want.runs.size() * (1u + want.counterWidth));
        std::vector<ColourRun> runs;
        for (std::uint64_t i = 0; i < frame->RunCount(); ++i) {
            runs.push_back(frame->RunAt(i));
        }
        EXPECT_EQ(runs, want.runs);
        std::uint64_t outside = 0;
        std::uint32_t longest = 0;
        for (const ColourRun& r : want.runs) {
            // Runs are counted here, not pixels. In ColourBytesAboveFifteen, 0xEF and 0x10 count
            // and 3 does not, which gives 2.
            outside += r.colour > 15 ? 1 : 0;
            longest = std::max(longest, r.length);
        }
        EXPECT_EQ(frame->RunsOutsidePalette(), outside);
        EXPECT_EQ(frame->LongestRun(), longest);
        EXPECT_EQ(frame->Pixels(), c.header.Pixels());
        // The 65535 x 65535 frame is checked by its runs only: its plane
        // would take 4 GiB.
        if (c.header.Pixels() <= 1'000'000) {
            EXPECT_EQ(testkit::DecodePlane(*frame, reader.Header()), want.plane);
        }
    }
    // An empty result can mean the end or a fault; the absence of a problem on the next line is
    // what tells them apart.
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_FALSE(reader.Problem().has_value()) << reader.Problem()->Message();
    EXPECT_EQ(reader.FramesRead(), c.frames.size());
    // With no problem, header and frames must account for the whole file, leaving no byte unread
    // at the end.
    EXPECT_EQ(reader.BytesRead(), c.file.size());
    // Once at the end, it stays there.
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_FALSE(reader.Problem().has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, FrameRunReaderGood, ::testing::ValuesIn(GoodCases()),
                         [](const ::testing::TestParamInfo<GoodCase>& row) {
                             // GoogleTest makes this part of the test name, so the names in a
                             // table must be unique and hold nothing but letters, digits and
                             // underscores.
                             return row.param.name;
                         });

// ---------------------------------------------------------------------------
// Malformed files: the frames before the fault, then the one problem with its
// offset and message.

struct ProblemCase {
    const char* name;
    Bytes file;
    // How many times Next succeeds before the fault ends the reading.
    std::uint64_t framesBefore;
    // In order: kind, offset of the fault, frame number, offset of that frame, value found, value
    // wanted. Frame numbers start at 1; 0 marks a fault in the header. For a bad counter width the
    // value wanted is 0, as three widths are accepted.
    ReadProblem want;
    // The full text is compared, so a change of wording in Message has to be made here too.
    const char* message;

    friend void PrintTo(const ProblemCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<ProblemCase> ProblemCases() {
    using K = ProblemKind;
    // Three bytes long. Put first in a 2 x 2 file, it fills bytes 4 to 6 and makes the second
    // frame start at 7.
    const Bytes good2x2 = Record(1, {{9, 4}});
    std::vector<ProblemCase> cases;
    cases.push_back({"EmptyFile",
                     {},
                     0,
                     {K::ShortHeader, 0, 0, 0, 0, 4},
                     "header at byte 0: the file ends after 0 bytes, want at least 4"});
    // For a short header the offset is where the file ends, here 3, and the value found is the
    // number of bytes present.
    cases.push_back({"ThreeByteFile",
                     {2, 0, 2},
                     0,
                     {K::ShortHeader, 3, 0, 0, 3, 4},
                     "header at byte 3: the file ends after 3 bytes, want at least 4"});
    cases.push_back({"CounterWidthZero",
                     File(2, 2, {{0}}),
                     0,
                     {K::BadCounterWidth, 4, 1, 4, 0, 0},
                     "frame 1 at byte 4: counter width 0, want 1, 2 or 4"});
    cases.push_back({"CounterWidthThreeInSecondFrame",
                     File(2, 2, {good2x2, {3, 9, 4, 0, 0}}),
                     1,
                     {K::BadCounterWidth, 7, 2, 7, 3, 0},
                     "frame 2 at byte 7: counter width 3, want 1, 2 or 4"});
    // The fault's offset is that of the run, not of the frame: width byte at 4, run of colour 5 at
    // 5, the empty run at 7.
    cases.push_back({"ZeroRunOfOneByte",
                     File(2, 2, {Record(1, {{5, 1}, {6, 0}})}),
                     0,
                     {K::ZeroRun, 7, 1, 4, 0, 1},
                     "frame 1 at byte 7: run of length 0, want at least 1"});
    cases.push_back({"ZeroRunOfFourBytes",
                     File(2, 2, {good2x2, Record(4, {{5, 0}})}),
                     1,
                     {K::ZeroRun, 8, 2, 7, 0, 1},
                     "frame 2 at byte 8: run of length 0, want at least 1"});
    cases.push_back({"FirstRunOvershoots",
                     File(2, 2, {Record(1, {{5, 5}})}),
                     0,
                     {K::RunsOvershoot, 5, 1, 4, 5, 4},
                     "frame 1 at byte 5: runs cover 5 pixels, want 4"});
    // The runs start at 5, 7 and 9 and cover 3, 13 and then 17 pixels. The fault is placed at the
    // run that passes 16, and the value found includes that run in full.
    cases.push_back({"LaterRunOvershoots",
                     File(4, 4, {Record(1, {{5, 3}, {6, 10}, {5, 4}})}),
                     0,
                     {K::RunsOvershoot, 9, 1, 4, 17, 16},
                     "frame 1 at byte 9: runs cover 17 pixels, want 16"});
    // A second frame of 1 x 1 in a file whose header says 2 x 2: its run
    // and the next frame's counter width byte read as one frame of 13
    // pixels. The file cannot tell, so the problem shows where it shows.
    cases.push_back({"SmallerFrameRunsIntoTheNext",
                     File(2, 2, {good2x2, Record(1, {{12, 1}}), Record(1, {{12, 4}})}),
                     1,
                     {K::RunsOvershoot, 10, 2, 7, 13, 4},
                     "frame 2 at byte 10: runs cover 13 pixels, want 4"});
    // When the file ends between two runs, the offset is the end of the file: 4 + 3 + 1 = 8.
    cases.push_back({"FileEndsAfterCounterWidth",
                     File(2, 2, {good2x2, {2}}),
                     1,
                     {K::RunsFallShort, 8, 2, 7, 0, 4},
                     "frame 2 at byte 8: the file ends with runs covering 0 pixels, want 4"});
    cases.push_back({"FileEndsAfterSomeRuns",
                     File(2, 2, {Record(1, {{5, 1}, {6, 2}})}),
                     0,
                     {K::RunsFallShort, 9, 1, 4, 3, 4},
                     "frame 1 at byte 9: the file ends with runs covering 3 pixels, want 4"});
    // One pixel takes the singular in the message, while 0 and 3 in the cases above take the
    // plural.
    cases.push_back({"FileEndsAfterOnePixel",
                     File(2, 2, {Record(1, {{5, 1}})}),
                     0,
                     {K::RunsFallShort, 7, 1, 4, 1, 4},
                     "frame 1 at byte 7: the file ends with runs covering 1 pixel, want 4"});
    // When the file ends within a run, the offset is the start of that run, not the end of the
    // file, and the numbers count bytes of the run record instead of pixels.
    cases.push_back({"FileEndsInsideOneByteRun",
                     File(2, 2, {{1, 5}}),
                     0,
                     {K::EndsInsideRun, 5, 1, 4, 1, 2},
                     "frame 1 at byte 5: the file ends inside a run record, 1 of 2 bytes"});
    // The run starts at 8 and has its colour and three of its four counter bytes, so 4 of 5.
    cases.push_back({"FileEndsInsideFourByteRun",
                     File(2, 2, {good2x2, {4, 5, 4, 0, 0}}),
                     1,
                     {K::EndsInsideRun, 8, 2, 7, 4, 5},
                     "frame 2 at byte 8: the file ends inside a run record, 4 of 5 bytes"});
    // 65535 x 65535 claimed by a 10-byte file: found short without a buffer
    // of that size.
    cases.push_back(
        {"HugeHeaderTinyFile",
         File(65535, 65535, {{4, 12, 1, 0, 0, 0}}),
         0,
         {K::RunsFallShort, 10, 1, 4, 1, 65535ull * 65535},
         "frame 1 at byte 10: the file ends with runs covering 1 pixel, want 4294836225"});
    // The longest length a counter can hold is 131070 above the largest frame, so the overshoot
    // must be seen without the sum wrapping round in 32 bits.
    cases.push_back({"LongestRunStillOvershootsLargestHeader",
                     File(65535, 65535, {Record(4, {{1, 0xFFFFFFFF}})}),
                     0,
                     {K::RunsOvershoot, 5, 1, 4, 0xFFFFFFFF, 65535ull * 65535},
                     "frame 1 at byte 5: runs cover 4294967295 pixels, want 4294836225"});
    // With no pixels, a frame is its counter width byte alone; a run record
    // after it is read as the next frame.
    cases.push_back({"RunRecordInAnEmptyFrame",
                     File(0, 0, {Record(1, {{0, 0}})}),
                     1,
                     {K::BadCounterWidth, 5, 2, 5, 0, 0},
                     "frame 2 at byte 5: counter width 0, want 1, 2 or 4"});
    return cases;
}

class FrameRunReaderProblem : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(FrameRunReaderProblem, ReadsTheFramesBeforeAndReportsTheProblem) {
    const ProblemCase& c = GetParam();
    FrameRunReader reader(c.file);
    std::uint64_t frames = 0;
    // The loop ends at the first empty result; frames handed out before it remain valid results
    // although the file is faulty.
    while (reader.Next()) {
        ++frames;
    }
    EXPECT_EQ(frames, c.framesBefore);
    ASSERT_TRUE(reader.Problem().has_value());
    EXPECT_EQ(*reader.Problem(), c.want) << reader.Problem()->Message();
    EXPECT_EQ(reader.Problem()->Message(), c.message);
    // The frames handed out end where the faulty one begins.
    EXPECT_EQ(reader.BytesRead(), c.want.frame == 0 ? 0 : c.want.frameOffset);
    // The problem stays.
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_EQ(*reader.Problem(), c.want);
}

INSTANTIATE_TEST_SUITE_P(Files, FrameRunReaderProblem, ::testing::ValuesIn(ProblemCases()),
                         [](const ::testing::TestParamInfo<ProblemCase>& row) {
                             return row.param.name;
                         });

// ---------------------------------------------------------------------------
// Every cut and every byte changed: a clean problem or consistent frames,
// never a read past the end or a frame that does not add up.

void CheckReadsCleanly(const Bytes& file) {
    // Returns void because the ASSERT macros leave the function with a bare return. The caller has
    // to check for a fatal failure if it wants to stop as well.
    FrameRunReader reader(file);
    std::uint64_t end = reader.BytesRead();  // after the header, if there is one
    while (const auto frame = reader.Next()) {
        // Frames must follow one another without gap or overlap, so the running end is the one
        // offset the next frame may have.
        ASSERT_EQ(frame->Offset(), end);
        end += frame->Size();
        std::uint64_t covered = 0;
        for (std::uint64_t i = 0; i < frame->RunCount(); ++i) {
            const ColourRun run = frame->RunAt(i);
            ASSERT_GE(run.length, 1u);
            covered += run.length;
        }
        ASSERT_EQ(covered, reader.Header().Pixels());
        // Row by row, so that a changed header cannot ask for a large plane.
        FrameRowDecoder rows(*frame, reader.Header());
        Bytes row(reader.Header().width);
        std::uint64_t rowCount = 0;
        while (rows.NextRow(row)) {
            ++rowCount;
        }
        // Also holds for a width of 0, which a changed first byte produces: the decoder must then
        // give five empty rows for a height of 5.
        ASSERT_EQ(rowCount, reader.Header().height);
    }
    ASSERT_LE(end, file.size());
    // Without a problem the frames must reach the exact end of the file. Bytes left over would
    // mean the reader stopped early and said nothing.
    if (!reader.Problem()) {
        ASSERT_EQ(end, file.size());
        return;
    }
    const ReadProblem& p = *reader.Problem();
    ASSERT_LE(p.offset, file.size());
    if (p.kind == ProblemKind::ShortHeader) {
        ASSERT_LT(file.size(), kFrameRunHeaderSize);
    } else {
        // The fault belongs to the frame after the last good one, and it must begin where that one
        // ended.
        ASSERT_EQ(p.frame, reader.FramesRead() + 1);
        ASSERT_EQ(p.frameOffset, end);
        ASSERT_GE(p.offset, p.frameOffset);
    }
}

// Each record covers the 30 pixels of 6 x 5, and together they use the three counter widths. The
// file has 4 + 7 + 4 + 11 + 7 = 33 bytes, which gives 34 cuts and 33 * 256 = 8448 changed copies.
TEST(FrameRunReaderMutation, EveryCutAndEveryChangedByteReadsCleanly) {
    const Bytes file = File(6, 5,
                            {Record(1, {{1, 7}, {2, 1}, {3, 22}}), Record(2, {{0xEF, 30}}),
                             Record(4, {{4, 29}, {5, 1}}), Record(1, {{6, 10}, {7, 10}, {8, 10}})});
    // The upper bound is included, so the uncut file is read as well. Cuts at 11, 15 and 26 fall
    // between frames and leave shorter files that are still consistent.
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        CheckReadsCleanly(Bytes(file.begin(), file.begin() + static_cast<long>(length)));
    }
    for (std::size_t at = 0; at < file.size(); ++at) {
        for (int value = 0; value < 256; ++value) {
            Bytes changed = file;
            changed[at] = static_cast<std::uint8_t>(value);
            SCOPED_TRACE("byte " + std::to_string(at) + " set to " + std::to_string(value));
            // Stops at the first change that fails. A plain call, as in the loop above, would go
            // on and could report thousands of failures with the same cause.
            ASSERT_NO_FATAL_FAILURE(CheckReadsCleanly(changed));
        }
    }
}

// ---------------------------------------------------------------------------
// Row by row.

TEST(FrameRowDecoder, GivesRowsTopToBottomAcrossRunsThatSpanRows) {
    // 4 x 3: a run of 6 crosses the first row end, one of 5 the second.
    const Bytes file = File(4, 3, {Record(1, {{1, 6}, {2, 5}, {3, 1}})});
    FrameRunReader reader(file);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    FrameRowDecoder rows(*frame, reader.Header());
    // Filled with a value that is no colour of this frame, so a pixel the decoder leaves unwritten
    // shows up in the comparison.
    Bytes row(4, 0xAA);
    // The run of 6 fills row one and half of row two; the run of 5 gives two pixels there and
    // three in the last row, where the run of 1 ends the frame.
    const std::vector<Bytes> want = {{1, 1, 1, 1}, {1, 1, 2, 2}, {2, 2, 2, 3}};
    for (const Bytes& w : want) {
        ASSERT_TRUE(rows.NextRow(row));
        EXPECT_EQ(row, w);
    }
    // A fresh row, to show that a call past the last row returns false and leaves the buffer as it
    // was.
    Bytes after(4, 0xAA);
    EXPECT_FALSE(rows.NextRow(after));
    EXPECT_EQ(after, Bytes(4, 0xAA));
}

TEST(FrameRowDecoder, RefusesARowOfTheWrongWidthAndAFrameOfAnotherHeader) {
    const Bytes file = File(2, 2, {Record(1, {{1, 4}})});
    FrameRunReader reader(file);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame.has_value());
    FrameRowDecoder rows(*frame, reader.Header());
    Bytes wrong(3);
    EXPECT_THROW(rows.NextRow(wrong), std::invalid_argument);
    // The frame covers 4 pixels and a 3 x 3 header asks for 9. The mismatch has to be refused on
    // construction, before a row is asked for.
    EXPECT_THROW(FrameRowDecoder(*frame, FrameRunHeader{3, 3}), std::invalid_argument);
}

// ---------------------------------------------------------------------------
// Reading from a file.

TEST(FrameRunReader, ReadsFramesLargerThanOneReadAndStopsAtTheFirstProblemOfADevice) {
    testkit::TempDir dir;
    // Frames of 300 x 300 in runs of one pixel: each record is 180001
    // bytes, more than one read of the source takes.
    std::vector<ColourRun> runs;
    // Seventeen colours in turn, so neighbouring runs differ and a record put together wrongly
    // from several reads is likely to show. The last run, 89999 = 17 * 5294 + 1, has colour 1.
    for (int i = 0; i < 300 * 300; ++i) {
        runs.push_back({static_cast<std::uint8_t>(i % 17), 1});
    }
    const Bytes ones = testkit::RecordOfRuns(1, runs);
    const Bytes file = File(300, 300, {ones, ones, Record(4, {{3, 90000}})});
    dir.Write("big.frn", file);
    InputFile input(dir.FilePath("big.frn"), InputFile::Passes::One);
    FrameRunReader reader(input);
    for (int n = 0; n < 2; ++n) {
        const auto frame = reader.Next();
        ASSERT_TRUE(frame.has_value());
        ASSERT_EQ(frame->RunCount(), 90000u);
        EXPECT_EQ(frame->RunAt(89999).colour, 89999 % 17);
    }
    // The third frame is a single run in 6 bytes. It is read correctly only if the reader keeps
    // its place after the two large records.
    ASSERT_TRUE(reader.Next().has_value());
    EXPECT_FALSE(reader.Next().has_value());
    EXPECT_FALSE(reader.Problem().has_value());
    EXPECT_EQ(reader.BytesRead(), file.size());
    EXPECT_EQ(reader.FileSize(), file.size());

    // A device without end: the problem at byte 4 ends the reading (the
    // header of zeros has frames without pixels, and the first counter
    // width is 0), whatever follows.
    InputFile zeros("/dev/zero", InputFile::Passes::One);
    FrameRunReader endless(zeros);
    EXPECT_FALSE(endless.Next().has_value());
    ASSERT_TRUE(endless.Problem().has_value());
    EXPECT_EQ(endless.Problem()->kind, ProblemKind::BadCounterWidth);
    EXPECT_EQ(endless.Problem()->offset, 4u);
    // A device has no size to report, so callers have to ask this before they rely on FileSize.
    EXPECT_FALSE(endless.FileSizeKnown());
}

TEST(FrameRunReader, RecordsOwnTheirBytes) {
    Bytes file = File(2, 1, {Record(1, {{5, 2}}), Record(2, {{6, 1}, {7, 1}})});
    std::vector<FrameRecord> kept;
    {
        FrameRunReader reader(file);
        while (auto frame = reader.Next()) {
            kept.push_back(*frame);
        }
    }
    // The reader is gone by now and the source bytes are overwritten. A record that still pointed
    // at either would give colour 0xEE or worse instead of the runs below.
    std::fill(file.begin(), file.end(), 0xEE);
    ASSERT_EQ(kept.size(), 2u);
    // The outer parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(kept[0].RunAt(0), (ColourRun{5, 2}));
    EXPECT_EQ(kept[1].RunAt(1), (ColourRun{7, 1}));
}

TEST(FrameRunReader, AProblemOfAPictureFileSaysWhatItLooksLike) {
    // Read as a header, the signature gives a width of 0x5089 = 20617 and a height of 0x474E =
    // 18254, so nothing is wrong with the length. Byte 4, a carriage return, is no valid counter
    // width.
    const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    Bytes bmp = {'B', 'M', 0x36, 0x10, 0, 0, 0, 0};
    const struct {
        const char* name;
        Bytes bytes;
        const char* ending;
    } cases[] = {
        {"a BMP picture", bmp, "; this looks like a BMP picture, not a frame-run file"},
        {"a PNG picture", png, "; this looks like a PNG picture, not a frame-run file"},
        {"too short to tell", Bytes{'B'}, "want at least 4"},
        {"a frame-run file", File(1, 1, {Record(3, {})}), "want 1, 2 or 4"},
    };
    for (const auto& c : cases) {
        FrameRunReader reader(c.bytes);
        // A picture's first bytes make a large but readable size, so the fault can come from this
        // check or from the reader. The hint must appear either way, and Next is called just when
        // neither has objected yet.
        std::optional<ReadProblem> problem = CheckPictureSize(reader.Header());
        if (!problem && !reader.Problem()) {
            reader.Next();
        }
        problem = problem ? problem : reader.Problem();
        ASSERT_TRUE(problem.has_value()) << c.name;
        // Compares the ending alone, because the start of the message depends on which of the two
        // checks found the fault. The last two rows make sure that no hint is added for other
        // files.
        EXPECT_TRUE(problem->Message().ends_with(c.ending)) << c.name << ": " << problem->Message();
    }
}

}  // namespace
}  // namespace framerun
