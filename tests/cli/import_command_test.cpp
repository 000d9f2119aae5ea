// `framerun import`: the values its clip options take, its usage errors,
// and what it says and leaves for a clip that imports, one that cannot be
// opened and one damaged part way.
#include "cli/import_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/clip_options.h"
#include "framerun/frame_run_reader.h"
#include "framerun/unique_fd.h"
#include "support/child_process.h"
#include "support/clips.h"
#include "support/command_outcome.h"
#include "support/temp_dir.h"
#include "support/whole_frames.h"

namespace framerun::cli {
namespace {

using testkit::RunCommand;

TEST(ClipOptionValues, TimesInSecondsOrMinutesAndSeconds) {
    // Parts after a colon must be below 60 while the first may be larger: "90:00" is 90 x 60 =
    // 5400 and "1:02:03" is 3600 + 120 + 3 = 3723, but "1:60" and "1:60:00" are refused. A bare
    // ".5" is taken, yet "1:.5" is not, as seconds after a colon need a digit before the point.
    // Signs, exponents, spaces and a value of twenty digits give no time at all.
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"2.5", 2.5},
        {".5", 0.5},
        {"3.", 3},
        {"1:30", 90},
        {"1:02.5", 62.5},
        {"90:00", 5400},
        {"1:02:03", 3723},
        {"0:59.9", 59.9},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1:60", std::nullopt},
        {"1:2:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"1e3", std::nullopt},
        {"1.2.3", std::nullopt},
        {".", std::nullopt},
        {" 1", std::nullopt},
        {"1:.5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseClipTime(c.text);
        // Fatal, because the comparison below reads both optionals and may do so only when they
        // agree on having a value.
        ASSERT_EQ(got.has_value(), c.seconds.has_value()) << c.text;
        if (got) {
            // Compared within a small tolerance, as values such as 59.9 have no exact binary form
            // and may differ in the last digits by how they were added up.
            EXPECT_NEAR(*got, *c.seconds, 1e-9) << c.text;
        }
    }
}

TEST(ClipOptionValues, SizesRatesAndColours) {
    EXPECT_EQ(ParseFrameSize("80x50"), (clip::FrameSize{80, 50}));
    // The separator may be a capital X, and 65535 is the largest side allowed; 65536 is among the
    // refused sizes below.
    EXPECT_EQ(ParseFrameSize("1X65535"), (clip::FrameSize{1, 65535}));
    for (const char* bad :
         {"80", "x50", "80x", "0x50", "80x0", "65536x1", "80x50x2", "-80x50", "80 x 50", "80*50"}) {
        EXPECT_FALSE(ParseFrameSize(bad).has_value()) << bad;
    }
    EXPECT_EQ(ParseFrameRate("25"), 25.0);
    EXPECT_EQ(ParseFrameRate("12.5"), 12.5);
    EXPECT_EQ(ParseFrameRate("1000"), 1000.0);
    // The rate must be above 0 and at most 1000, so "0.0" is refused however it is written, and
    // "1000.5" lies just past the end.
    for (const char* bad : {"0", "0.0", "1000.5", "-5", "", "fast"}) {
        EXPECT_FALSE(ParseFrameRate(bad).has_value()) << bad;
    }
    // Each entry is asked for twice, by its index and by its name, and both must give the same
    // colour.
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(ParsePaletteColour(std::to_string(i)), colour::SystemPalette16[i]) << i;
        EXPECT_EQ(ParsePaletteColour(std::string(colour::kPaletteColourNames[i])),
                  colour::SystemPalette16[i])
            << i;
    }
    // The case of a name does not matter: "Navy" and "GREY" find entries 1 and 8.
    EXPECT_EQ(ParsePaletteColour("Navy"), colour::SystemPalette16[1]);
    EXPECT_EQ(ParsePaletteColour("GREY"), colour::SystemPalette16[8]);
    // Names of either palette, each an index, in the colour of the palette
    // chosen: brown is 6 as olive is.
    const colour::Palette rgbi = colour::Palette::Rgbi;
    const auto& rgbiColours = colour::PaletteColours(rgbi);
    const struct {
        const char* name;
        std::size_t index;
    } names[] = {{"brown", 6},      {"olive", 6},      {"Brown", 6},         {"6", 6},
                 {"light-grey", 7}, {"LIGHT-GRAY", 7}, {"dark-grey", 8},     {"grey", 8},
                 {"cyan", 3},       {"magenta", 5},    {"light-blue", 9},    {"blue", 9},
                 {"red", 12},       {"light-red", 12}, {"light-magenta", 13}};
    // Each name is looked up in both palettes. The index it stands for stays the same, and only
    // the colour at that index depends on the palette, with the system one used when none is
    // given.
    for (const auto& n : names) {
        EXPECT_EQ(ParsePaletteColour(n.name), colour::SystemPalette16[n.index]) << n.name;
        EXPECT_EQ(ParsePaletteColour(n.name, rgbi), rgbiColours[n.index]) << n.name;
    }
    // Written out in numbers, so that this check does not rest on the table the loop above
    // compares with.
    EXPECT_EQ(ParsePaletteColour("brown", rgbi), colour::MakeColour(0xAA, 0x55, 0));
    // "16" is one past the last index, "07a" starts as a number but does not end as one, and
    // "light" is only the beginning of names. A name or number must match as a whole.
    for (const char* bad :
         {"16", "-1", "", "pink", "0x0", "07a", "light", "greygrey", "dark-red"}) {
        EXPECT_FALSE(ParsePaletteColour(bad).has_value()) << bad;
    }
}

// W:H, whole numbers from 1 to 1000, a colon between them.
TEST(ClipOptionValues, PixelAspects) {
    // Both ends of the range are tried on each side: 1 and 1000 pass, 0 and 1001 do not. Leading
    // zeros are allowed, so "05:06" is 5:6, while the ratio is kept as given and 1000:1 needs no
    // reducing. A number of twenty digits must be refused, not wrapped round to a small one.
    const struct {
        const char* text;
        std::optional<clip::PixelAspect> aspect;
    } cases[] = {
        {"1:1", clip::PixelAspect{1, 1}},
        {"5:6", clip::PixelAspect{5, 6}},
        {"5:3", clip::PixelAspect{5, 3}},
        {"6:5", clip::PixelAspect{6, 5}},
        {"1000:1", clip::PixelAspect{1000, 1}},
        {"1:1000", clip::PixelAspect{1, 1000}},
        {"05:06", clip::PixelAspect{5, 6}},
        {"", std::nullopt},
        {":", std::nullopt},
        {"5", std::nullopt},
        {"5:", std::nullopt},
        {":6", std::nullopt},
        {"0:6", std::nullopt},
        {"5:0", std::nullopt},
        {"1001:1", std::nullopt},
        {"1:1001", std::nullopt},
        {"5:6:7", std::nullopt},
        {"5x6", std::nullopt},
        {"5/6", std::nullopt},
        {"-5:6", std::nullopt},
        {"+5:6", std::nullopt},
        {"5.5:6", std::nullopt},
        {" 5:6", std::nullopt},
        {"5 :6", std::nullopt},
        {"99999999999999999999:1", std::nullopt},
    };
    for (const auto& c : cases) {
        // The quotes in the message make an empty text or a leading space visible when a row
        // fails.
        EXPECT_EQ(ParsePixelAspect(c.text), c.aspect) << "'" << c.text << "'";
    }
}

TEST(ImportCommand, UsageErrorsNameTheOptionAndWhatItTakes) {
    // Each line names the option and quotes the value as typed, so the expected text changes with
    // the arguments. The --size row with --width has two good values and is refused only for the
    // pair.
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"import", "a.gif"}, "framerun: import takes INPUT OUTPUT"},
        {{"import", "--size", "80", "a.gif", "b.frn"},
         "framerun: --size is not WxH with sides from 1 to 65535: '80'"},
        {{"import", "--size", "8x5", "--width", "4", "a.gif", "b.frn"},
         "framerun: --size sets both sides: give it or --width and --height, not both"},
        {{"import", "--width", "0", "a.gif", "b.frn"},
         "framerun: --width is not a whole number from 1 to 65535: '0'"},
        {{"import", "--pixel-aspect", "5x6", "a.gif", "b.frn"},
         "framerun: --pixel-aspect is not W:H with whole numbers from 1 to 1000: '5x6'"},
        {{"import", "--pixel-aspect", "0:1", "a.gif", "b.frn"},
         "framerun: --pixel-aspect is not W:H with whole numbers from 1 to 1000: '0:1'"},
        {{"import", "a.gif", "b.frn", "--pixel-aspect"},
         "framerun: option --pixel-aspect needs a pixel shape W:H"},
        {{"import", "--fps", "0", "a.gif", "b.frn"},
         "framerun: --fps is not a number above 0 and at most 1000: '0'"},
        {{"import", "--start", "1:75", "a.gif", "b.frn"},
         "framerun: --start is not a time in seconds or mm:ss: '1:75'"},
        {{"import", "--duration", "0", "a.gif", "b.frn"},
         "framerun: --duration is not a time above 0 in seconds or mm:ss: '0'"},
        {{"import", "--dither", "fancy", "a.gif", "b.frn"},
         "framerun: --dither is none, ordered or diffusion, not 'fancy'"},
        {{"import", "--background", "pink", "a.gif", "b.frn"},
         "framerun: --background is not a palette index 0 to 15 or a colour name: 'pink'"},
    };
    // Made before the first command runs, so that an output written by mistake under a relative
    // name such as b.frn would show up in it.
    testkit::TempDir dir;
    for (const auto& c : cases) {
        const testkit::CommandOutcome r = RunCommand(c.args);
        EXPECT_EQ(r.code, kExitUsage) << c.line;
        // Only the first line is compared, so whatever follows it is left open. With no line break
        // at all, find gives npos and substr returns the whole text.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.line);
        EXPECT_EQ(r.out, "");
    }
    // Looked at once after all the rows: none of the refused commands may leave a file behind.
    EXPECT_TRUE(testkit::Names(dir.Path()).empty());
}

