// The info and decode command lines, run as a user runs them (in the test's
// own process): what each prints, on which stream, and its exit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {

using frame_run::ColourRun;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::BrokenSampleFile;
using testkit::CommandOutcome;
using testkit::File;
using testkit::OneFrameFile;
using testkit::Record;
using testkit::RecordOfRuns;
using testkit::RunCommand;
using testkit::SampleFile;

// One row of the test table: a command line and what it must leave behind. The rows fill the
// fields by position, so their order here is fixed by the table: swapping out and err would still
// compile, and would turn the expectations round.
struct CommandCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it must be unique there and made of letters and digits.
    const char* name;
    // The words after the program's name, with the command itself first. File names are relative
    // to the directory the test fills.
    std::vector<std::string> args;
    // In the table 0 means the command ran to its end, 1 that a file or folder stopped it, 2 that
    // the command line was wrong.
    int code;
    // Compared whole, so a changed space or line break fails the row. Usage errors and failed
    // decodes expect it empty.
    std::string out;
    std::string err;  // the whole of stderr, or its first line for a usage error
    // GoogleTest finds this function by argument-dependent lookup and shows the row's name in a
    // failure. Without it the struct would be printed as raw bytes.
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
};

// Keeps the line break: for "a\nb" find gives 1, and the first 2 characters, "a\n", come back.
std::string FirstLine(const std::string& text) {
    // With no line break in text, find gives npos, and adding 1 wraps it to 0: the result is
    // empty. A usage message that lacks its line break therefore fails against the expected text.
    return text.substr(0, text.find('\n') + 1);
}

// Changes every occurrence of from in a copy of text, which lets a row reuse a shared report under
// another file name. from must not be empty: it would be found again at each step and the loop
// would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contains from is
    // not replaced again: "a" to "aa" ends after one step per original "a".
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What decode says of the sample's frame 2, named name.
std::string SampleNote(const std::string& name) {
    // This goes to stderr although decode exits with 0. The name follows the numbering: frame 2 is
    // the first number plus 1, so 10001.bmp by default, 0.bmp after --first -1 and 6.bmp after
    // --first=5.
    return "framerun: 1 frame does not come back byte for byte through convert: " + name +
           " (1 has a counter width convert would not choose)\n";
}

