/*
 * Starts DOSBox on the batch file of a folder and reports how it ended. DosBoxStartFor only works
 * out the arguments and, where the folder's name cannot be passed as it is, a working folder.
 * RunDosBox spawns the child from that and waits for it, so the outcome carries an error number
 * from starting or waiting, or else the child's exit status or signal.
 */
#include "framerun/dosbox_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "framerun/dos_folder.h"

namespace framerun::dos {
namespace {

// The longest folder name DOSBox is given as it is: its own buffers for a
// host path hold 512 bytes, with room kept for what it adds.
constexpr std::size_t kLongestName = 400;

// Whether DOSBox's shell takes c in a folder's name as it is.
bool PlainInDos(char c) {
    static constexpr std::string_view kMarks = " /._-+~,@#";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
}

// Frees a spawn's file actions however the start ends.
struct FileActions {
    posix_spawn_file_actions_t actions{};
    FileActions() { ::posix_spawn_file_actions_init(&actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions); }
    // A copy would destroy the same actions twice.
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

DosBoxStart DosBoxStartFor(const std::string& folder) {
    const std::string absolute = std::filesystem::absolute(folder).lexically_normal().string();
    // One character outside the list, such as a quote or an accented letter, is enough: the child
    // then enters the folder and the batch file is named from ".", so the folder's name stays off
    // the command line.
    const bool entered = absolute.size() > kLongestName ||
                         !std::all_of(absolute.begin(), absolute.end(), PlainInDos);
    DosBoxStart start;
    const std::filesystem::path from = entered ? "." : absolute;
    start.arguments.push_back((from / kBatchName).string());
    start.arguments.push_back("-exit");
    if (entered) {
        start.workingFolder = absolute;
    }
    return start;
}

DosBoxOutcome RunDosBox(const std::string& folder) {
    const DosBoxStart start = DosBoxStartFor(folder);
    std::vector<std::string> words = {"dosbox"};
    words.insert(words.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change until the spawn is done.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    FileActions actions;
    DosBoxOutcome outcome;
    if (!start.workingFolder.empty()) {
        // Only the child changes folder; this process keeps its own.
        outcome.startError =
            ::posix_spawn_file_actions_addchdir_np(&actions.actions, start.workingFolder.c_str());
        if (outcome.startError != 0) {
            return outcome;
        }
    }
    pid_t child = 0;
    // The error number is the return value, not errno.
    outcome.startError =
        ::posix_spawnp(&child, "dosbox", &actions.actions, nullptr, argv.data(), environ);
    if (outcome.startError != 0) {
        return outcome;
    }
    int status = 0;
    // A signal handled here can interrupt the wait while the child still runs, so EINTR waits
    // again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            outcome.startError = errno;
            return outcome;
        }
    }
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

}  // namespace framerun::dos
