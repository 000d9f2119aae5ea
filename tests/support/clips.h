// Clips for tests, made with the ffmpeg command (a test dependency that
// tools/install-deps installs): tests that need one skip, saying why, where
// the command is missing.
#pragma once

#include <cstdlib>
#include <string>

namespace framerun::testkit {

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// Runs ffmpeg quietly with args (a shell fragment), writing into the current
// directory; true when it succeeded.
inline bool Ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -v error -y " + args + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace framerun::testkit

#define FRAMERUN_NEED_FFMPEG()                                                     \
    do {                                                                           \
        if (!::framerun::testkit::HaveFfmpeg()) {                                  \
            GTEST_SKIP() << "the ffmpeg command makes this test's clips; install " \
                            "the ffmpeg package";                                  \
        }                                                                          \
    } while (false)
