// DOSBox started on a folder that `framerun dos` wrote: given PLAY.BAT's
// path as its first argument, DOSBox mounts the folder as drive C:, calls
// PLAY.BAT there, and with -exit closes once it ends. The
// program `dosbox` is looked for in PATH and started with its arguments
// directly, no shell in between, so that nothing in the folder's name is
// ever interpreted.
//
// A header of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace framerun::dos {

// How DOSBox is started on a folder: its arguments after the program's name,
// and the folder it starts in (empty: this process's own).
struct DosBoxStart {
    std::vector<std::string> arguments;
    std::string workingFolder;
};

// DOSBox mounts the folder with a command line of its own, `MOUNT C
// "FOLDER"`, run as a batch file: a name holding a double quote, a %, a
// redirection or anything else its shell would read, or one longer than its
// buffers hold, would not mount. Such a folder is entered first and PLAY.BAT
// given as "./PLAY.BAT"; any other by its absolute name (so that a name
// starting with "-" is no option).
DosBoxStart DosBoxStartFor(const std::string& folder);

struct DosBoxOutcome {
    // The errno of a start that failed: ENOENT when there is no dosbox in
    // PATH. 0 when it started.
    int startError = 0;
    std::optional<int> exitStatus;  // when it exited
    std::optional<int> signal;      // when a signal ended it
};

// Starts `dosbox` (from PATH) on folder and waits for it to end.
DosBoxOutcome RunDosBox(const std::string& folder);

}  // namespace framerun::dos
