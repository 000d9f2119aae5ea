// `framerun dos [--fps N] [--loop] [--palette NAME] [--run] FILE DIR`: writes
// the folder DIR for a DOS PC, FRPLAY.COM, FILE under an 8.3 name and
// PLAY.BAT (framerun/dos_folder.h), and with --run starts DOSBox on it
// (framerun/dosbox_run.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "framerun/dos_folder.h"
#include "framerun/dosbox_run.h"

namespace framerun::cli {

// The closing line on success, after "framerun: ": "wrote CLIP.FRN,
// FRPLAY.COM and PLAY.BAT to clipdos (12 frames of 80 x 50; PLAY there plays
// them)", with the files that were there already named apart.
std::string FolderLine(const std::string& folder, const dos::FolderWritten& written);

// What --run ended with: the line of a DOSBox that could not start or did
// not end well (empty when it exited with 0), after "framerun: ".
std::string DosBoxProblem(const std::string& folder, const dos::DosBoxOutcome& outcome);

// Runs `dos` with args after the word "dos". Usage problems go to
// usageError, which prints them and gives the exit code.
int RunDos(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const UsageErrorFn& usageError, bool progressToTerminal);

}  // namespace framerun::cli
