// SIGINT and SIGTERM while convert runs: in the test's own process, and to
// the built executable while its writes wait for a FIFO nobody reads.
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
#include <regex>
#include <sstream>
#include <thread>

#include "cli/cli.h"
#include "conversion/base/unique_fd.h"
#include "support/blocked_signals.h"
#include "support/bmp_writer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wide_frames.h"

namespace framerun::cli {

using colour::Colour;

namespace {

using testkit::Eventually;
using testkit::kWideFrames;
using testkit::kWideRecord;
using testkit::WideOutput;
using testkit::WriteWideFrames;

TEST(CliInterrupt, StopsAfterTheFrameInHandWithWholeRecords) {
    for (const int signal : {SIGINT, SIGTERM}) {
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
        EXPECT_EQ(code, kExitInterrupted);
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
    for (const int signal : {SIGINT, SIGTERM}) {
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
        EXPECT_EQ(WEXITSTATUS(*status), kExitInterrupted);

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
    } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGINT}, {SIGINT, SIGTERM}};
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
        EXPECT_EQ(WEXITSTATUS(*ended), kExitInterrupted);
    }
}

}  // namespace
}  // namespace framerun::cli
