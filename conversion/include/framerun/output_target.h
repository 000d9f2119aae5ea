// What an output name leads to, and the rules every command that writes a
// file shares: a regular file (or a link to one, or no file yet) is a file
// the command makes; anything else that is not a folder (a pipe, FIFO,
// socket, terminal or other device, or a link to one) is written straight
// through, opened for writing only, so that a reader that goes away ends
// the writing at once instead of the writer holding the other end itself.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framerun/file_identity.h"

namespace framerun {

// Whether a file of this mode is written through rather than made.
bool IsWrittenThrough(mode_t mode) noexcept;

// Where creating path (relative to the descriptor directory, AT_FDCWD: the
// current directory) puts a file: the folder (relative to directory, or
// absolute) and the name in it, after following symbolic links at the end
// of path, dangling or not. Nothing when that cannot be worked out (a loop
// of links, a name like "." or ending in "/").
struct Landing {
    std::filesystem::path folder;
    std::string name;
};
std::optional<Landing> WhereItLands(int directory, std::filesystem::path path);

// Opens name (relative to directory), which is written through, for writing
// only, in non-blocking mode for anything but a block device, so that a
// write it cannot take at once returns EAGAIN and the caller can wait in
// WaitWritable. A FIFO that has no reader yet is waited for until one
// opens it or wakeFd (when not -1) becomes readable. Returns a descriptor,
// or -errno: -ECANCELED when woken while waiting for a reader.
int OpenWrittenThrough(int directory, const std::string& name, int wakeFd);

// Opens standard output for writing a command's output "-": a pipe, FIFO,
// terminal or character device is opened again (through /proc/self/fd/1),
// for a description of its own that may be made non-blocking, as
// OpenWrittenThrough opens it, without changing the one the shell shares; a
// regular file, a block device or a socket (which cannot be opened again) is
// written through a copy of the descriptor, where it stands (after what a
// `>>` redirection put there). Returns a descriptor, or -errno: -ECANCELED
// when woken while waiting for a FIFO's reader.
int OpenStandardOutput(int wakeFd);

// Waits until fd can take bytes or, when wakeFd is not -1, until wakeFd is
// readable, whichever comes first. Returns 1 when fd is ready (or has
// failed: the next write reports it), 0 when woken, or -errno.
int WaitWritable(int fd, int wakeFd);

// Whether the output path ("-": standard output) is the file identity: a
// command is about to write over what it reads.
bool OutputIsFile(const std::string& path, FileIdentity identity);

// The number a file name is the numbered file of, if any: the decimal
// number (no leading zero, "-" for a negative one) followed by suffix, as
// "10000.bmp" or "-3.png" for the suffixes ".bmp" and ".png".
std::optional<std::int64_t> NumberOfName(std::string_view name, std::string_view suffix);

// The first name of the numbered files of first to last with suffix in the
// folder of the descriptor folder that leads (links followed) to the file
// identity, if any, whether that file is the one named or another name of
// it: the files a command would write over that are the one it reads. The
// folder is listed when it may be; otherwise every name of the series is
// tried (a folder that may be searched but not listed).
std::optional<std::string> NumberedNameOf(int folder, std::int64_t first, std::int64_t last,
                                          std::string_view suffix, FileIdentity identity);

}  // namespace framerun
