// The `framerun` command line: parses the arguments, runs the job and turns
// its outcome into output and an exit code.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace framerun::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

// A frame number as typed: an optional sign and decimal digits within the
// signed 32-bit range ("-3", "+5", "007"); anything else gives nothing.
std::optional<std::int32_t> ParseFrameNumber(const std::string& text);

struct ConvertCommand {
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::string output;
    std::string directory;  // empty: the current directory
    bool quiet = false;
};

// args excludes the program name. Returns the exit code.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool progressToTerminal);

}  // namespace framerun::cli