// 7 frames of 17 x 1 with counters of two bytes; frame 4 needs 17 colours.
Bytes WideFile() {
    // Without records this is the header alone, 4 bytes. Six records of one run add 4 bytes each
    // and the record of 17 runs adds 1 + 17 * 3 = 52, which makes the 80 bytes info reports.
    Bytes file = File(17, 1);
    // Seven frames are two more than decode lists by name, so its message has to end the list with
    // "and 2 more".
    for (int t = 0; t < 7; ++t) {
        std::vector<ColourRun> runs;
        // t counts from 0, so this is frame 4, written as 10003.bmp. It fails to come back for two
        // reasons, which is why the messages give 1 and 7 frames as causes for only 7 frames.
        if (t == 3) {
            for (std::uint8_t b = 0; b < 16; ++b) {
                runs.push_back({b, 1});
            }
            // The 17th colour and the 17th pixel. 0x20 lies above 15, so info also counts this run
            // as outside the palette.
            runs.push_back({0x20, 1});
        } else {
            // A run of 17 pixels would fit a counter of one byte, so the two bytes used here are a
            // width convert would not choose.
            runs.push_back({3, 17});
        }
        const Bytes record = RecordOfRuns(2, runs);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

// Holds no state: each row runs as a test of its own and fills a new directory, so an "out" folder
// made by one decode is not there for the next.
class InfoAndDecodeCommands : public ::testing::TestWithParam<CommandCase> {};

// Writes every input file whatever the row needs, runs the row's command once, then checks exit
// code, stdout and stderr.
TEST_P(InfoAndDecodeCommands, PrintAndExitAsDocumented) {
    const CommandCase& c = GetParam();
    // Must stay alive until the command has run, since the rows name their files relative to this
    // directory.
    testkit::TempDir dir;
    dir.Write("sample.frn", SampleFile());
    dir.Write("broken.frn", BrokenSampleFile());
    // The header needs 4 bytes. This one stops after 3, so not even the picture size can be
    // reported.
    dir.Write("short.frn", Bytes{4, 0, 2});
    // One run of 9 pixels in a picture of 4 x 2 = 8. The run starts at byte 5, after the header
    // and the record's counter width, which is the offset the status names.
    dir.Write("first.frn", File(4, 2, {Record(1, {{1, 9}})}));
    // Pictures without pixels need no runs, so each record is only its counter width: 4 + 1 + 1 =
    // 6 bytes.
    dir.Write("empty.frn", File(0, 0, {{1}, {1}}));
    dir.Write("wide.frn", WideFile());
    std::vector<ColourRun> seventeen;
    // Colours 0 to 16, one more than a 4-bit picture can hold.
    for (std::uint8_t b = 0; b < 17; ++b) {
        seventeen.push_back({b, 1});
    }
    // One-byte counters are what convert would choose here, so the number of colours is the only
    // reason this frame does not come back.
    dir.Write("many.frn", OneFrameFile(17, 1, RecordOfRuns(1, seventeen)));
    // 16385 * 16384 = 268451840 pixels, one row of 16384 more than the limit of 2^28. The problem
    // is placed at byte 0: the header is refused, not the record.
    dir.Write("huge.frn", File(16385, 16384, {Record(4, {{1, 16385u * 16384u}})}));
    // Exactly 2^28 pixels, the largest size accepted. With no frames in the file the limit is
    // tested without writing a picture that large.
    dir.Write("limit.frn", File(16384, 16384));
    // The same bytes as broken.frn, so only the name can change the messages: the line break must
    // come out as a space.
    dir.Write("line\nbreak.frn", BrokenSampleFile());
    // A plain file where decode expects its output folder, used both as OUTDIR itself and as the
    // parent of one.
    dir.Write("plain", Bytes{});
    // Lets info be given a directory, which must end in a read error instead of a report.
    fs::create_directory(dir.Path() / "folder");
    dir.Write("pl\nain", Bytes{});
    const CommandOutcome r = RunCommand(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A usage error prints more after its first line, so only that line is compared. Otherwise all
    // of stderr must match, and an unexpected extra note fails the row.
    EXPECT_EQ(c.code == cli::kExitUsage ? FirstLine(r.err) : r.err, c.err);
    // The rest of a usage error is checked for info's command line only, also when decode was the
    // command.
    if (c.code == cli::kExitUsage) {
        EXPECT_NE(r.err.find("framerun info [--json] FILE"), std::string::npos) << r.err;
    }
}

// The figures follow from the file: 3 frames of 8 pixels take 12 bytes at 4 bits each, and 12 / 20
// gives 0.60. A ratio below 1 means the file is larger than plain 4-bit pixels.
const char* const kSampleInfo =
    "file:              sample.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            3\n"
    "counter widths:    1 (2 frames), 2 (1 frame)\n"
    "runs per frame:    min 1, median 2, max 3\n"
    "colour bytes > 15: 2 runs in 1 frame (colours outside the palette, kept as their red "
    "component)\n"
    "round trip:        1 frame does not come back byte for byte through decode and convert (1 "
    "has a counter width convert would not choose)\n"
    "compression:       0.60:1 against 4 bits per pixel (12 bytes of 4-bit pixels, 20 bytes in "
    "the file)\n"
    "status:            ok\n";

// The facts of kSampleInfo as JSON. Unlike the text report it lists a counter width that no frame
// uses, with 0, and problem is null when ok is true.
const char* const kSampleJson =
    "{\n"
    "  \"file\": \"sample.frn\",\n"
    "  \"size\": 20,\n"
    "  \"width\": 4,\n"
    "  \"height\": 2,\n"
    "  \"frames\": 3,\n"
    "  \"counter_widths\": {\"1\": 2, \"2\": 1, \"4\": 0},\n"
    "  \"runs_per_frame\": {\"min\": 1, \"median\": 2, \"max\": 3},\n"
    "  \"runs_outside_palette\": 2,\n"
    "  \"frames_outside_palette\": 1,\n"
    "  \"frames_not_reversible\": 1,\n"
    "  \"frames_over_16_colours\": 0,\n"
    "  \"frames_other_counter_width\": 1,\n"
    "  \"bytes_read\": 20,\n"
    "  \"four_bit_bytes\": 12,\n"
    "  \"compression_ratio\": 0.6,\n"
    "  \"ok\": true,\n"
    "  \"problem\": null\n"
    "}\n";

// The figures cover only the frame before the problem: 4 bytes of pixels over the 9 bytes read up
// to its end, so 0.44. The report still goes to stdout, with exit code 1.
const char* const kBrokenInfo =
    "file:              broken.frn\n"
    "size:              20 bytes\n"
    "picture:           4 x 2 (8 pixels per frame)\n"
    "frames:            1 before the problem\n"
    "counter widths:    1 (1 frame)\n"
    "runs per frame:    min 2, median 2, max 2\n"
    "colour bytes > 15: none\n"
    "round trip:        every frame comes back byte for byte through decode and convert\n"
    "compression:       0.44:1 against 4 bits per pixel (4 bytes of 4-bit pixels, 9 bytes read)\n"
    "status:            frame 2 at byte 10: runs cover 9 pixels, want 8\n"
    "note: the file keeps no size per frame; a frame of another size than 4 x 2 at or before "
    "this one may be the cause\n";
// frame_offset is where frame 2 starts, byte 9, and offset is where its runs start, one byte
// later. The ratio is not rounded as in the text, and the note on frame sizes has no key here.
const char* const kBrokenJson =
    "{\n"
    "  \"file\": \"broken.frn\",\n"
    "  \"size\": 20,\n"
    "  \"width\": 4,\n"
    "  \"height\": 2,\n"
    "  \"frames\": 1,\n"
    "  \"counter_widths\": {\"1\": 1, \"2\": 0, \"4\": 0},\n"
    "  \"runs_per_frame\": {\"min\": 2, \"median\": 2, \"max\": 2},\n"
    "  \"runs_outside_palette\": 0,\n"
    "  \"frames_outside_palette\": 0,\n"
    "  \"frames_not_reversible\": 0,\n"
    "  \"frames_over_16_colours\": 0,\n"
    "  \"frames_other_counter_width\": 0,\n"
    "  \"bytes_read\": 9,\n"
    "  \"four_bit_bytes\": 4,\n"
    "  \"compression_ratio\": 0.4444444444444444,\n"
    "  \"ok\": false,\n"
    "  \"problem\": {\"kind\": \"runs_overshoot\", \"offset\": 10, \"frame\": 2, \"frame_offset\": "
    "9, \"message\": \"frame 2 at byte 10: runs cover 9 pixels, want 8\"}\n"
    "}\n";

// A damaged file ends both commands with 1, but info puts the problem in its report on stdout
// while decode writes it to stderr. Each line break character in a name becomes one space, so
// "o\r\nut" is printed with two.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoAndDecodeCommands,
    ::testing::ValuesIn(std::vector<CommandCase>{
        {"InfoOk", {"info", "sample.frn"}, 0, kSampleInfo, ""},
        {"InfoJsonOk", {"info", "--json", "sample.frn"}, 0, kSampleJson, ""},
        {"InfoJsonAfterTheFile", {"info", "sample.frn", "--json"}, 0, kSampleJson, ""},
        {"InfoProblem", {"info", "broken.frn"}, 1, kBrokenInfo, ""},
        {"InfoJsonProblem", {"info", "--json", "broken.frn"}, 1, kBrokenJson, ""},
        // No note on frame sizes: the first frame has the header's.
        {"InfoProblemInFirstFrame",
         {"info", "first.frn"},
         1,
         "file:              first.frn\n"
         "size:              7 bytes\n"
         "picture:           4 x 2 (8 pixels per frame)\n"
         "frames:            0 before the problem\n"
         "counter widths:    none\n"
         "runs per frame:    none\n"
         "colour bytes > 15: none\n"
         "round trip:        no frames\n"
         "compression:       none (no frames)\n"
         "status:            frame 1 at byte 5: runs cover 9 pixels, want 8\n",
         ""},
        {"InfoEmptyFrames",
         {"info", "empty.frn"},
         0,
         "file:              empty.frn\n"
         "size:              6 bytes\n"
         "picture:           0 x 0 (0 pixels per frame)\n"
         "frames:            2\n"
         "counter widths:    1 (2 frames)\n"
         "runs per frame:    min 0, median 0, max 0\n"
         "colour bytes > 15: none\n"
         "round trip:        every frame comes back byte for byte through decode and convert\n"
         "compression:       none (frames without pixels)\n"
         "status:            ok\n",
         ""},
        {"DecodeEmptyFrames",
         {"decode", "empty.frn", "out"},
         0,
         "framerun: wrote 2 frames to out (10000.bmp ... 10001.bmp)\n",
         ""},
        {"InfoShortHeader",
         {"info", "short.frn"},
         1,
         "file:              short.frn\n"
         "size:              3 bytes\n"
         "status:            header at byte 3: the file ends after 3 bytes, want at least 4\n",
         ""},
        {"InfoMissingFile",
         {"info", "missing.frn"},
         1,
         "",
         "framerun: cannot read missing.frn: No such file or directory\n"},
        {"InfoOfAFolder",
         {"info", "folder"},
         1,
         "",
         "framerun: cannot read folder: Is a directory\n"},
        {"InfoWithoutFile", {"info"}, 2, "", "framerun: info takes one FILE\n"},
        {"InfoWithTwoFiles", {"info", "a", "b"}, 2, "", "framerun: info takes one FILE\n"},
        {"InfoUnknownOption",
         {"info", "--yaml", "sample.frn"},
         2,
         "",
         "framerun: unknown option '--yaml'\n"},
        // Frame 2 of the sample has counters of two bytes for a run of 8
        // pixels: convert would write one.
        {"DecodeOk",
         {"decode", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (10000.bmp ... 10002.bmp)\n",
         SampleNote("10001.bmp")},
        {"DecodeFirstNumber",
         {"decode", "--first", "-1", "sample.frn", "out"},
         0,
         "framerun: wrote 3 frames to out (-1.bmp ... 1.bmp)\n",
         SampleNote("0.bmp")},
        {"DecodeFirstNumberJoined",
         {"decode", "sample.frn", "out", "--first=5"},
         0,
         "framerun: wrote 3 frames to out (5.bmp ... 7.bmp)\n",
         SampleNote("6.bmp")},
        {"DecodeCreatesNestedFolders",
         {"decode", "sample.frn", "a/b/c"},
         0,
         "framerun: wrote 3 frames to a/b/c (10000.bmp ... 10002.bmp)\n",
         SampleNote("10001.bmp")},
        {"DecodeNamesFramesOfMoreThanSixteenColours",
         {"decode", "many.frn", "out"},
         0,
         "framerun: wrote 1 frame to out (10000.bmp)\n",
         "framerun: 1 frame does not come back byte for byte through convert: 10000.bmp (1 needs "
         "more than 16 colours and is an 8-bit picture)\n"},
        {"DecodeNamesTheFirstFiveFramesThatDoNotComeBack",
         {"decode", "wide.frn", "out"},
         0,
         "framerun: wrote 7 frames to out (10000.bmp ... 10006.bmp)\n",
         "framerun: 7 frames do not come back byte for byte through convert: 10000.bmp, "
         "10001.bmp, 10002.bmp, 10003.bmp, 10004.bmp and 2 more (1 needs more than 16 colours "
         "and is an 8-bit picture; 7 have a counter width convert would not choose)\n"},
        {"InfoCountsFramesThatDoNotComeBack",
         {"info", "wide.frn"},
         0,
         "file:              wide.frn\n"
         "size:              80 bytes\n"
         "picture:           17 x 1 (17 pixels per frame)\n"
         "frames:            7\n"
         "counter widths:    2 (7 frames)\n"
         "runs per frame:    min 1, median 1, max 17\n"
         "colour bytes > 15: 1 run in 1 frame (colours outside the palette, kept as their red "
         "component)\n"
         "round trip:        7 frames do not come back byte for byte through decode and convert "
         "(1 needs more than 16 colours: 8-bit pictures; 7 have a counter width convert would not "
         "choose)\n"
         "compression:       0.75:1 against 4 bits per pixel (60 bytes of 4-bit pixels, 80 bytes "
         "in the file)\n"
         "status:            ok\n",
         ""},
        {"DecodeRefusesFramesOfMoreThan2To28Pixels",
         {"decode", "huge.frn", "out"},
         1,
         "",
         "framerun: huge.frn: header at byte 0: frames of 268451840 pixels, want at most "
         "268435456 (the largest picture framerun reads)\n"},
        {"InfoCallsFramesOfMoreThan2To28PixelsAProblem",
         {"info", "huge.frn"},
         1,
         "file:              huge.frn\n"
         "size:              10 bytes\n"
         "picture:           16385 x 16384 (268451840 pixels per frame)\n"
         "frames:            0 before the problem\n"
         "counter widths:    none\n"
         "runs per frame:    none\n"
         "colour bytes > 15: none\n"
         "round trip:        no frames\n"
         "compression:       none (no frames)\n"
         "status:            header at byte 0: frames of 268451840 pixels, want at most 268435456 "
         "(the largest picture framerun reads)\n",
         ""},
        {"DecodeTakesFramesOf2To28Pixels",
         {"decode", "limit.frn", "out"},
         0,
         "framerun: wrote 0 frames to out\n",
         ""},
        // Names with line breaks: every message stays one line.
        {"InfoMissingFileWithLineBreaks",
         {"info", "no\nsuch\r.frn"},
         1,
         "",
         "framerun: cannot read no such .frn: No such file or directory\n"},
        {"InfoOfANameWithALineBreak",
         {"info", "line\nbreak.frn"},
         1,
         Replace(kBrokenInfo, "broken.frn", "line break.frn"),
         ""},
        {"DecodeProblemWithLineBreaks",
         {"decode", "line\nbreak.frn", "o\r\nut"},
         1,
         "",
         "framerun: line break.frn: frame 2 at byte 10: runs cover 9 pixels, want 8; wrote 1 "
         "frame before it to o  ut (10000.bmp)\n"},
        {"DecodeIntoAFolderWithALineBreak",
         {"decode", "empty.frn", "o\nut"},
         0,
         "framerun: wrote 2 frames to o ut (10000.bmp ... 10001.bmp)\n",
         ""},
        {"DecodeMissingFileWithALineBreak",
         {"decode", "mis\nsing.frn", "out"},
         1,
         "",
         "framerun: cannot read mis sing.frn: No such file or directory\n"},
        {"DecodeIntoAFileWithALineBreak",
         {"decode", "sample.frn", "pl\nain"},
         1,
         "",
         "framerun: pl ain is not a directory\n"},
        {"DecodeUnknownOptionWithALineBreak",
         {"decode", "--x\ny", "sample.frn", "out"},
         2,
         "",
         "framerun: unknown option '--x y'\n"},
        {"InfoUnknownOptionWithALineBreak",
         {"info", "--x\ry", "sample.frn"},
         2,
         "",
         "framerun: unknown option '--x y'\n"},
        {"DecodeProblem",
         {"decode", "broken.frn", "out"},
         1,
         "",
         "framerun: broken.frn: frame 2 at byte 10: runs cover 9 pixels, want 8; wrote 1 frame "
         "before it to out (10000.bmp)\n"},
        {"DecodeShortHeader",
         {"decode", "short.frn", "out"},
         1,
         "",
         "framerun: short.frn: header at byte 3: the file ends after 3 bytes, want at least 4\n"},
        {"DecodeMissingFile",
         {"decode", "missing.frn", "out"},
         1,
         "",
         "framerun: cannot read missing.frn: No such file or directory\n"},
        {"DecodeIntoAFile",
         {"decode", "sample.frn", "plain"},
         1,
         "",
         "framerun: plain is not a directory\n"},
        {"DecodeIntoAFolderUnderAFile",
         {"decode", "sample.frn", "plain/out"},
         1,
         "",
         "framerun: cannot create directory plain/out: Not a directory\n"},
        {"DecodeWithoutFolder",
         {"decode", "sample.frn"},
         2,
         "",
         "framerun: decode takes FILE OUTDIR\n"},
        {"DecodeFirstNotANumber",
         {"decode", "--first", "x1", "sample.frn", "out"},
         2,
         "",
         "framerun: --first is not a frame number: 'x1'\n"},
        {"DecodeFirstWithoutNumber",
         {"decode", "sample.frn", "out", "--first"},
         2,
         "",
         "framerun: option --first needs a frame number\n"},
        {"DecodeUnknownOption",
         {"decode", "-q", "sample.frn", "out"},
         2,
         "",
         "framerun: unknown option '-q'\n"},
    }),
    [](const ::testing::TestParamInfo<CommandCase>& row) { return row.param.name; });

}  // namespace
}  // namespace framerun
