// The dos command's messages and exit codes, and --run with DOSBox missing
// and with a stand-in `dosbox` that records how it was started.
#include "cli/dos_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/command_outcome.h"
#include "support/frame_run_bytes.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace framerun::cli {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::CommandOutcome;
using testkit::File;
using testkit::Names;
using testkit::Record;
using testkit::RunCommand;
using testkit::RunInShell;
using testkit::SampleFile;
using testkit::TempDir;

// One frame of width x height in two runs.
Bytes OneFrame(std::uint16_t width, std::uint16_t height) {
    // Widening width first keeps the product in 32 bits. The halving drops a remainder, so width x
    // height must be even for the two runs to fill the frame: 80 x 51 is 4080 pixels, two runs of
    // 2040, which need the 2-byte counter.
    const std::uint32_t half = std::uint32_t{width} * height / 2;
    return File(width, height, {Record(half < 255 ? 1 : 2, {{1, half}, {2, half}})});
}

TEST(DosCommand, WritesTheFolderAndSaysWhatItWrote) {
    const TempDir dir;
    dir.Write("clip.frn", SampleFile());
    const CommandOutcome first = RunCommand({"dos", "--fps", "12", "clip.frn", "out"});
    EXPECT_EQ(first.code, kExitOk);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out,
              "framerun: wrote CLIP.FRN, FRPLAY.COM and PLAY.BAT to out (3 frames of 4 x 2; "
              "PLAY there plays them)\n");
    // The rate given to --fps ends up in the batch file as /FPS:12, and both lines end in CR LF as
    // DOS expects.
    EXPECT_EQ(dir.ReadText("out/PLAY.BAT"), "@ECHO OFF\r\nFRPLAY CLIP.FRN /FPS:12\r\n");

    // Again: nothing to write.
    const CommandOutcome again = RunCommand({"dos", "--fps", "12", "clip.frn", "out"});
    // The same arguments over a complete folder are a success too; only the message tells that
    // nothing was written.
    EXPECT_EQ(again.code, kExitOk);
    EXPECT_EQ(again.out,
              "framerun: out holds CLIP.FRN, FRPLAY.COM and PLAY.BAT already (3 frames of 4 x "
              "2; PLAY there plays them)\n");

    // Some there already.
    fs::remove(dir.Path() / "out" / "PLAY.BAT");
    EXPECT_EQ(RunCommand({"dos", "--fps", "12", "clip.frn", "out"}).out,
              "framerun: wrote PLAY.BAT to out; CLIP.FRN and FRPLAY.COM were there already (3 "
              "frames of 4 x 2; PLAY there plays them)\n");
    // The run just above wrote PLAY.BAT again, so it has to be removed once more for this case to
    // start with two files gone.
    fs::remove(dir.Path() / "out" / "PLAY.BAT");
    fs::remove(dir.Path() / "out" / "CLIP.FRN");
    EXPECT_EQ(RunCommand({"dos", "--fps", "12", "clip.frn", "out"}).out,
              "framerun: wrote CLIP.FRN and PLAY.BAT to out; FRPLAY.COM was there already (3 "
              "frames of 4 x 2; PLAY there plays them)\n");
}

TEST(DosCommand, APictureHigherThanFiftyIsNotedAsNeedingVga) {
    const struct {
        std::uint16_t height;
        const char* note;
    } cases[] = {
        {50, ""},
        {51,
         "framerun: note: CLIP.FRN is 51 pixels high: FRPLAY shows it on VGA alone (at most 80 "
         "x 50 on CGA and EGA)\n"},
        {100,
         "framerun: note: CLIP.FRN is 100 pixels high: FRPLAY shows it on VGA alone (at most "
         "80 x 50 on CGA and EGA)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        const TempDir dir;
        // The width stays at the limit of 80, so that the height alone decides whether the note
        // appears.
        dir.Write("clip.frn", OneFrame(80, c.height));
        const CommandOutcome r = RunCommand({"dos", "clip.frn", "out"});
        EXPECT_EQ(r.code, kExitOk);
        // The note goes to stderr but is no failure: the exit code stays kExitOk and the three
        // files are written.
        EXPECT_EQ(r.err, c.note);
        EXPECT_EQ(Names(dir.Path() / "out").size(), 3u);
    }
}

TEST(DosCommand, RefusalsAndUsageErrorsExitWithOneLineAndWriteNothing) {
    const struct {
        std::vector<std::string> args;
        Bytes file;
        int code;
        std::string firstLine;  // of stderr
    } cases[] = {
        {{"clip.frn", "out"},
         OneFrame(80, 101),
         kExitFailure,
         "framerun: clip.frn: a picture of 80 x 101 is too large for FRPLAY (at most 80 x 50, "
         "or 80 x 100 on VGA)"},
        {{"clip.frn", "out"},
         OneFrame(160, 50),
         kExitFailure,
         "framerun: clip.frn: a picture of 160 x 50 is too large for FRPLAY (at most 80 x 50, "
         "or 80 x 100 on VGA)"},
        {{"missing.frn", "out"},
         SampleFile(),
         kExitFailure,
         "framerun: cannot read missing.frn: No such file or directory"},
        {{"clip.frn", "clip.frn"},
         SampleFile(),
         kExitFailure,
         "framerun: clip.frn is not a directory"},
        {{"clip.frn", "no/out"},
         SampleFile(),
         kExitFailure,
         "framerun: cannot create directory no/out: No such file or directory"},
        {{"--fps", "0", "clip.frn", "out"},
         SampleFile(),
         kExitUsage,
         "framerun: --fps takes a whole number from 1 to 1000, not '0'"},
        {{"--fps", "1001", "clip.frn", "out"},
         SampleFile(),
         kExitUsage,
         "framerun: --fps takes a whole number from 1 to 1000, not '1001'"},
        {{"--fps", "+5", "clip.frn", "out"},
         SampleFile(),
         kExitUsage,
         "framerun: --fps takes a whole number from 1 to 1000, not '+5'"},
        {{"--palette", "vga", "clip.frn", "out"},
         SampleFile(),
         kExitUsage,
         "framerun: --palette is format or rgbi, not 'vga'"},
        {{"clip.frn"}, SampleFile(), kExitUsage, "framerun: dos takes FILE DIR"},
        {{"clip.frn", "out", "more"}, SampleFile(), kExitUsage, "framerun: dos takes FILE DIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const TempDir dir;
        // The file is clip.frn in each case, also where the arguments name missing.frn, so one
        // check of the folder at the end serves them all.
        dir.Write("clip.frn", c.file);
        std::vector<std::string> args = {"dos"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandOutcome r = RunCommand(args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        // Only the first line is compared, because a usage error may print more after it. A
        // kExitFailure case is held to a single line below.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        if (c.code == kExitFailure) {
            // The first line break being the last character means exactly one line, properly
            // ended.
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        // Neither the output folder nor a part of it may be left behind: for no/out, the missing
        // parent no is not made either.
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"clip.frn"});
    }
}

TEST(DosCommand, ADamagedFileIsRefusedWithTheReadersMessage) {
    const TempDir dir;
    dir.Write("broken.frn", testkit::BrokenSampleFile());
    const CommandOutcome info = RunCommand({"info", "broken.frn"});
    // The expected text is cut from what info prints rather than spelled out, so both commands
    // must word the problem alike. The 7 is the length of "status:"; the padding after it is
    // skipped next, and the text ends at the line break.
    const std::string status = info.out.substr(info.out.find("status:") + 7);
    const std::string problem = status.substr(status.find_first_not_of(' '));
    const CommandOutcome r = RunCommand({"dos", "broken.frn", "out"});
    EXPECT_EQ(r.code, kExitFailure);
    EXPECT_EQ(r.err, "framerun: broken.frn: " + problem.substr(0, problem.find('\n')) + "\n");
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

// A `dosbox` of the test's own, alone in a folder that is all of PATH: it
// writes its arguments, a line each, and the folder it was started in, and
// exits with status.
std::string FakeDosBox(const TempDir& dir, int status) {
    fs::create_directories(dir.Path() / "bin");
    const std::string script = dir.FilePath("bin/dosbox");
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before anything starts it. The quoted "$@" keeps an argument with spaces in it as one line
    // of the record.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << dir.FilePath("arguments") << "\npwd > " << dir.FilePath("started-in")
                          << "\nexit " << status << "\n";
    // A file made by ofstream is not executable, and without that permission it could not be
    // started as dosbox.
    fs::permissions(script, fs::perms::owner_all);
    // The result is the folder and not the script, ready to be the value of PATH.
    return dir.FilePath("bin");
}

// The folder name quoted for the test's own shell.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
        // escaped quote and opens them again: a'b becomes 'a'\''b'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

TEST(DosCommand, RunStartsDosBoxWithNoShellReadingTheFolderName) {
    const struct {
        std::string folder;
        std::string first;    // DOSBox's first argument, from the test's folder unless entered
        std::string working;  // where it starts, from the test's folder; empty: there
    } cases[] = {
        {"out", "/out/PLAY.BAT", ""},
        {"two  spaces -and- more", "/two  spaces -and- more/PLAY.BAT", ""},
        // What DOSBox's own shell would read: the folder is entered first.
        {"a; $(touch hit) `touch hit` * > x", "./PLAY.BAT", "/a; $(touch hit) `touch hit` * > x"},
        {"q\"uote 'and' $HOME %PATH%", "./PLAY.BAT", "/q\"uote 'and' $HOME %PATH%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const TempDir dir;
        dir.Write("clip.frn", SampleFile());
        const std::string bin = FakeDosBox(dir, 0);
        const std::string here = fs::current_path().string();
        // Quoted makes the test's own shell hand the name over unchanged, so whatever happens to
        // its special characters afterwards is the command's doing. PATH is set for this one
        // command only.
        const CommandOutcome r = RunInShell(dir, "PATH=" + bin + " " + FRAMERUN_CLI_PATH +
                                                     " dos --run clip.frn " + Quoted(c.folder));
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(r.err, "");
        const bool entered = !c.working.empty();
        // A plain name gives the full path, here + /out/PLAY.BAT, with DOSBox started in the
        // test's folder. A name with special characters gives only ./PLAY.BAT, so no part of that
        // name reaches DOSBox as an argument.
        EXPECT_EQ(dir.ReadText("arguments"), (entered ? "" : here) + c.first + "\n-exit\n");
        EXPECT_EQ(dir.ReadText("started-in"), here + c.working + "\n");
        EXPECT_FALSE(fs::exists(dir.Path() / "hit"));
        // The folder must exist under its exact name, double spaces and quotes included.
        EXPECT_TRUE(fs::exists(dir.Path() / c.folder / "PLAY.BAT"));
    }
}

TEST(DosCommand, RunSaysHowToInstallDosBoxOrHowItEnded) {
    const TempDir dir;
    dir.Write("clip.frn", SampleFile());
    // With an empty folder as the whole of PATH, dosbox is not found even on a machine that has it
    // installed.
    fs::create_directories(dir.Path() / "empty");
    const CommandOutcome missing = RunInShell(
        dir, "PATH=" + dir.FilePath("empty") + " " + FRAMERUN_CLI_PATH + " dos --run clip.frn out");
    EXPECT_EQ(missing.code, kExitFailure);
    EXPECT_EQ(missing.err,
              "framerun: dosbox is not installed (not found in PATH): install it with apt-get "
              "install dosbox, or copy out to a DOS PC\n");
    // The folder is written all the same.
    EXPECT_EQ(Names(dir.Path() / "out"),
              (std::vector<std::string>{"CLIP.FRN", "FRPLAY.COM", "PLAY.BAT"}));

    const std::string bin = FakeDosBox(dir, 3);
    const CommandOutcome failed =
        RunInShell(dir, "PATH=" + bin + " " + FRAMERUN_CLI_PATH + " dos --run clip.frn out");
    // The status 3 is told in the message, while the command itself exits with its own failure
    // code.
    EXPECT_EQ(failed.code, kExitFailure);
    EXPECT_EQ(failed.err, "framerun: dosbox ended with exit status 3\n");

    // Without --run, no DOSBox.
    fs::remove(dir.Path() / "arguments");
    EXPECT_EQ(RunInShell(dir, "PATH=" + bin + " " + FRAMERUN_CLI_PATH + " dos clip.frn out").code,
              kExitOk);
    EXPECT_FALSE(fs::exists(dir.Path() / "arguments"));
}

TEST(DosCommand, DosBoxProblemNamesEachEnd) {
    // The three values are the errno of the start, the exit status and the signal. A start without
    // error and an exit status of 0 give an empty string, which means no problem.
    EXPECT_EQ(DosBoxProblem("d", {0, 0, std::nullopt}), "");
    EXPECT_EQ(DosBoxProblem("d", {0, 1, std::nullopt}), "dosbox ended with exit status 1");
    EXPECT_EQ(DosBoxProblem("d", {0, std::nullopt, 9}), "dosbox was ended by signal 9 (KILL)");
    // A number with no signal name is shown alone, without the brackets that 9 gets.
    EXPECT_EQ(DosBoxProblem("d", {0, std::nullopt, 200}), "dosbox was ended by signal 200");
    // When the start itself fails there is neither a status nor a signal, and the errno supplies
    // the reason.
    EXPECT_EQ(DosBoxProblem("d", {EACCES, std::nullopt, std::nullopt}),
              "cannot start dosbox: Permission denied");
}

}  // namespace
}  // namespace framerun::cli
