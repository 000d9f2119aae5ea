// Which file a name or a descriptor leads to: the device and inode, the same
// for every spelling, symbolic link and hard link of one file.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

namespace framerun {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    static FileIdentity Of(const struct stat& status) noexcept {
        return {status.st_dev, status.st_ino};
    }

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file name leads to (links followed), a relative name
// looked up in the folder of the descriptor directory (AT_FDCWD: the current
// directory), if it exists.
inline std::optional<FileIdentity> IdentityAt(int directory, const std::string& name) {
    struct stat status {};
    if (::fstatat(directory, name.c_str(), &status, 0) != 0) {
        return std::nullopt;
    }
    return FileIdentity::Of(status);
}

}  // namespace framerun
