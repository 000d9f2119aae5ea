// What every command promises for the files it reads and writes: regular
// files and links to them replaced only when complete (keeping their mode),
// pipes, FIFOs, devices and "-" written straight through and never replaced,
// its own input never written over, a reader that goes away ending the
// writing, a file-size limit a failure like any other, nothing left behind
// by a killed process, and inputs without end read no further than their
// first problem. The built program runs as a child process, often under a
// shell.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "conversion/base/unnamed_file.h"
#include "framerun/unique_fd.h"
#include "support/child_process.h"
#include "support/clips.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"
#include "support/wide_frames.h"

namespace framerun {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FileText(const std::string& path) {
    const Bytes bytes = FileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct Shell {
    int status = -1;  // as waitpid gives it
    std::string out;
    std::string err;
    int Code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
};

// Runs script under bash in the current directory with $F the program;
// stdout and stderr are kept.
Shell RunShell(const std::string& script) {
    const std::string command = "export F='" + std::string(FRAMERUN_CLI_PATH) +
                                "'; exec </dev/null >shell.out 2>shell.err; " + script;
    Shell r;
    const pid_t child = ::fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto status = testkit::WaitForChild(child, std::chrono::seconds(60));
    EXPECT_TRUE(status.has_value()) << "still running: " << script;
    r.status = status.value_or(-1);
    r.out = FileText("shell.out");
    r.err = FileText("shell.err");
    fs::remove("shell.out");
    fs::remove("shell.err");
    return r;
}

// A file of 30 frames of 40 x 30 with a stripe that moves, and the sheet
// the program writes of it into a regular file.
struct Animation {
    Bytes file;
    Bytes sheet;
};

Animation MakeAnimation(const testkit::TempDir& dir) {
    Animation a;
    a.file = testkit::File(40, 30);
    for (int f = 0; f < 30; ++f) {
        const Bytes record = testkit::Record(2, {{1, static_cast<std::uint32_t>(f * 40)},
                                                 {14, 40},
                                                 {1, static_cast<std::uint32_t>((29 - f) * 40)}});
        // A run of 0 pixels would be a damaged file: drop the empty ones.
        Bytes cleaned{2};
        for (std::size_t i = 1; i + 2 < record.size(); i += 3) {
            if (record[i + 1] != 0 || record[i + 2] != 0) {
                cleaned.insert(cleaned.end(), record.begin() + static_cast<long>(i),
                               record.begin() + static_cast<long>(i) + 3);
            }
        }
        a.file.insert(a.file.end(), cleaned.begin(), cleaned.end());
    }
    dir.Write("a.frn", a.file);
    const Shell r = RunShell("$F sheet a.frn reference.png");
    EXPECT_EQ(r.Code(), 0) << r.err;
    a.sheet = dir.Read("reference.png");
    EXPECT_GT(a.sheet.size(), 8u);
    return a;
}

// count frames of width x height of noise, every pixel its own run: their
// pictures do not compress.
Bytes NoiseFrames(std::uint16_t width, std::uint16_t height, int count) {
    Bytes file = testkit::File(width, height);
    std::vector<frame_run::ColourRun> runs;
    std::uint32_t state = 1;
    for (int i = 0; i < width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        // Each colour differs from the one before, so that each is a run.
        const auto colour = static_cast<std::uint8_t>(
            (runs.empty() ? 0 : runs.back().colour + 1 + (state >> 28) % 15) % 16);
        runs.push_back({colour, 1});
    }
    const Bytes record = testkit::RecordOfRuns(1, runs);
    for (int f = 0; f < count; ++f) {
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

bool UnnamedFilesHere() {
    return OpenUnnamedFile(AT_FDCWD).Valid();
}

// ---------------------------------------------------------------------------
// sheet: where OUT.png leads.

TEST(SheetOutput, StandardOutputPipesAndFifosAreWrittenThrough) {
    testkit::TempDir dir;
    const Animation a = MakeAnimation(dir);
    ASSERT_EQ(::mkfifo("fifo.png", 0644), 0);
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"-", "$F sheet a.frn - | cat > got.png"},
        {"a FIFO", "cat fifo.png > got.png & $F sheet a.frn fifo.png; wait"},
        {"a link to a FIFO",
         "ln -s fifo.png link.png; cat fifo.png > got.png & "
         "$F sheet a.frn link.png; wait; rm link.png"},
        {"standard output redirected to a file", "$F sheet a.frn - > got.png"},
    };
    for (const auto& c : cases) {
        const Shell r = RunShell(c.script);
        EXPECT_EQ(r.Code(), 0) << c.name << ": " << r.err;
        EXPECT_EQ(dir.Read("got.png"), a.sheet) << c.name;
        // The line that says what was written goes to stderr, which is not
        // the picture.
        EXPECT_NE(r.err.find("framerun: wrote "), std::string::npos) << c.name;
        EXPECT_TRUE(fs::is_fifo("fifo.png")) << c.name;
    }
}

// Devices, and the link /dev/stdout, in a /dev of the test's own (a tmpfs in
// a mount namespace), so that a program that replaced them could not harm
// the machine's. Without a namespace, only a user who cannot replace the
// machine's /dev runs them there.
TEST(SheetOutput, DevicesAndTheirLinksAreWrittenThroughNotReplaced) {
    testkit::TempDir dir;
    const Animation a = MakeAnimation(dir);
    const std::string script =
        "$F sheet a.frn /dev/stdout | cat > got.png; $F sheet a.frn /dev/full; echo full=$?; "
        "$F sheet a.frn /dev/null; echo null=$?; ls -l /dev/stdout /dev/full /dev/null";
    std::string run;
    if (RunShell("unshare -m sh -c 'mount -t tmpfs tmpfs /mnt'").Code() == 0) {
        run =
            "unshare -m bash -c 'mount -t tmpfs tmpfs /dev && ln -s /proc/self/fd/1 /dev/stdout "
            "&& mknod /dev/full c 1 7 && mknod /dev/null c 1 3 && " +
            script + "'";
    } else if (::geteuid() != 0) {
        run = script;
    } else {
        GTEST_SKIP() << "no mount namespace here, and the machine's /dev is not to be risked";
    }
    const Shell r = RunShell(run);
    EXPECT_EQ(dir.Read("got.png"), a.sheet);
    EXPECT_NE(r.out.find("full=1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("null=0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/dev/stdout -> /proc/self/fd/1"), std::string::npos) << r.out;
    // Still character devices, as `ls -l` shows them: "crw-... 1, 7 ... /dev/full".
    for (const char* device : {"1, 7 ", "1, 3 "}) {
        const std::size_t at = r.out.find(device);
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out[r.out.rfind('\n', at) + 1], 'c') << r.out;
    }
    EXPECT_NE(r.err.find("framerun: cannot write /dev/full: No space left on device\n"),
              std::string::npos)
        << r.err;
}

TEST(SheetOutput, ARegularFileOrLinkIsReplacedWhenCompleteKeepingItsMode) {
    testkit::TempDir dir;
    const Animation a = MakeAnimation(dir);
    dir.Write("private.png", Bytes{1});
    ASSERT_EQ(::chmod("private.png", 0600), 0);
    ASSERT_EQ(::symlink("private.png", "link.png"), 0);
    for (const char* name : {"private.png", "link.png"}) {
        const Shell r = RunShell(std::string("umask 022; $F sheet a.frn ") + name);
        EXPECT_EQ(r.Code(), 0) << r.err;
        EXPECT_EQ(dir.Read("private.png"), a.sheet);
        EXPECT_EQ(fs::status("private.png").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_TRUE(fs::is_symlink("link.png"));
}

TEST(SheetOutput, AFolderIsNamedAsOne) {
    testkit::TempDir dir;
    MakeAnimation(dir);
    fs::create_directory("sub");
    for (const char* name : {"sub", "sub/"}) {
        const Shell r = RunShell(std::string("$F sheet a.frn ") + name);
        EXPECT_EQ(r.Code(), 1);
        EXPECT_EQ(r.err, std::string("framerun: cannot write ") + name + ": Is a directory\n");
    }
    EXPECT_TRUE(fs::is_empty("sub"));
}

// ---------------------------------------------------------------------------
// import: OUTPUT "-".

// "-" is standard output, whatever it is: written through to a pipe, and
// into a file where the redirection put it (after what a `>>` left there).
// No file is named "-", and standard output that is the clip is refused.
TEST(ImportOutput, DashIsStandardOutputWhereverItLeads) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=40x30:rate=10 clip.mp4"));
    ASSERT_EQ(RunShell("$F import -q clip.mp4 reference.frn").Code(), 0);
    const Bytes reference = dir.Read("reference.frn");
    ASSERT_GT(reference.size(), 4u);
    const Bytes before = {'h', 'e', 'a', 'd'};
    Bytes appended = before;
    appended.insert(appended.end(), reference.begin(), reference.end());
    const struct {
        const char* name;
        const char* script;
        Bytes got;
    } cases[] = {
        {"a pipe", "$F import clip.mp4 - | cat > got.frn", reference},
        {"a file", "$F import clip.mp4 - > got.frn", reference},
        {"a file appended to", "printf head > got.frn; $F import clip.mp4 - >> got.frn", appended},
    };
    for (const auto& c : cases) {
        const Shell r = RunShell(c.script);
        EXPECT_EQ(r.Code(), 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, "framerun: wrote -: 10 frames of 40 x 30\n") << c.name;
        EXPECT_EQ(dir.Read("got.frn"), c.got) << c.name;
        EXPECT_FALSE(fs::exists("-")) << c.name;
    }
    const Bytes clip = dir.Read("clip.mp4");
    const Shell self = RunShell("$F import clip.mp4 - >> clip.mp4");
    EXPECT_EQ(self.Code(), 1);
    EXPECT_EQ(self.err, "framerun: the output - is the clip itself; nothing written.\n");
    EXPECT_EQ(dir.Read("clip.mp4"), clip);
    EXPECT_FALSE(fs::exists("-"));
}

// ---------------------------------------------------------------------------
// Own input.

TEST(OwnInput, SheetAndDecodeRefuseToWriteOverTheFileTheyRead) {
    const struct {
        const char* name;
        const char* setup;
        const char* command;
        const char* input;  // the file whose bytes must stay
        const char* message;
    } cases[] = {
        {"sheet onto itself", "", "sheet v.frn v.frn", "v.frn",
         "framerun: cannot write v.frn: it is the input file v.frn; no sheet written\n"},
        {"sheet through a link", "ln -s v.frn l.frn", "sheet l.frn ./v.frn", "v.frn",
         "framerun: cannot write ./v.frn: it is the input file l.frn; no sheet written\n"},
        {"sheet onto a hard link", "ln v.frn h.png", "sheet v.frn h.png", "v.frn",
         "framerun: cannot write h.png: it is the input file v.frn; no sheet written\n"},
        {"sheet by .. spelling", "mkdir d", "sheet v.frn d/../v.frn", "v.frn",
         "framerun: cannot write d/../v.frn: it is the input file v.frn; no sheet written\n"},
        {"decode over its input", "mkdir dd; cp v.frn dd/10000.bmp", "decode dd/10000.bmp dd",
         "dd/10000.bmp",
         "framerun: dd/10000.bmp: decode would write over it as dd/10000.bmp; nothing "
         "written\n"},
        {"decode over a later frame's name", "mkdir dd; ln v.frn dd/10001.bmp", "decode v.frn dd",
         "v.frn", "framerun: v.frn: decode would write over it as dd/10001.bmp; nothing written\n"},
        {"decode --png through a link", "mkdir dd; ln -s ../v.frn dd/7.png",
         "decode --png --first 5 v.frn dd", "v.frn",
         "framerun: v.frn: decode would write over it as dd/7.png; nothing written\n"},
    };
    for (const auto& c : cases) {
        testkit::TempDir dir;
        const Animation a = MakeAnimation(dir);
        fs::rename("a.frn", "v.frn");
        RunShell(c.setup);
        const auto before = testkit::Names(".");
        const auto beforeInFolder = fs::exists("dd") ? testkit::Names("dd") : before;
        const Shell r = RunShell(std::string("$F ") + c.command);
        EXPECT_EQ(r.Code(), 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_EQ(FileBytes(c.input), a.file) << c.name;
        EXPECT_EQ(testkit::Names("."), before) << c.name;
        if (fs::exists("dd")) {
            EXPECT_EQ(testkit::Names("dd"), beforeInFolder) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// A file-size limit: a failure like a full disk, not a kill.

TEST(SizeLimit, EveryCommandFailsWithOneLineAndLeavesNoNewFile) {
    testkit::TempDir dir;
    testkit::WriteWideFrames(dir);
    dir.Write("noise.frn", NoiseFrames(300, 200, 3));
    const struct {
        const char* command;
        const char* message;
    } cases[] = {
        {"convert 0 23 out.frn", "framerun: Disk full.\n"},
        {"sheet noise.frn s.png", "framerun: cannot write s.png: File too large\n"},
        {"decode noise.frn out", "framerun: cannot write out/10000.bmp: File too large\n"},
        {"decode --png noise.frn out", "framerun: cannot write out/10000.png: File too large\n"},
    };
    for (const auto& c : cases) {
        // 10 KiB; the shell leaves SIGXFSZ as it found it.
        const Shell r = RunShell(std::string("ulimit -f 10; $F ") + c.command);
        EXPECT_TRUE(WIFEXITED(r.status)) << c.command << ": " << r.status;
        EXPECT_EQ(r.Code(), 1) << c.command;
        EXPECT_EQ(r.err, c.message) << c.command;
        for (const std::string& name : testkit::Names(".")) {
            EXPECT_FALSE(name.starts_with(".framerun-")) << c.command << ": " << name;
        }
        if (fs::exists("out")) {
            for (const std::string& name : testkit::Names("out")) {
                EXPECT_FALSE(name.starts_with(".framerun-")) << c.command << ": " << name;
            }
        }
    }
    // What the system took of convert's output stays: all 10 KiB.
    EXPECT_EQ(fs::file_size("out.frn"), 10240u);
}

// ---------------------------------------------------------------------------
// A process killed while it writes a picture leaves nothing behind.

TEST(KilledWriter, LeavesNoPartOfAPicture) {
    testkit::TempDir dir;
    if (!UnnamedFilesHere()) {
        GTEST_SKIP() << "this file system has no unnamed files: a killed process may leave a "
                        "named new file, as documented";
    }
    // 8192 x 8192 frames: 32 MiB each at 4 bits.
    Bytes file = testkit::File(8192, 8192);
    for (int t = 0; t < 2; ++t) {
        const Bytes record = testkit::Record(4, {{static_cast<std::uint8_t>(t), 8192u * 8192u}});
        file.insert(file.end(), record.begin(), record.end());
    }
    dir.Write("large.frn", file);
    for (const char* command : {"decode large.frn out", "decode --png large.frn out",
                                "sheet --scale 2 large.frn s.png"}) {
        // Killed once a new file is open: one without a name, which the
        // process's descriptors show as deleted.
        const Shell r = RunShell(
            std::string("$F ") + command +
            " & pid=$!; i=0; while ! ls -l /proc/$pid/fd 2>/dev/null | grep -q '(deleted)' && "
            "[ $i -lt 2000 ]; do sleep 0.005; i=$((i+1)); done; kill -KILL $pid; wait $pid; "
            "echo $?");
        EXPECT_EQ(r.out, "137\n") << command;
        for (const std::string& name : testkit::Names(".")) {
            EXPECT_FALSE(name.starts_with(".framerun-")) << command << ": " << name;
        }
        EXPECT_FALSE(fs::exists("s.png")) << command;
        if (fs::exists("out")) {
            for (const std::string& name : testkit::Names("out")) {
                EXPECT_FALSE(name.starts_with(".framerun-")) << command << ": " << name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Inputs without end.

TEST(EndlessInput, EveryReaderStopsAtTheFirstProblem) {
    testkit::TempDir dir;
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"info", "/dev/zero"}, ""},
        {{"decode", "/dev/zero", "out"},
         "framerun: /dev/zero: frame 1 at byte 4: counter width 0, want 1, 2 or 4; wrote 0 "
         "frames before it to out\n"},
        {{"sheet", "/dev/zero", "s.png"},
         "framerun: /dev/zero: frame 1 at byte 4: counter width 0, want 1, 2 or 4; no sheet "
         "written\n"},
    };
    for (const auto& c : cases) {
        const UniqueFd err(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        const UniqueFd out(::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        testkit::ChildDescriptors fds;
        fds.out = out.Get();
        fds.err = err.Get();
        // A reader that read the device whole would never end.
        const auto status = testkit::WaitForChild(testkit::StartCli(c.args, fds));
        ASSERT_TRUE(status.has_value()) << c.args[0] << " read without end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << c.args[0];
        EXPECT_EQ(dir.ReadText("err.txt"), c.message) << c.args[0];
        if (c.args[0] == "info") {
            EXPECT_NE(dir.ReadText("out.txt").find(
                          "status:            frame 1 at byte 4: counter width 0"),
                      std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------
// Pipes and FIFOs whose reader goes away.

// Starts convert of the wide frames into output, with stdout as given.
pid_t StartConvert(const std::string& output, int out, bool ignoreSigpipe = false) {
    testkit::ChildDescriptors fds;
    fds.out = out;
    fds.ignoreSigpipe = ignoreSigpipe;
    return testkit::StartCli(
        {"convert", "-q", "0", std::to_string(testkit::kWideFrames - 1), output}, fds);
}

// Reads count bytes from fd (or fewer, at its end).
void ReadSome(int fd, std::size_t count) {
    std::vector<char> buffer(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, buffer.data() + got, count - got);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(got, count);
}

TEST(ReaderGone, APipeOrFifoWhoseReaderQuitsEndsTheJob) {
    for (const bool fifo : {false, true}) {
        for (const bool ignoreSigpipe : {false, true}) {
            SCOPED_TRACE(std::string(fifo ? "FIFO" : "/dev/stdout") +
                         (ignoreSigpipe ? ", SIGPIPE ignored" : ""));
            testkit::TempDir dir;
            testkit::WriteWideFrames(dir);
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            UniqueFd read(ends[0]);
            const UniqueFd write(ends[1]);
            pid_t child;
            if (fifo) {
                ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
                child = StartConvert("out.fifo", -1, ignoreSigpipe);
                read = UniqueFd(::open("out.fifo", O_RDONLY | O_CLOEXEC));
            } else {
                child = StartConvert("/dev/stdout", write.Get(), ignoreSigpipe);
            }
            ASSERT_GT(child, 0);
            ReadSome(read.Get(), 100);
            read = UniqueFd();  // the reader goes, as `head -c 100` does
            // A program that held the read end itself would wait here for
            // ever; the guard would kill it and give nothing.
            const auto status = testkit::WaitForChild(child);
            ASSERT_TRUE(status.has_value()) << "the job went on without a reader";
            if (ignoreSigpipe) {
                ASSERT_TRUE(WIFEXITED(*status)) << *status;
                EXPECT_EQ(WEXITSTATUS(*status), 1);
            } else {
                ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
                EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
            }
        }
    }
}

// Whether the process comes to block SIGINT in its main thread within 30 s.
bool WaitUntilSigintBlocked(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("SigBlk:", 0) == 0 &&
                ((std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ReaderGone, AFifoNobodyOpensIsWaitedForUntilInterrupted) {
    testkit::TempDir dir;
    testkit::WriteWideFrames(dir);
    ASSERT_EQ(::mkfifo("out.fifo", 0600), 0);
    const UniqueFd err(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    testkit::ChildDescriptors fds;
    fds.err = err.Get();
    const pid_t child = testkit::StartCli(
        {"convert", "0", std::to_string(testkit::kWideFrames - 1), "out.fifo"}, fds);
    ASSERT_GT(child, 0);
    // The signal is sent once the job watches for it (SIGINT blocked in its
    // main thread), however slowly the program starts.
    ASSERT_TRUE(WaitUntilSigintBlocked(child)) << "the job never watched for SIGINT";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "ended without a reader";
    ::kill(child, SIGINT);
    const auto ended = testkit::WaitForChild(child);
    ASSERT_TRUE(ended.has_value()) << "SIGINT did not end the wait for a reader";
    ASSERT_TRUE(WIFEXITED(*ended));
    EXPECT_EQ(WEXITSTATUS(*ended), cli::kExitInterrupted);
    EXPECT_EQ(dir.ReadText("err.txt"), "framerun: interrupted after 0 frames\n");
}

TEST(ReaderGone, ASheetIntoAPipeWhoseReaderQuitsEnds) {
    testkit::TempDir dir;
    // A sheet far larger than a pipe holds.
    dir.Write("noise.frn", NoiseFrames(1000, 200, 12));
    const Shell r = RunShell(
        "$F sheet --scale 1 --columns 2 noise.frn - | head -c 100 > /dev/null; "
        "echo ${PIPESTATUS[0]}");
    EXPECT_EQ(r.out, "141\n") << r.err;
}

}  // namespace
}  // namespace framerun
