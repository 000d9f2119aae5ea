// A command line run by the shell in the test's folder, for tests that set
// the program's environment or run a copy of it: its exit status and what it
// wrote on stdout and stderr.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/command_outcome.h"
#include "support/temp_dir.h"

namespace framerun::testkit {

// Runs command (quoted for the shell) in dir, the current directory, with
// nothing on stdin; its stdout and stderr are kept in stdout.txt and
// stderr.txt there. The code is -1 when the shell did not exit.
inline CommandOutcome RunInShell(const TempDir& dir, const std::string& command) {
    const int status = std::system((command + " >stdout.txt 2>stderr.txt </dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status)) << command;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.ReadText("stdout.txt"),
            dir.ReadText("stderr.txt")};
}

}  // namespace framerun::testkit
