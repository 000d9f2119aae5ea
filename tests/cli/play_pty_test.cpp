// `framerun play` on a pseudo-terminal the test makes and holds: the test
// types into it and reads what the program draws, or stops reading so that
// the terminal's buffers fill and the program's writes wait, as on a frozen
// link. The program runs with the terminal's slave as standard input, output
// and error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framerun/unique_fd.h"
#include "support/child_process.h"
#include "support/clips.h"
#include "support/frame_run_bytes.h"
#include "support/temp_dir.h"

namespace framerun {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What play writes last when it gives the terminal back: colours reset,
// cursor shown, normal screen.
constexpr std::string_view kGivenBack = "\x1B[0m\x1B[?25h\x1B[?1049l";

class PseudoTerminal {
  public:
    PseudoTerminal(int columns, int rows) : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0) {
            return;
        }
        char name[128];
        if (::ptsname_r(master_.Get(), name, sizeof name) != 0) {
            return;
        }
        slave_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        const winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns),
                           0, 0};
        ::ioctl(slave_.Get(), TIOCSWINSZ, &size);
    }

    bool Valid() const { return slave_.Valid(); }
    int Slave() const { return slave_.Get(); }

    // Bytes as if typed at the keyboard.
    void Type(std::string_view bytes) const {
        ASSERT_EQ(::write(master_.Get(), bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }

    // Reads what the program writes until done holds for everything read so
    // far; false when it does not within a guard against hanging.
    bool ReadUntil(const std::function<bool(const std::string&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done(drawn_)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            pollfd ready{master_.Get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) > 0) {
                char buffer[65536];
                const ssize_t n = ::read(master_.Get(), buffer, sizeof buffer);
                if (n > 0) {
                    drawn_.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
        return true;
    }
    const std::string& Drawn() const { return drawn_; }

    // Bytes the program wrote that nobody has read yet.
    int Unread() const {
        int count = 0;
        ::ioctl(master_.Get(), FIONREAD, &count);
        return count;
    }

    // The terminal's modes, comparable as text.
    std::string Modes() const {
        termios modes{};
        if (::tcgetattr(slave_.Get(), &modes) != 0) {
            return "unknown";
        }
        std::string text = std::to_string(modes.c_iflag) + ":" + std::to_string(modes.c_oflag) +
                           ":" + std::to_string(modes.c_cflag) + ":" +
                           std::to_string(modes.c_lflag);
        for (const cc_t c : modes.c_cc) {
            text += ":" + std::to_string(c);
        }
        return text;
    }
    bool TakesKeysOneByOne() const {
        termios modes{};
        return ::tcgetattr(slave_.Get(), &modes) == 0 && (modes.c_lflag & ICANON) == 0;
    }

  private:
    UniqueFd master_;
    UniqueFd slave_;
    std::string drawn_;
};

// Waits until check holds; a guard against hanging, not a measure of time.
bool WaitUntil(const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// `framerun ARGS` on the terminal, started as fds says but for its standard
// descriptors; killed at the end if still running.
class PlayRun {
  public:
    PlayRun(const PseudoTerminal& terminal, const std::vector<std::string>& args,
            testkit::ChildDescriptors fds = {}) {
        fds.in = fds.out = fds.err = terminal.Slave();
        fds.noCoreDump = true;
        pid_ = testkit::StartCli(args, fds);
    }
    ~PlayRun() {
        if (pid_ > 0) {
            testkit::WaitForChild(pid_, std::chrono::seconds(0));
        }
    }
    PlayRun(const PlayRun&) = delete;
    PlayRun& operator=(const PlayRun&) = delete;

    pid_t Pid() const { return pid_; }
    // Whether it still runs; an ended child is left to Wait.
    bool Running() const {
        siginfo_t info{};
        return pid_ > 0 &&
               ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    std::optional<int> Wait() {
        const std::optional<int> status = testkit::WaitForChild(pid_);
        pid_ = -1;
        return status;
    }

  private:
    pid_t pid_ = -1;
};

// The frame number on the last status line drawn, 0 before there is one.
int LastFrameShown(const std::string& drawn) {
    const std::size_t at = drawn.rfind(" frame ");
    return at == std::string::npos ? 0 : std::atoi(drawn.c_str() + at + 7);
}

// How the program should end: with an exit code, or killed by a signal.
struct Ending {
    int code = 0;
    int signal = 0;
};

void ExpectEnding(const std::optional<int>& status, const Ending& expected) {
    ASSERT_TRUE(status.has_value()) << "still running";
    if (expected.signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(*status)) << "exit " << WEXITSTATUS(*status);
        EXPECT_EQ(WTERMSIG(*status), expected.signal);
    } else {
        ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), expected.code);
    }
}

struct SignalCase {
    int signal;
    Ending ending;
};

// Every signal that ends play: its own exit codes for the three it
// documents, the signal's own ending for the rest. (SIGXFSZ is not among
// them: the program ignores it, so that a file-size limit fails a write.)
std::vector<SignalCase> EndingSignals() {
    std::vector<SignalCase> cases = {
        {SIGINT, {130, 0}},      {SIGTERM, {130, 0}},         {SIGHUP, {129, 0}},
        {SIGQUIT, {0, SIGQUIT}}, {SIGUSR1, {0, SIGUSR1}},     {SIGUSR2, {0, SIGUSR2}},
        {SIGALRM, {0, SIGALRM}}, {SIGVTALRM, {0, SIGVTALRM}}, {SIGPROF, {0, SIGPROF}},
        {SIGXCPU, {0, SIGXCPU}}, {SIGPIPE, {0, SIGPIPE}},     {SIGIO, {0, SIGIO}},
        {SIGPWR, {0, SIGPWR}},   {SIGSTKFLT, {0, SIGSTKFLT}}, {SIGABRT, {0, SIGABRT}},
    };
    for (const int s : {SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        cases.push_back({s, {0, s}});
    }
    return cases;
}

class PlayOnPseudoTerminal : public ::testing::Test {
  protected:
    testkit::TempDir dir_;
};

// 200 x 120 pixels, every pixel another colour than its neighbour and than
// itself in the frame before: with --truecolor each frame is several hundred
// kilobytes, far more than a terminal's buffers hold.
Bytes BusyFrames() {
    constexpr int kWidth = 200;
    constexpr int kHeight = 120;
    Bytes file = testkit::File(kWidth, kHeight);
    for (int t = 0; t < 4; ++t) {
        std::vector<frame_run::ColourRun> runs;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            runs.push_back({static_cast<std::uint8_t>((2 * t + i % 2) % 16), 1});
        }
        const Bytes record = testkit::RecordOfRuns(1, runs);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

TEST_F(PlayOnPseudoTerminal, SignalsEndPlayWhileTheTerminalTakesNoOutput) {
    const std::string file = dir_.Write("busy.frn", BusyFrames());
    const SignalCase cases[] = {
        {SIGINT, {130, 0}},      {SIGTERM, {130, 0}},     {SIGHUP, {129, 0}},
        {SIGQUIT, {0, SIGQUIT}}, {SIGUSR1, {0, SIGUSR1}},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(c.signal);
        PseudoTerminal terminal(200, 61);
        ASSERT_TRUE(terminal.Valid());
        const std::string before = terminal.Modes();
        PlayRun play(terminal, {"play", "--truecolor", "--fps", "1000", "--loop", file});
        // Nothing is read: once play has taken the terminal and written to
        // it, it is bound to wait in a write, since the first frame alone
        // does not fit in the terminal's buffers.
        ASSERT_TRUE(
            WaitUntil([&] { return terminal.TakesKeysOneByOne() && terminal.Unread() > 0; }));
        ASSERT_EQ(::kill(play.Pid(), c.signal), 0);
        ExpectEnding(play.Wait(), c.ending);
        EXPECT_EQ(terminal.Modes(), before);
    }
}

TEST_F(PlayOnPseudoTerminal, SignalsThatEndPlayGiveTheTerminalBackFirst) {
    const std::string file = dir_.Write(
        "a.frn",
        testkit::File(4, 4, {testkit::Record(1, {{1, 16}}), testkit::Record(1, {{2, 16}})}));
    for (const SignalCase& c : EndingSignals()) {
        SCOPED_TRACE(c.signal);
        PseudoTerminal terminal(80, 24);
        ASSERT_TRUE(terminal.Valid());
        const std::string before = terminal.Modes();
        PlayRun play(terminal, {"play", "--fps", "50", "--loop", file});
        ASSERT_TRUE(terminal.ReadUntil(
            [](const std::string& drawn) { return drawn.find(" frame ") != std::string::npos; }));
        ASSERT_EQ(::kill(play.Pid(), c.signal), 0);
        ExpectEnding(play.Wait(), c.ending);
        EXPECT_EQ(terminal.Modes(), before);
        const bool givenBack = terminal.ReadUntil(
            [](const std::string& drawn) { return drawn.ends_with(kGivenBack); });
        const std::string& drawn = terminal.Drawn();
        EXPECT_TRUE(givenBack) << "ends with "
                               << ::testing::PrintToString(drawn.substr(
                                      drawn.size() - std::min<std::size_t>(drawn.size(), 40)));
    }
}

// The signals raised by a fault of the process itself stay deliverable
// while play runs (a sanitizer or the kernel acts on them); the others that
// would end it wait for play.
TEST_F(PlayOnPseudoTerminal, OnlySignalsSentFromOutsideAreHeldBack) {
    const std::string file =
        dir_.Write("a.frn", testkit::File(4, 4, {testkit::Record(1, {{1, 16}})}));
    PseudoTerminal terminal(80, 24);
    ASSERT_TRUE(terminal.Valid());
    PlayRun play(terminal, {"play", file});
    ASSERT_TRUE(terminal.ReadUntil(
        [](const std::string& drawn) { return drawn.find(" frame ") != std::string::npos; }));
    std::ifstream status("/proc/" + std::to_string(play.Pid()) + "/status");
    std::string line;
    std::uint64_t blocked = 0;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
            blocked = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    const auto isBlocked = [&](int signal) { return ((blocked >> (signal - 1)) & 1) != 0; };
    for (const SignalCase& c : EndingSignals()) {
        EXPECT_TRUE(isBlocked(c.signal)) << c.signal;
    }
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) {
        EXPECT_FALSE(isBlocked(s)) << s;
    }
    terminal.Type("q");
    ExpectEnding(play.Wait(), {0, 0});
}

TEST_F(PlayOnPseudoTerminal, AnIgnoredSignalStaysIgnored) {
    const std::string file =
        dir_.Write("a.frn", testkit::File(4, 4, {testkit::Record(1, {{1, 16}})}));
    PseudoTerminal terminal(80, 24);
    ASSERT_TRUE(terminal.Valid());
    PlayRun play(terminal, {"play", file}, {.ignoreSigpipe = true});
    ASSERT_TRUE(terminal.ReadUntil(
        [](const std::string& drawn) { return drawn.find(" frame ") != std::string::npos; }));
    ASSERT_EQ(::kill(play.Pid(), SIGPIPE), 0);
    terminal.Type("q");
    ExpectEnding(play.Wait(), {0, 0});
}

TEST_F(PlayOnPseudoTerminal, AnArrowKeySplitAcrossReadsStepsOneFrame) {
    Bytes bytes = testkit::File(4, 4);
    for (std::uint8_t c = 1; c <= 5; ++c) {
        const Bytes record = testkit::Record(1, {{c, 16}});
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    const std::string file = dir_.Write("a.frn", bytes);
    PseudoTerminal terminal(80, 24);
    ASSERT_TRUE(terminal.Valid());
    PlayRun play(terminal, {"play", "--fps", "2", "--loop", file});
    ASSERT_TRUE(
        terminal.ReadUntil([](const std::string& drawn) { return LastFrameShown(drawn) > 0; }));
    terminal.Type(" ");
    ASSERT_TRUE(terminal.ReadUntil([](const std::string& drawn) {
        return drawn.find("paused", drawn.rfind(" frame ")) != std::string::npos;
    }));
    const int shown = LastFrameShown(terminal.Drawn());
    // Esc, then the rest of the sequence a moment later, as over a slow link.
    terminal.Type("\x1B");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    terminal.Type("[C");
    const int next = shown % 5 + 1;
    EXPECT_TRUE(terminal.ReadUntil([&](const std::string& drawn) {
        return LastFrameShown(drawn) == next || !play.Running();
    }));
    EXPECT_EQ(LastFrameShown(terminal.Drawn()), next);
    ASSERT_TRUE(play.Running());
    terminal.Type("q");
    ExpectEnding(play.Wait(), {0, 0});
}

// The file is cut short or written over while it plays, as when the
// `convert` that made it runs again: play goes on with what it can read,
// then ends with one line and the terminal given back, never a crash.
TEST_F(PlayOnPseudoTerminal, AFileThatChangesWhileItPlaysEndsInOneLine) {
    // 300 frames of 100 x 100 pixels, every pixel a run of its own: far more
    // than one read of the file holds.
    Bytes frames = testkit::File(100, 100);
    std::vector<frame_run::ColourRun> runs;
    for (int i = 0; i < 100 * 100; ++i) {
        runs.push_back({static_cast<std::uint8_t>(i % 2 == 0 ? 4 : 14), 1});
    }
    const Bytes record = testkit::RecordOfRuns(1, runs);
    for (int f = 0; f < 300; ++f) {
        frames.insert(frames.end(), record.begin(), record.end());
    }
    const struct {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"cut short",
         [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 5000), 0); }},
        {"written over with zeros",
         [](const std::string& path) {
             const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
             const Bytes zeros(2'000'000, 0);
             ASSERT_EQ(::pwrite(fd.Get(), zeros.data(), zeros.size(), 4),
                       static_cast<ssize_t>(zeros.size()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Write("big.frn", frames);
        PseudoTerminal terminal(80, 24);
        ASSERT_TRUE(terminal.Valid());
        const std::string before = terminal.Modes();
        PlayRun play(terminal, {"play", "--fps", "100", file});
        ASSERT_TRUE(terminal.ReadUntil(
            [](const std::string& drawn) { return LastFrameShown(drawn) >= 2; }));
        // Paused, changed, then a step back and on again: the frames kept
        // stay as they were read.
        terminal.Type(" ");
        ASSERT_TRUE(terminal.ReadUntil([](const std::string& drawn) {
            return drawn.find("paused", drawn.rfind(" frame ")) != std::string::npos;
        }));
        c.change(file);
        terminal.Type("\x1B[D");
        terminal.Type(" ");
        ASSERT_TRUE(terminal.ReadUntil([&](const std::string&) { return !play.Running(); }));
        ExpectEnding(play.Wait(), {1, 0});
        EXPECT_EQ(terminal.Modes(), before);
        const std::string drawn = terminal.Drawn();
        EXPECT_NE(drawn.find("; the file changed while it played"), std::string::npos)
            << drawn.substr(drawn.size() > 300 ? drawn.size() - 300 : 0);
        EXPECT_EQ(drawn.find("terminate called"), std::string::npos);
    }
}

// A clip's decoder threads start as it opens, before the terminal is taken
// over: whichever way a signal comes (sent to the process, or typed on the
// terminal to its process group), play ends with its own exit status and
// the terminal given back, as for a frame-run file.
TEST_F(PlayOnPseudoTerminal, SignalsThatEndAClipGiveTheTerminalBack) {
    FRAMERUN_NEED_FFMPEG();
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc=duration=30:size=64x48:rate=25 " +
                                dir_.FilePath("long.mp4")));
    const struct {
        const char* how;
        int signal;        // sent with kill; 0: typed
        const char* keys;  // typed on the terminal
        Ending ending;
    } cases[] = {
        {"SIGTERM", SIGTERM, nullptr, {130, 0}}, {"SIGINT", SIGINT, nullptr, {130, 0}},
        {"SIGHUP", SIGHUP, nullptr, {129, 0}},   {"SIGQUIT", SIGQUIT, nullptr, {0, SIGQUIT}},
        {"Ctrl+C typed", 0, "\x03", {130, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        PseudoTerminal terminal(80, 24);
        ASSERT_TRUE(terminal.Valid());
        const std::string before = terminal.Modes();
        PlayRun play(terminal, {"play", "--loop", dir_.FilePath("long.mp4")},
                     {.controllingTerminal = true});
        ASSERT_TRUE(terminal.ReadUntil(
            [](const std::string& drawn) { return LastFrameShown(drawn) >= 2; }));
        if (c.signal != 0) {
            ASSERT_EQ(::kill(play.Pid(), c.signal), 0);
        } else {
            terminal.Type(c.keys);
        }
        ExpectEnding(play.Wait(), c.ending);
        EXPECT_EQ(terminal.Modes(), before);
        const bool givenBack = terminal.ReadUntil(
            [](const std::string& drawn) { return drawn.ends_with(kGivenBack); });
        const std::string& drawn = terminal.Drawn();
        EXPECT_TRUE(givenBack) << "ends with "
                               << ::testing::PrintToString(drawn.substr(
                                      drawn.size() - std::min<std::size_t>(drawn.size(), 40)));
    }
}

// A clip plays as import would import it, frame by frame as it is shown; a
// clip damaged part way plays the frames before the damage, which is then
// said in one line (exit status 1).
TEST_F(PlayOnPseudoTerminal, AClipPlaysAsItIsImported) {
    FRAMERUN_NEED_FFMPEG();
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc=duration=1:size=40x30:rate=10 " +
                                dir_.FilePath("clip.gif")));
    ASSERT_TRUE(testkit::DamagedSequence(dir_.Path()));
    const struct {
        std::vector<std::string> args;
        int lastFrame;
        int code;
        const char* said;
    } cases[] = {
        {{"play", "--dither", "ordered", dir_.FilePath("clip.gif")}, 10, 0, nullptr},
        {{"play", "--size", "20x10", dir_.FilePath("f%04d.png")},
         3,
         1,
         "f%04d.png: damaged after 3 frames: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        PseudoTerminal terminal(80, 24);
        ASSERT_TRUE(terminal.Valid());
        const std::string before = terminal.Modes();
        PlayRun play(terminal, c.args);
        // Without --loop the last frame stays until a key.
        ASSERT_TRUE(terminal.ReadUntil([&](const std::string& drawn) {
            return LastFrameShown(drawn) == c.lastFrame &&
                   drawn.find(std::to_string(c.lastFrame) + "/" + std::to_string(c.lastFrame),
                              drawn.rfind(" frame ")) != std::string::npos;
        }));
        terminal.Type("q");
        ASSERT_TRUE(terminal.ReadUntil([&](const std::string&) { return !play.Running(); }));
        ExpectEnding(play.Wait(), {c.code, 0});
        EXPECT_EQ(terminal.Modes(), before);
        if (c.said != nullptr) {
            const std::string drawn = terminal.Drawn();
            EXPECT_NE(drawn.find(c.said), std::string::npos)
                << drawn.substr(drawn.size() > 300 ? drawn.size() - 300 : 0);
        }
    }
}

}  // namespace
}  // namespace framerun
