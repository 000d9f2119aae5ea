// `framerun info FILE [--json]`: reads a frame-run file through and reports
// its size, frames, counter widths, runs and compression, and whether it is
// consistent, as text or as one JSON object (readback/frame_run_summary.h
// reads it through).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/subcommand.h"
#include "framerun/frame_run_summary.h"

namespace framerun::cli {

void PrintSummary(const std::string& path, const readback::FrameRunSummary& summary,
                  std::ostream& out);
// The summary as one JSON object, its members in the order PrintSummaryJson
// writes them.
nlohmann::ordered_json SummaryJson(const std::string& path,
                                   const readback::FrameRunSummary& summary);
void PrintSummaryJson(const std::string& path, const readback::FrameRunSummary& summary,
                      std::ostream& out);

// text as a JSON string, quotes included; bytes that are not UTF-8 become
// U+FFFD.
std::string JsonString(const std::string& text);

// Runs `info` with args after the word "info". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunInfo(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli
