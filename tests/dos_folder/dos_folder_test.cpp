// The folder for a DOS PC: the files written and their bytes, PLAY.BAT for
// each set of options, a second run, and every refusal leaving the folder
// exactly as it was.
#include "framerun/dos_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "conversion/dos/player_program.h"
#include "framerun/failures.h"
#include "framerun/frame_run_reader.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun::dos {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using testkit::File;
using testkit::Names;
using testkit::Record;
using testkit::SampleFile;
using testkit::TempDir;

// A file that can't be opened records a failure without stopping the test, and the result is then
// empty. Binary mode keeps the CR LF pairs of PLAY.BAT as they are on disk.
Bytes ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// What a folder holds, an entry a line: its name, its kind, its inode, and
// its bytes or where a link leads. Empty when there is nothing there; a
// regular file in its place is the entry "".
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    std::error_code error;
    // The link status is asked for, so a link standing at the folder's own path is not taken for
    // the file it leads to.
    if (fs::is_regular_file(fs::symlink_status(folder))) {
        const Bytes bytes = ReadBytes(folder);
        entries[""] = std::string(bytes.begin(), bytes.end());
    }
    // With the error code passed in, a folder that is missing or is a regular file gives an empty
    // loop instead of an exception. The code itself is not looked at.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        struct stat status {};
        // lstat describes a link itself and not its target, so a dangling link can be recorded
        // too.
        EXPECT_EQ(::lstat(entry.path().c_str(), &status), 0);
        // The inode tells a file left alone from one replaced by a new file with the same bytes;
        // the mode holds both the kind and the permission bits. Times are not recorded. A
        // subfolder gets just these two numbers: what it holds is not listed.
        std::string what = std::to_string(status.st_ino) + " " + std::to_string(status.st_mode);
        if (S_ISLNK(status.st_mode)) {
            what += " -> " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(status.st_mode)) {
            const Bytes bytes = ReadBytes(entry.path());
            what += " " + std::string(bytes.begin(), bytes.end());
        }
        entries[entry.path().filename().string()] = what;
    }
    return entries;
}

// A copy as a vector, so that it can be compared directly with what ReadBytes gives.
Bytes Program() {
    const std::span<const std::uint8_t> program = PlayerProgram();
    return Bytes(program.begin(), program.end());
}

// A sample of 80 x height pixels: two frames of two runs each.
Bytes Frames(std::uint16_t width, std::uint16_t height) {
    // Each frame's two runs together must cover the whole picture: 80 x 50 is 4000, so each run is
    // 2000. An odd product would lose one to the division; with a width of 80 it is always even.
    const std::uint32_t half = std::uint32_t{width} * height / 2;
    // Goes with the length of the runs: 80 x 1 has runs of 40 and takes 1, 80 x 50 has runs of
    // 2000 and takes 2. A run of exactly 255 already takes 2.
    const std::uint8_t counter = half < 255 ? 1 : 2;
    return File(
        width, height,
        {Record(counter, {{1, half}, {14, half}}), Record(counter, {{0, half}, {9, half}})});
}

TEST(DosFolder, HoldsThePlayerTheFileUnderItsDosNameAndPlayBat) {
    const TempDir dir;
    dir.Write("My Clip.frn", Frames(80, 50));
    // Both paths are relative and are looked up below dir afterwards, so the working directory has
    // to be the temporary one while a test runs. The name loses its space and its lower case.
    const FolderWritten written = WriteFolder("My Clip.frn", "out", {});
    EXPECT_EQ(written.clipName, "MYCLIP.FRN");
    EXPECT_EQ(written.width, 80);
    EXPECT_EQ(written.height, 50);
    EXPECT_EQ(written.frames, 2u);
    EXPECT_FALSE(written.needsVga);
    EXPECT_TRUE(written.folderMade);
    // Stops the test here if the count is wrong, as the loop below indexes three entries.
    ASSERT_EQ(written.files.size(), 3u);
    // The order of the result: the clip, the player, then PLAY.BAT. Later tests rely on it when
    // they look at files[0], files[1] and files[2]. The listing of the folder further down is in
    // alphabetical order instead.
    const std::vector<std::string> order = {"MYCLIP.FRN", "FRPLAY.COM", "PLAY.BAT"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(written.files[i].name, order[i]);
        EXPECT_TRUE(written.files[i].written);
    }
    EXPECT_EQ(Names(dir.Path() / "out"),
              (std::vector<std::string>{"FRPLAY.COM", "MYCLIP.FRN", "PLAY.BAT"}));
    EXPECT_EQ(ReadBytes(dir.Path() / "out" / "MYCLIP.FRN"), Frames(80, 50));
    // The player the build assembled, the one the package installs.
    ASSERT_FALSE(PlayerProgram().empty());
    EXPECT_EQ(ReadBytes(dir.Path() / "out" / "FRPLAY.COM"), Program());
    // The file named by the macro must hold the same bytes as the program compiled in, so the
    // written player equals both.
    EXPECT_EQ(ReadBytes(FRAMERUN_FRPLAY_COM), Program());
    EXPECT_EQ(ReadText(dir.Path() / "out" / "PLAY.BAT"), "@ECHO OFF\r\nFRPLAY MYCLIP.FRN\r\n");
}

// An option left at its default adds nothing to the line: no rate, no loop, the Format palette.
// The last case sets all three and so fixes their order.
TEST(DosFolder, PlayBatRunsThePlayerWithTheOptions) {
    const struct {
        PlayOptions options;
        const char* line;
    } cases[] = {
        {{}, "FRPLAY CLIP.FRN"},
        {{12, false, colour::Palette::Format}, "FRPLAY CLIP.FRN /FPS:12"},
        {{25, false, colour::Palette::Format}, "FRPLAY CLIP.FRN /FPS:25"},
        {{1000, false, colour::Palette::Format}, "FRPLAY CLIP.FRN /FPS:1000"},
        {{std::nullopt, true, colour::Palette::Format}, "FRPLAY CLIP.FRN /LOOP"},
        {{std::nullopt, false, colour::Palette::Rgbi}, "FRPLAY CLIP.FRN /HW"},
        {{1, true, colour::Palette::Rgbi}, "FRPLAY CLIP.FRN /FPS:1 /LOOP /HW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case needs a folder of its own: the PLAY.BAT of the case before has other bytes,
        // and WriteFolder refuses to replace such a file.
        const TempDir dir;
        dir.Write("clip.frn", SampleFile());
        WriteFolder("clip.frn", "out", c.options);
        EXPECT_EQ(ReadText(dir.Path() / "out" / "PLAY.BAT"),
                  std::string("@ECHO OFF\r\n") + c.line + "\r\n");
    }
}

TEST(DosFolder, IsMadeOneLevelDeepWithTheUmaskApplied) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        const TempDir dir;
        dir.Write("clip.frn", SampleFile());
        // The mask belongs to the whole process, so it is changed just around the call and put
        // back before anything else is made.
        const mode_t before = ::umask(mask);
        WriteFolder("clip.frn", "out", {});
        ::umask(before);
        struct stat status {};
        ASSERT_EQ(::stat((dir.Path() / "out").c_str(), &status), 0);
        // With 022 the folder comes out as 0755 and PLAY.BAT as 0644; with 077 they are 0700 and
        // 0600.
        EXPECT_EQ(status.st_mode & 07777, 0777 & ~mask);
        ASSERT_EQ(::stat((dir.Path() / "out" / "PLAY.BAT").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
    }
    // Two levels are not made.
    const TempDir dir;
    dir.Write("clip.frn", SampleFile());
    EXPECT_THROW(WriteFolder("clip.frn", "missing/out", {}), Exception);
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

TEST(DosFolder, ASecondRunLeavesTheSameFilesAsTheyAreAndWritesTheOthers) {
    const TempDir dir;
    dir.Write("clip.frn", SampleFile());
    WriteFolder("clip.frn", "out", {12, true, colour::Palette::Rgbi});
    const auto first = Snapshot(dir.Path() / "out");
    // The options must be the same as in the first run, because they decide the bytes of PLAY.BAT;
    // other options would make this a refusal.
    const FolderWritten again = WriteFolder("clip.frn", "out", {12, true, colour::Palette::Rgbi});
    EXPECT_FALSE(again.folderMade);
    for (const FolderFile& file : again.files) {
        EXPECT_FALSE(file.written) << file.name;
    }
    // Not written again: the same files, inodes and all.
    EXPECT_EQ(Snapshot(dir.Path() / "out"), first);

    // A folder holding only the player gets the rest; the player stays.
    fs::remove(dir.Path() / "out" / "CLIP.FRN");
    fs::remove(dir.Path() / "out" / "PLAY.BAT");
    const FolderWritten rest = WriteFolder("clip.frn", "out", {12, true, colour::Palette::Rgbi});
    EXPECT_TRUE(rest.files[0].written);
    EXPECT_FALSE(rest.files[1].written);
    EXPECT_TRUE(rest.files[2].written);
    // Just the player's entry is compared: the other two were removed and are new files, whose
    // inodes may differ.
    EXPECT_EQ(Snapshot(dir.Path() / "out").at("FRPLAY.COM"), first.at("FRPLAY.COM"));
    EXPECT_EQ(ReadBytes(dir.Path() / "out" / "CLIP.FRN"), SampleFile());

    // Another spelling that is the same file, as a file system without case
    // (a DOS floppy) lists it, is no other file; a copy of it is.
    fs::create_hard_link(dir.Path() / "out" / "PLAY.BAT", dir.Path() / "out" / "play.bat");
    // A hard link shares its inode with PLAY.BAT, so the two names are one file and the second
    // spelling is accepted.
    EXPECT_FALSE(
        WriteFolder("clip.frn", "out", {12, true, colour::Palette::Rgbi}).files[2].written);
    fs::remove(dir.Path() / "out" / "play.bat");
    // The copy has equal bytes but is a file of its own, and DOS could not tell the two names
    // apart. Equal content is therefore not enough to be accepted.
    fs::copy_file(dir.Path() / "out" / "PLAY.BAT", dir.Path() / "out" / "play.bat");
    EXPECT_THROW(WriteFolder("clip.frn", "out", {12, true, colour::Palette::Rgbi}), Exception);
    fs::remove(dir.Path() / "out" / "play.bat");

    // The file given from inside the folder, under its DOS name, is left.
    const auto before = Snapshot(dir.Path() / "out");
    // Source and destination are the same file here, so writing it would mean replacing the very
    // file being read.
    EXPECT_FALSE(
        WriteFolder("out/CLIP.FRN", "out", {12, true, colour::Palette::Rgbi}).files[0].written);
    EXPECT_EQ(Snapshot(dir.Path() / "out"), before);
}

// The change comes between 50 and 51. 100 is the greatest height accepted at all; 101 is among the
// refusals below.
TEST(DosFolder, PicturesHigherThanFiftyNeedVga) {
    for (const int height : {1, 49, 50, 51, 99, 100}) {
        SCOPED_TRACE(height);
        const TempDir dir;
        dir.Write("clip.frn", Frames(80, static_cast<std::uint16_t>(height)));
        EXPECT_EQ(WriteFolder("clip.frn", "out", {}).needsVga, height > 50);
    }
}

// A folder made ready for a case: the sample file beside it, and what the
// case puts in it.
using Preparation = std::function<void(const TempDir&)>;

// Makes the folder first, so WriteFolder finds it there already. The stream is a temporary, closed
// at the end of the statement, so the bytes are in the file before anything reads it.
void Put(const TempDir& dir, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir.Path() / "out");
    std::ofstream(dir.Path() / "out" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Reads to the end or to the first problem and returns the reader's own message. The refusals
// below thus check that WriteFolder passes that message on, without repeating its wording. The
// test of Problem before its use avoids reading an empty value when the expectation above has
// failed.
std::string ReaderMessage(const Bytes& file) {
    frame_run::FrameRunReader reader(file);
    while (reader.Next()) {
    }
    EXPECT_TRUE(reader.Problem());
    return reader.Problem() ? reader.Problem()->Message() : "";
}

TEST(DosFolder, RefusesBeforeWritingAnythingAndLeavesTheFolderAsItWas) {
    const Bytes text = {'x', '\r', '\n'};
    // Each case has one thing wrong and gives the exact message. The lambdas hold text by
    // reference, so it is declared before the table and outlives it.
    const struct {
        const char* what;
        Bytes file;
        Preparation setup;
        FailureKind kind;
        std::string message;
    } cases[] = {
        {"too wide", Frames(81, 50), [](const TempDir&) {}, FailureKind::FileRefused,
         "clip.frn: a picture of 81 x 50 is too large for FRPLAY (at most 80 x 50, or 80 x 100 "
         "on VGA)"},
        {"too high, in a folder that is there", Frames(80, 101),
         [&](const TempDir& d) { Put(d, "KEEP.TXT", text); }, FailureKind::FileRefused,
         "clip.frn: a picture of 80 x 101 is too large for FRPLAY (at most 80 x 50, or 80 x 100 "
         "on VGA)"},
        {"damaged", testkit::BrokenSampleFile(), [](const TempDir&) {}, FailureKind::FileRefused,
         "clip.frn: " + ReaderMessage(testkit::BrokenSampleFile())},
        {"no frame-run file", Bytes{1, 0}, [](const TempDir&) {}, FailureKind::FileRefused,
         "clip.frn: " + ReaderMessage(Bytes{1, 0})},
        {"another PLAY.BAT, checked last", SampleFile(),
         [&](const TempDir& d) { Put(d, "PLAY.BAT", text); }, FailureKind::FileRefused,
         "out/PLAY.BAT is there already with other bytes: nothing was written"},
        {"another player", SampleFile(),
         [&](const TempDir& d) { Put(d, "FRPLAY.COM", Bytes{0xC3}); }, FailureKind::FileRefused,
         "out/FRPLAY.COM is there already with other bytes: nothing was written"},
        {"the file's name with a longer file", SampleFile(),
         [&](const TempDir& d) {
             // The file there begins with all the right bytes and has one more, so a comparison
             // that stopped at the end of the clip would wrongly find them equal.
             Bytes longer = SampleFile();
             longer.push_back(1);
             Put(d, "CLIP.FRN", longer);
         },
         FailureKind::FileRefused,
         "out/CLIP.FRN is there already with other bytes: nothing was written"},
        {"a link to the same bytes", SampleFile(),
         [&](const TempDir& d) {
             // The link leads to exactly the player's bytes, so it is refused for being a link and
             // not for its content.
             Put(d, "player", Program());
             fs::create_symlink("player", d.Path() / "out" / "FRPLAY.COM");
         },
         FailureKind::FileRefused, "out/FRPLAY.COM is a symbolic link: nothing was written"},
        {"a dangling link", SampleFile(),
         [&](const TempDir& d) {
             fs::create_directories(d.Path() / "out");
             // A check that followed links would find nothing at this name; the link itself has to
             // be seen.
             fs::create_symlink("nowhere", d.Path() / "out" / "PLAY.BAT");
         },
         FailureKind::FileRefused, "out/PLAY.BAT is a symbolic link: nothing was written"},
        {"a folder at the file's name", SampleFile(),
         [&](const TempDir& d) { fs::create_directories(d.Path() / "out" / "CLIP.FRN"); },
         FailureKind::FileRefused, "out/CLIP.FRN is not a regular file: nothing was written"},
        {"another spelling of a name", SampleFile(),
         [&](const TempDir& d) { Put(d, "Play.Bat", text); }, FailureKind::FileRefused,
         "out/Play.Bat would be taken by DOS for PLAY.BAT: nothing was written"},
        {"DIR a regular file", SampleFile(),
         [&](const TempDir& d) { std::ofstream(d.Path() / "out") << "x"; },
         FailureKind::FileRefused, "out is not a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TempDir dir;
        dir.Write("clip.frn", c.file);
        c.setup(dir);
        // Taken after the setup, as some cases make the folder and others don't. A regular file at
        // that path counts as being there.
        const bool there = fs::exists(fs::symlink_status(dir.Path() / "out"));
        const auto before = Snapshot(dir.Path() / "out");
        try {
            WriteFolder("clip.frn", "out", {});
            ADD_FAILURE() << "not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Kind(), c.kind);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(fs::exists(fs::symlink_status(dir.Path() / "out")), there);
        EXPECT_EQ(Snapshot(dir.Path() / "out"), before);
        // Beside the clip there may be just what the setup made, so a leftover next to the folder
        // is noticed as well.
        EXPECT_EQ(Names(dir.Path()).size(), there ? 2u : 1u);
    }
}

// A write that fails part way (here the file size limit, as a full disk
// would) leaves no part of the file under its name, nor a file of another
// name, and is a failure of kind Output naming the file.
TEST(DosFolder, AWriteThatFailsLeavesNothingUnderAnyName) {
    const TempDir dir;
    // Each frame has two runs of 2000, the 4000 of an 80 x 50 picture. 200 of them make a valid
    // clip well past the 512 bytes allowed below, so the write fails after it has begun.
    Bytes large = File(80, 50);
    for (int frame = 0; frame < 200; ++frame) {
        const Bytes record = Record(2, {{1, 2000}, {2, 2000}});
        large.insert(large.end(), record.begin(), record.end());
    }
    dir.Write("clip.frn", large);
    // The limit and the signal setting are changed in a child, so they can't affect the tests that
    // follow. A lowered hard limit could not be raised again without privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteFolder("clip.frn", "out", {});
        } catch (const Exception& e) {
            // The exit status carries the result to the parent, as failures recorded in the child
            // would not reach it. _exit also skips destructors, so dir is cleaned up by the parent
            // alone, after it has looked at the folder.
            _exit(e.Kind() == FailureKind::Output &&
                          std::string(e.what()) == "cannot write out/CLIP.FRN: File too large"
                      ? 0
                      : 2);
        }
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child; the exit status would then mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused, 2: another failure";
    // The listing has every name in the folder, so a part left under a temporary name would show
    // up too.
    EXPECT_EQ(Names(dir.Path() / "out"), std::vector<std::string>{});
}

// The kind differs from that of a clip that was read and then refused. The folder must not appear,
// so the clip has to be read before the folder is made.
TEST(DosFolder, AFileThatCannotBeReadIsAReadFailure) {
    const TempDir dir;
    try {
        WriteFolder("missing.frn", "out", {});
        ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Kind(), FailureKind::FileRead);
        EXPECT_EQ(std::string(e.what()), "cannot read missing.frn: No such file or directory");
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
}

}  // namespace
}  // namespace framerun::dos
