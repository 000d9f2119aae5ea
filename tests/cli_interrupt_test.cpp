/*
 * Runs the convert command inside the test process with a stop signal already pending and checks
 * that it ends early, leaving only whole records. BlockedSignals keeps the signal from killing the
 * process, so it has to be in place before kill is called. The frame count in the message then
 * decides which bytes the output must hold.
 */
#include <gtest/gtest.h>
#include <csignal>
#include <regex>
#include <sstream>

#include "bmp_writer.h"
#include "cli/cli.h"
#include "frame_dir.h"

namespace framerun::cli {
namespace {

// Blocks SIGINT and SIGTERM in this thread for the test's lifetime, so that
// a signal sent to the process waits for the job's own watcher.
class BlockedSignals {
  public:
    BlockedSignals() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~BlockedSignals() {
        // A zero timeout makes sigtimedwait poll. Leftover signals are taken here before the old
        // mask returns, since one still pending would be delivered at once.
        const timespec now{0, 0};
        while (sigtimedwait(&set_, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t set_{};
    sigset_t previous_{};
};

TEST(CliInterrupt, StopsAfterTheFrameInHandWithWholeRecords) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        testing::FrameDir dir;
        const auto frame = bmptest::Bmp24(1, 1, std::vector<Colour>{0x0000FF});
        constexpr int kFrames = 3000;
        for (int i = 0; i < kFrames; ++i) {
            dir.Write(std::to_string(i) + ".bmp", frame);
        }
        const BlockedSignals blocked;
        ::kill(::getpid(), signal);

        std::ostringstream out;
        std::ostringstream err;
        const int code =
            cli::Run({"convert", "0", std::to_string(kFrames - 1), "out.frn"}, out, err, false);
        EXPECT_EQ(code, kExitInterrupted);
        EXPECT_EQ(out.str(), "");
        std::smatch m;
        const std::string message = err.str();
        ASSERT_TRUE(
            std::regex_match(message, m, std::regex("framerun: interrupted after (\\d+) frames\n")))
            << message;
        const long done = std::stol(m[1]);
        EXPECT_LT(done, kFrames);
        // How far the job gets varies, so the expected bytes grow with done: two frames give 1, 0,
        // 1, 0, 1, 12, 1, 1, 12, 1.
        std::vector<std::uint8_t> want = {1, 0, 1, 0};
        for (long i = 0; i < done; ++i) {
            want.insert(want.end(), {1, 12, 1});
        }
        EXPECT_EQ(dir.Read("out.frn"), want);
    }
}

}  // namespace
}  // namespace framerun::cli