TEST(ImportCommand, HelpListsEveryOption) {
    const testkit::CommandOutcome r = RunCommand({"import", "--help"});
    EXPECT_EQ(r.code, kExitOk);
    // The list is kept by hand, so a new option of import has to be added here for its help to be
    // checked.
    for (const char* option : {"--size", "--width", "--height", "--pixel-aspect", "--fps",
                               "--start", "--duration", "--dither", "--background", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// Reads the whole file and counts its frames through WholeFramesIn, which also fills header when
// one is given. The trace puts the file's name into any failure reported from there.
std::int64_t FramesIn(const testkit::TempDir& dir, const std::string& name,
                      frame_run::FrameRunHeader* header = nullptr) {
    SCOPED_TRACE(name);
    return testkit::WholeFramesIn(dir.Read(name), header);
}

// One clip of 2 s at 10 frames a second, 160 x 100: fitted to 80 x 50 by
// default, cut and resampled as asked; with pixels 5 wide to 6 high it
// counts as 192 wide (80 x 41.7 in the box), with 5:3 as 96 (80 wide:
// 83.3 high).
TEST(ImportCommand, AClipImportsFittedCutAndResampled) {
    // Stands before the first use of FFmpeg, which makes the clip this test imports.
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(
        testkit::Ffmpeg("-f lavfi -i testsrc=duration=2:size=160x100:rate=10 "
                        "-pix_fmt yuv420p clip.mp4"));
    // Frames are the seconds kept times the rate: from 1.5 s to the end is 0.5 x 10 = 5. The side
    // not given follows from the clip's shape, rounded to the nearest: with 5:6 pixels, a height
    // of 30 gives 30 x 192 / 100 = 57.6, so 58. Giving --width alone lifts the default limit of 50
    // on the height, hence 83. --size fixes both sides, whatever the pixel shape.
    const struct {
        std::vector<std::string> options;
        std::int64_t frames;
        std::uint32_t width, height;
    } cases[] = {
        {{}, 20, 80, 50},
        {{"--fps", "5"}, 10, 80, 50},
        {{"--start", "1.5"}, 5, 80, 50},
        {{"--start", "0:00.5", "--duration", "1"}, 10, 80, 50},
        {{"--width", "40", "--dither", "ordered"}, 20, 40, 25},
        {{"--size", "16x16", "--dither", "diffusion", "--background", "navy"}, 20, 16, 16},
        {{"--pixel-aspect", "5:6"}, 20, 80, 42},
        {{"--pixel-aspect", "5:3", "--width", "80"}, 20, 80, 83},
        {{"--height", "30", "--pixel-aspect", "5:6"}, 20, 58, 30},
        {{"--pixel-aspect", "5:6", "--size", "16x16"}, 20, 16, 16},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"import"};
        // The options go between the subcommand and the two file names, so a row lists only what
        // differs from a plain import.
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"clip.mp4", "out.frn"});
        const testkit::CommandOutcome r = RunCommand(args);
        const std::string expected = "framerun: wrote out.frn: " + std::to_string(c.frames) +
                                     " frames of " + std::to_string(c.width) + " x " +
                                     std::to_string(c.height) + "\n";
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(r.err, expected);
        // Read back from the file itself, so the sizes checked are those stored, not just those
        // printed. Every row writes the same out.frn, so it has to be read before the next row
        // replaces it.
        frame_run::FrameRunHeader header;
        EXPECT_EQ(FramesIn(dir, "out.frn", &header), c.frames) << expected;
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
    // Uses the short form of --quiet. Only the message goes away; the file must still hold all 20
    // frames.
    const testkit::CommandOutcome quiet = RunCommand({"import", "-q", "clip.mp4", "q.frn"});
    EXPECT_EQ(quiet.code, kExitOk);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(FramesIn(dir, "q.frn"), 20);
}

TEST(ImportCommand, AClipThatCannotBeReadLeavesTheOutputAlone) {
    testkit::TempDir dir;
    // The same bytes serve as an input that is no clip and as the earlier content of the output,
    // which must come through unchanged.
    const std::vector<std::uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'c', 'l', 'i', 'p'};
    dir.Write("notes.gif", text);
    dir.Write("keep.frn", text);
    for (const char* input : {"notes.gif", "missing.mp4"}) {
        const testkit::CommandOutcome r = RunCommand({"import", input, "keep.frn"});
        EXPECT_EQ(r.code, kExitFailure) << input;
        // rfind with position 0 tests whether the text starts with the prefix. The reason after
        // the colon is not compared, only that something is said in that place.
        EXPECT_EQ(r.err.rfind(std::string("framerun: cannot open ") + input + ": ", 0), 0u)
            << r.err;
        // The first line break is the last character, so exactly one line was printed.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(dir.Read("keep.frn"), text);
    }
    // The output is the input under another spelling, so comparing the two names as text would not
    // tell that they are one file. Only the status and the untouched content are checked here.
    const testkit::CommandOutcome self = RunCommand({"import", "keep.frn", "./keep.frn"});
    EXPECT_EQ(self.code, kExitFailure);
    EXPECT_EQ(dir.Read("keep.frn"), text);
}

