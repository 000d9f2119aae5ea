// SIGINT, SIGTERM and SIGHUP while convert or import runs: in the test's own
// process, and to the built executable while its writes wait for a FIFO
// nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "framerun/unique_fd.h"
#include "support/blocked_signals.h"
#include "support/bmp_writer.h"
#include "support/child_process.h"
#include "support/clips.h"
#include "support/temp_dir.h"
#include "support/whole_frames.h"
#include "support/wide_frames.h"

namespace framerun::cli {

using colour::Colour;

namespace {

using testkit::Eventually;
using testkit::kWideFrames;
using testkit::kWideRecord;
using testkit::WholeFramesIn;
using testkit::WideOutput;
using testkit::WriteWideFrames;

// Each signal that stops a job, and the exit status it ends the command with.
struct StopCase {
    int signal;
    int code;
};
constexpr StopCase kStops[] = {
    {SIGINT, kExitInterrupted}, {SIGTERM, kExitInterrupted}, {SIGHUP, kExitHangUp}};

// "framerun: interrupted after N frames" with the right number of frames:
// N, or -1 when message is not that line.
long FramesInterruptedAfter(const std::string& message) {
    std::smatch m;
    if (!std::regex_match(message, m,
                          std::regex("framerun: interrupted after (\\d+) (frame|frames)\n"))) {
        ADD_FAILURE() << message;
        return -1;
    }
    const long done = std::stol(m[1]);
    EXPECT_EQ(m[2] == "frame", done == 1) << message;
    return done;
}

TEST(CliInterrupt, StopsAfterTheFrameInHandWithWholeRecords) {
    for (const auto [signal, stopCode] : kStops) {
        SCOPED_TRACE(signal);
        testkit::TempDir dir;
        const auto frame = bmptest::Bmp24(1, 1, std::vector<Colour>{0x0000FF});
        constexpr int kFrames = 3000;
        for (int i = 0; i < kFrames; ++i) {
            dir.Write(std::to_string(i) + ".bmp", frame);
        }
        const testkit::BlockedSignals blocked;
        ::kill(::getpid(), signal);

        std::ostringstream out;
        std::ostringstream err;
        const int code =
            cli::Run({"convert", "0", std::to_string(kFrames - 1), "out.frn"}, out, err, false);
        EXPECT_EQ(code, stopCode);
        EXPECT_EQ(out.str(), "");
        std::smatch m;
        const std::string message = err.str();
        ASSERT_TRUE(std::regex_match(
            message, m, std::regex("framerun: interrupted after (\\d+) (frame|frames)\n")))
            << message;
        const long done = std::stol(m[1]);
        EXPECT_EQ(m[2] == "frame", done == 1) << message;
        EXPECT_LT(done, kFrames);
        std::vector<std::uint8_t> want = {1, 0, 1, 0};
        for (long i = 0; i < done; ++i) {
            want.insert(want.end(), {1, 12, 1});
        }
        EXPECT_EQ(dir.Read("out.frn"), want);
    }
}

// A FIFO that the test holds open for reading and never reads while the
// program runs: once it is full, the program's writes block.
class UnreadFifo {
  public:
    UnreadFifo() {
        EXPECT_EQ(::mkfifo("out.fifo", 0600), 0);
        fd_ = UniqueFd(::open("out.fifo", O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        EXPECT_TRUE(fd_.Valid());
    }
    bool Full() const {
        int queued = 0;
        return ::ioctl(fd_.Get(), FIONREAD, &queued) == 0 &&
               queued == ::fcntl(fd_.Get(), F_GETPIPE_SZ);
    }
    // No writer holds the FIFO open any more.
    bool Abandoned() const {
        pollfd p{fd_.Get(), POLLIN, 0};
        return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) != 0;
    }
    std::vector<std::uint8_t> ReadAll() const {
        std::vector<std::uint8_t> bytes;
        std::uint8_t block[4096];
        ssize_t n;
        while ((n = ::read(fd_.Get(), block, sizeof block)) > 0) {
            bytes.insert(bytes.end(), block, block + n);
        }
        return bytes;
    }

  private:
    UniqueFd fd_;
};

TEST(CliInterrupt, SignalEndsAWriteBlockedOnAFullFifo) {
    for (const auto [signal, stopCode] : kStops) {
        SCOPED_TRACE(signal);
        testkit::TempDir dir;
        WriteWideFrames(dir);
        const UnreadFifo fifo;
        const UniqueFd err(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        testkit::ChildDescriptors fds;
        fds.err = err.Get();
        const pid_t child =
            testkit::StartCli({"convert", "0", std::to_string(kWideFrames - 1), "out.fifo"}, fds);
        ASSERT_GT(child, 0);
        if (!Eventually([&] { return fifo.Full(); })) {
            testkit::WaitForChild(child, std::chrono::seconds(0));
            FAIL() << "the FIFO never filled up";
        }
        ::kill(child, signal);
        const auto status = testkit::WaitForChild(child);
        ASSERT_TRUE(status.has_value()) << "the signal did not end the blocked write";
        ASSERT_TRUE(WIFEXITED(*status)) << *status;
        EXPECT_EQ(WEXITSTATUS(*status), stopCode);

        // The FIFO got the header, whole records and the start of the next
        // one; the count is of the whole ones.
        const auto got = fifo.ReadAll();
        std::smatch m;
        const std::string message = dir.ReadText("err.txt");
        ASSERT_TRUE(std::regex_match(
            message, m, std::regex("framerun: interrupted after (\\d+) (frame|frames)\n")))
            << message;
        const long done = std::stol(m[1]);
        EXPECT_EQ(m[2] == "frame", done == 1) << message;
        EXPECT_EQ(done, static_cast<long>((got.size() - 4) / kWideRecord)) << got.size();
        const auto whole = WideOutput(done + 1);
        ASSERT_LT(got.size(), whole.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    }
}

// Once stopped, the program still has to say so; with stderr a full pipe
// that nobody reads it cannot, and only the second signal ends it.
TEST(CliInterrupt, SecondSignalEndsTheProgramAtOnce) {
    const struct {
        int first;
        int second;
        int code;  // the second signal's
    } cases[] = {{SIGINT, SIGINT, kExitInterrupted},
                 {SIGTERM, SIGINT, kExitInterrupted},
                 {SIGINT, SIGTERM, kExitInterrupted},
                 {SIGHUP, SIGINT, kExitInterrupted},
                 {SIGINT, SIGHUP, kExitHangUp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second);
        testkit::TempDir dir;
        WriteWideFrames(dir);
        const UnreadFifo fifo;
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        const UniqueFd errRead(ends[0]);
        const UniqueFd errWrite(ends[1]);
        // Fill stderr's pipe, then hand it over in blocking mode.
        ::fcntl(errWrite.Get(), F_SETFL, O_NONBLOCK);
        const std::vector<char> filler(4096, 'x');
        while (::write(errWrite.Get(), filler.data(), filler.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
        ::fcntl(errWrite.Get(), F_SETFL, 0);

        testkit::ChildDescriptors fds;
        fds.err = errWrite.Get();
        const pid_t child =
            testkit::StartCli({"convert", "0", std::to_string(kWideFrames - 1), "out.fifo"}, fds);
        ASSERT_GT(child, 0);
        if (!Eventually([&] { return fifo.Full(); })) {
            testkit::WaitForChild(child, std::chrono::seconds(0));
            FAIL() << "the FIFO never filled up";
        }
        ::kill(child, c.first);
        // The first signal ends the job: the output is closed. The program
        // is left writing its message into the full stderr.
        if (!Eventually([&] { return fifo.Abandoned(); })) {
            testkit::WaitForChild(child, std::chrono::seconds(0));
            FAIL() << "the first signal did not end the job";
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "ended without the second signal";
        ::kill(child, c.second);
        const auto ended = testkit::WaitForChild(child);
        ASSERT_TRUE(ended.has_value()) << "the second signal did not end the program";
        ASSERT_TRUE(WIFEXITED(*ended)) << *ended;
        EXPECT_EQ(WEXITSTATUS(*ended), c.code);
    }
}

// Sets a signal's action to "ignore" for the test's lifetime, as nohup does
// for SIGHUP.
class IgnoredSignal {
  public:
    explicit IgnoredSignal(int signal) : signal_(signal) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(signal_, &ignore, &previous_);
    }
    ~IgnoredSignal() { ::sigaction(signal_, &previous_, nullptr); }
    IgnoredSignal(const IgnoredSignal&) = delete;
    IgnoredSignal& operator=(const IgnoredSignal&) = delete;

  private:
    int signal_;
    struct sigaction previous_ {};
};

// Started by nohup, with SIGHUP ignored, the job runs to its end when the
// terminal hangs up. (Blocked, the signal is still kept pending; the watch
// must not take it.)
TEST(CliInterrupt, AnIgnoredHangUpIsLeftIgnored) {
    testkit::TempDir dir;
    WriteWideFrames(dir);
    const IgnoredSignal ignored(SIGHUP);
    const testkit::BlockedSignals blocked;
    ::kill(::getpid(), SIGHUP);
    std::ostringstream out;
    std::ostringstream err;
    const int code =
        cli::Run({"convert", "0", std::to_string(kWideFrames - 1), "out.frn"}, out, err, false);
    EXPECT_EQ(code, kExitOk) << err.str();
    EXPECT_EQ(dir.Read("out.frn"), WideOutput(kWideFrames));
}

TEST(CliInterrupt, ASignalStopsAnImportWithWholeRecords) {
    FRAMERUN_NEED_FFMPEG();
    testkit::TempDir dir;
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc=duration=4:size=160x120:rate=25 clip.mp4"));
    for (const auto [signal, stopCode] : kStops) {
        SCOPED_TRACE(signal);
        const testkit::BlockedSignals blocked;
        ::kill(::getpid(), signal);
        std::ostringstream out;
        std::ostringstream err;
        const int code = cli::Run({"import", "clip.mp4", "out.frn"}, out, err, false);
        EXPECT_EQ(code, stopCode);
        EXPECT_EQ(out.str(), "");
        const long done = FramesInterruptedAfter(err.str());
        EXPECT_LT(done, 100);
        if (done == 0) {
            // Stopped before the first frame: no output is made.
            EXPECT_FALSE(std::filesystem::exists("out.frn"));
        } else {
            EXPECT_EQ(WholeFramesIn(dir.Read("out.frn")), done);
        }
        std::filesystem::remove("out.frn");
    }
}

// The signals of a watch, as /proc shows them blocked in every thread of
// process pid: a bit per signal, SIGHUP's the lowest.
std::vector<std::uint64_t> BlockedInEachThread(pid_t pid) {
    std::vector<std::uint64_t> masks;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0) {
                masks.push_back(std::stoull(line.substr(7), nullptr, 16));
            }
        }
    }
    return masks;
}

// The clip's decoder threads start after the watch, and so with its signals
// blocked: none of them can take one by its default action, and each signal
// ends the import with its own exit status while a write waits.
TEST(CliInterrupt, EveryThreadOfAnImportLeavesTheSignalsToTheWatch) {
    FRAMERUN_NEED_FFMPEG();
    const testkit::TempDir clipDir;
    const std::string clip = clipDir.FilePath("clip.mp4");
    ASSERT_TRUE(testkit::Ffmpeg("-f lavfi -i testsrc=duration=30:size=160x120:rate=25 " + clip));
    for (const auto [signal, stopCode] : kStops) {
        SCOPED_TRACE(signal);
        testkit::TempDir dir;
        const UnreadFifo fifo;
        const UniqueFd err(::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        testkit::ChildDescriptors fds;
        fds.err = err.Get();
        const pid_t child = testkit::StartCli({"import", clip, "out.fifo"}, fds);
        ASSERT_GT(child, 0);
        if (!Eventually([&] { return fifo.Full(); })) {
            testkit::WaitForChild(child, std::chrono::seconds(0));
            FAIL() << "the FIFO never filled up";
        }
        const std::vector<std::uint64_t> masks = BlockedInEachThread(child);
        EXPECT_GT(masks.size(), 1u) << "the clip is decoded without threads of its own";
        for (const std::uint64_t mask : masks) {
            for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
                EXPECT_NE((mask >> (s - 1)) & 1, 0u) << "signal " << s << " open in a thread";
            }
        }
        ::kill(child, signal);
        const auto status = testkit::WaitForChild(child);
        ASSERT_TRUE(status.has_value()) << "the signal did not end the blocked write";
        ASSERT_TRUE(WIFEXITED(*status)) << "signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), stopCode);
        EXPECT_GE(FramesInterruptedAfter(dir.ReadText("err.txt")), 0);
    }
}

}  // namespace
}  // namespace framerun::cli
