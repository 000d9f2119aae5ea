// Files without a name: created in a folder but not listed in it, so that
// nothing of them is left behind when the process ends, however it ends. A
// file that is to be kept gets its name only once it is complete.
#pragma once

#include <string>

#include "framerun/unique_fd.h"

namespace framerun {

// Creates an unnamed regular file for reading and writing in the folder of
// the descriptor folder (AT_FDCWD: the current directory), with mode 0666
// less the umask. Returns an invalid descriptor, with errno set, when the
// folder's file system cannot make one (EOPNOTSUPP, EISDIR or EINVAL: make
// a named one instead) or the system refuses (any other errno).
UniqueFd OpenUnnamedFile(int folder);

// Whether errno from OpenUnnamedFile says that the file system has no
// unnamed files, rather than that the folder cannot be written.
bool UnnamedFilesUnsupported(int error) noexcept;

// Gives the unnamed file fd the name `name` in the folder of the descriptor
// folder. Fails with EEXIST when the name is taken. Returns 0 or an errno.
int NameUnnamedFile(int fd, int folder, const std::string& name) noexcept;

}  // namespace framerun
