// The `framerun` command line run in the test's own process, and what an
// interrupted decode leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/temp_dir.h"

namespace framerun::testkit {

struct CommandOutcome {
    int code;
    std::string out;
    std::string err;
};

// cli::Run with args (without the program name), without progress.
inline CommandOutcome RunCommand(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int code = cli::Run(args, out, err, false);
    return {code, out.str(), err.str()};
}

// Checks what an interrupted decode left in folder: whole frames
// 10000.bmp ... of fileSize bytes each, as many as the message says, and
// nothing else. Returns that number.
inline long CheckInterrupted(const CommandOutcome& r, const std::filesystem::path& folder,
                             std::uintmax_t fileSize) {
    EXPECT_EQ(r.code, cli::kExitInterrupted);
    EXPECT_EQ(r.out, "");
    std::smatch m;
    const bool matched = std::regex_match(
        r.err, m, std::regex("framerun: interrupted after (\\d+) (frame|frames)\n"));
    EXPECT_TRUE(matched) << r.err;
    const long done = matched ? std::stol(m[1]) : -1;
    EXPECT_EQ(m[2] == "frame", done == 1) << r.err;
    std::vector<std::string> want;
    for (long i = 0; i < done; ++i) {
        want.push_back(std::to_string(10000 + i) + ".bmp");
        EXPECT_EQ(std::filesystem::file_size(folder / want.back()), fileSize);
    }
    EXPECT_EQ(Names(folder), want);
    return done;
}

}  // namespace framerun::testkit