TEST(ImportCommand, ADamagedClipKeepsItsFramesAndSaysWhere) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::DamagedSequence(dir.Path()));
    // The input is a pattern for FFmpeg's numbered pictures, not the name of one file, and the
    // message must repeat it as typed.
    const testkit::CommandOutcome r = RunCommand({"import", "f%04d.png", "out.frn"});
    // Frames are kept, yet the status is still a failure, so a script can tell a partial import
    // from a whole one.
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err.rfind("framerun: f%04d.png: damaged after 3 frames: ", 0), 0u) << r.err;
    // The line is checked at its start and its end, leaving the cause given between them open.
    const std::string tail = "; wrote out.frn with the 3 frames before it\n";
    // Fatal, because the subtraction below is unsigned and would wrap round if the message were
    // shorter than the tail.
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
    EXPECT_EQ(FramesIn(dir, "out.frn"), 3);
}

// What `framerun import` says, and the status it ends with, run as a child
// on cpus processors (0: all it may use), with stdin as its input.
testkit::ChildOutcome RunChild(const std::vector<std::string>& args, int cpus = 0, int in = -1) {
    // Both settings belong to a whole process, which is why these tests run the command as a child
    // and not within the test program.
    testkit::ChildDescriptors fds;
    fds.in = in;
    fds.cpus = cpus;
    return testkit::RunCliToEnd(args, fds);
}

