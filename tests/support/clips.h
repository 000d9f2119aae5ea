// Clips for tests, made with the ffmpeg command (a test dependency that
// tools/install-deps installs): tests that need one skip, saying why, where
// the command is missing.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace framerun::testkit {

inline bool HaveFfmpeg() {
    return std::system("command -v ffmpeg > /dev/null 2>&1") == 0;
}

// Runs ffmpeg quietly with args (a shell fragment), writing into the current
// directory; true when it succeeded.
inline bool Ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -v error -y " + args + " > /dev/null 2>&1").c_str()) == 0;
}

// An image sequence of six 32 x 24 pictures, folder/f0001.png ...
// f0006.png (10 a second), whose fourth picture is cut to half its size: a
// clip that gives three frames, then its damage. True when it was made.
inline bool DamagedSequence(const std::filesystem::path& folder) {
    if (!Ffmpeg("-f lavfi -i testsrc=duration=0.6:size=32x24:rate=10 -start_number 1 '" +
                (folder / "f%04d.png").string() + "'")) {
        return false;
    }
    const std::filesystem::path fourth = folder / "f0004.png";
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fourth, error);
    if (!error) {
        std::filesystem::resize_file(fourth, size / 2, error);
    }
    return !error;
}

}  // namespace framerun::testkit

#define FRAMERUN_NEED_FFMPEG()                                                     \
    do {                                                                           \
        if (!::framerun::testkit::HaveFfmpeg()) {                                  \
            GTEST_SKIP() << "the ffmpeg command makes this test's clips; install " \
                            "the ffmpeg package";                                  \
        }                                                                          \
    } while (false)
