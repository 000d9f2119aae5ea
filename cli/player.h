// The session of `framerun play` at the terminal: the event loop that shows
// each frame when it is due, acts on keys and signals, and gives the
// terminal back however the session ends.
#pragma once

#include <csignal>
#include <functional>
#include <string>

#include "cli/cli.h"
#include "cli/play_options.h"
#include "framerun/frame_cursor.h"

namespace framerun::cli {

// How a session at the terminal ended.
struct PlayOutcome {
    int code = kExitOk;
    std::string message;  // for stderr once the terminal is restored
    int signal = 0;       // a signal to end the process with instead
};

// How a signal that ends the session ends play: SIGINT and SIGTERM with 130,
// SIGHUP with 129, SIGQUIT and the others that end the process as the
// signal would have ended it, once the terminal is given back.
PlayOutcome EndingOf(int signal);

// Of the signals a session watches, those that end it.
sigset_t EndingSignals(const sigset_t& watched);

// The session at the terminal, from its start to the terminal given back.
// The terminal is standard input and output; watched are the signals the
// session takes (SessionSignals), changed tells whether the file changed
// since it was opened, and cursor is at the first frame shown.
PlayOutcome PlayAtTerminal(const PlayOptions& options, const sigset_t& watched,
                           std::function<bool()> changed, readback::FrameCursor& cursor);

}  // namespace framerun::cli