// A damaged picture is found on any number of processors (FFmpeg decodes on
// as many threads as the program may use): the frames before it are kept
// and the damage said, with status 1.
TEST(ImportCommand, DamageIsFoundOnAnyNumberOfProcessors) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::DamagedSequence(dir.Path()));
    // Each count must give the same frame number in the message and the same three frames, so the
    // result may not depend on how the decoding was shared out.
    for (const int cpus : {1, 2, 3, 4}) {
        const testkit::ChildOutcome r = RunChild({"import", "f%04d.png", "out.frn"}, cpus);
        EXPECT_EQ(r.code, kExitFailure) << cpus << " processors: " << r.err;
        EXPECT_EQ(r.err.rfind("framerun: f%04d.png: damaged after 3 frames: ", 0), 0u)
            << cpus << " processors: " << r.err;
        // The count in the file is checked as well as the one in the message, as frames decoded
        // ahead of the damage on other threads must neither be lost nor be added.
        EXPECT_EQ(FramesIn(dir, "out.frn"), 3) << cpus << " processors";
    }
}

// Clips that end short of what they state, or give no frame at all, are
// failures, never "wrote ...": the first bytes of an MP4 file, half of a
// Matroska file or a GIF, a start past the end. A clip read from standard
// input imports as from its file.
TEST(ImportCommand, AShortOrEmptyClipIsAFailure) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    // Ends in a space because each command below appends its own encoding options and file name
    // straight after it.
    const std::string source = "-f lavfi -i testsrc2=duration=2:size=64x48:rate=10 ";
    ASSERT_TRUE(testkit::Ffmpeg(source + "-pix_fmt yuv420p clip.mp4"));
    ASSERT_TRUE(testkit::Ffmpeg(source + "-c:v ffv1 clip.mkv"));
    ASSERT_TRUE(testkit::Ffmpeg(source + "anim.gif"));
    // Writes the first size bytes of one file to another and leaves the source whole; a size of 0
    // means half of it. The size should stay below the source's length, as resize would otherwise
    // pad the copy with zeros.
    const auto cut = [&](const char* from, const char* to, std::size_t size) {
        std::vector<std::uint8_t> bytes = dir.Read(from);
        bytes.resize(size == 0 ? bytes.size() / 2 : size);
        dir.Write(to, bytes);
    };
    // FFmpeg normally writes an MP4 file's index at its end, so the first 3000 bytes cannot even
    // be opened. The Matroska and GIF files are read from the front, so their halves do open and
    // give out only later.
    cut("clip.mp4", "head.mp4", 3000);
    cut("clip.mkv", "half.mkv", 0);
    cut("anim.gif", "half.gif", 0);
    // Only the start of each line is fixed. How many frames come before the damage depends on
    // where the cut falls, so no number is expected.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"import", "head.mp4", "out.frn"}, "framerun: cannot open head.mp4: "},
        {{"import", "half.mkv", "out.frn"}, "framerun: half.mkv: damaged after "},
        {{"import", "half.gif", "out.frn"}, "framerun: half.gif: damaged after "},
        {{"import", "--start", "5", "clip.mp4", "out.frn"},
         "framerun: cannot import clip.mp4: it gives no frames in the part asked for"},
    };
    for (const auto& c : cases) {
        const testkit::ChildOutcome r = RunChild(c.args);
        EXPECT_EQ(r.code, kExitFailure) << r.err;
        EXPECT_EQ(r.err.rfind(c.said, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    // The descriptor is opened close-on-exec, so the child gets it only as its standard input. It
    // must stay open until RunChild returns, which the UniqueFd sees to.
    const UniqueFd in(::open("clip.mp4", O_RDONLY | O_CLOEXEC));
    // "-" stands for standard input. What it reads here is an ordinary file handed over as a
    // descriptor, not a pipe, so its position can be moved as well.
    const testkit::ChildOutcome piped = RunChild({"import", "-", "piped.frn"}, 0, in.Get());
    EXPECT_EQ(piped.code, kExitOk) << piped.err;
    // The full 2 s at 10 frames a second, so nothing was lost on the way in.
    EXPECT_EQ(FramesIn(dir, "piped.frn"), 20);
}

// A FIFO nobody writes to: SIGINT or SIGTERM ends the wait for the clip,
// with status 130 and no output made.
TEST(ImportCommand, ASignalEndsAWaitForTheClip) {
    testkit::TempDir dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    for (const int signal : {SIGINT, SIGTERM}) {
        // Standard error goes to a file because the child is still running while the test works
        // on. O_TRUNC empties it for the second signal, so the line of the first is not read
        // again.
        const UniqueFd err(::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        testkit::ChildDescriptors fds;
        fds.err = err.Get();
        // Returns with the child still running, unlike RunChild, so that a signal can be sent to
        // it.
        const pid_t child = testkit::StartCli({"import", "fifo", "out.frn"}, fds);
        // Sent once the child holds the FIFO open: it is then waiting for
        // the clip's first bytes.
        const std::string fifo = dir.FilePath("fifo");
        // Each entry in /proc/<pid>/fd is a link to what that descriptor has open. A descriptor
        // may close between the listing and the reading of its link; the error_code forms then
        // give an empty path, which simply does not match.
        const auto holdsFifo = [&] {
            std::error_code error;
            for (const auto& fd : std::filesystem::directory_iterator(
                     "/proc/" + std::to_string(child) + "/fd", error)) {
                // The link holds the full path, so it is compared with the FIFO's full path and
                // not with the relative name passed to the child.
                if (std::filesystem::read_symlink(fd.path(), error) == fifo) {
                    return true;
                }
            }
            return false;
        };
        // Waits up to about 20 seconds, 2000 tries of 10 ms, and stops as soon as the FIFO is
        // seen. A fixed pause could send the signal before the child was ready for it.
        for (int tries = 0; tries < 2000 && !holdsFifo(); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(child, signal);
        // Bounded, so a child that ignores the signal fails the test instead of holding it up.
        const std::optional<int> status = testkit::WaitForChild(child, std::chrono::seconds(20));
        // The order matters: the status must exist before it is read, and WEXITSTATUS means
        // something only for a process that exited by itself.
        ASSERT_TRUE(status.has_value()) << "still waiting after the signal " << signal;
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal " << WTERMSIG(*status);
        // The child has to catch the signal and exit with a status of its own; being killed by the
        // signal would already have failed the check above.
        EXPECT_EQ(WEXITSTATUS(*status), kExitInterrupted);
        EXPECT_EQ(dir.ReadText("stderr.txt"), "framerun: interrupted after 0 frames\n");
        EXPECT_FALSE(std::filesystem::exists("out.frn"));
    }
}

// A size past what a picture may cost is refused before anything is read.
TEST(ImportCommand, FramesLargerThanAPictureMayBeAreRefused) {
    testkit::TempDir dir;
    // Each side is within its own limit of 65535, so only the product is too large: 65535 x 65535
    // = 4294836225 pixels. That is also more than a signed 32-bit number can hold.
    const testkit::CommandOutcome r =
        RunCommand({"import", "--size", "65535x65535", "a.gif", "b.frn"});
    // There is no a.gif in the folder, so a usage status rather than a failure to open shows that
    // the size is checked first.
    EXPECT_EQ(r.code, kExitUsage);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "framerun: --size asks for frames of more than 268435456 pixels: '65535x65535'");
    EXPECT_TRUE(testkit::Names(dir.Path()).empty());
}

// An animated PNG whose first frame has lost its frame control chunk: with
// its frames decoded on threads of their own, FFmpeg's decoder waits for
// that frame for ever. The import ends, saying the clip is damaged.
TEST(ImportCommand, ADamagedAnimationEndsInsteadOfWaitingForEver) {
    testkit::TempDir dir;
    // The damaged file is kept with the sources and copied in, so this test does not need FFmpeg's
    // command to make its input.
    std::filesystem::copy_file(
        std::filesystem::path(FRAMERUN_SOURCE_DIR) / "tests/data/damaged-animation.apng",
        "damaged.apng");
    // Run as a child so that an import which never ends can be given up on; within the test
    // program it would block every test after it.
    const testkit::ChildOutcome r = RunChild({"import", "damaged.apng", "out.frn"});
    // An empty status means the child did not finish in the time allowed, so it is checked before
    // anything is read from it.
    ASSERT_TRUE(r.status.has_value()) << "still running after a minute";
    ASSERT_TRUE(WIFEXITED(*r.status)) << *r.status;
    EXPECT_EQ(r.code, kExitFailure);
    const std::string& said = r.err;
    // The number of frames is left open, as what matters here is that the import ends and reports
    // damage in a single line.
    EXPECT_EQ(said.rfind("framerun: damaged.apng: damaged after ", 0), 0u) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
}

}  // namespace
}  // namespace framerun::cli
