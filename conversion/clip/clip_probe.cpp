#include "framerun/clip_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "conversion/clip/clip_backend.h"
#include "framerun/unique_fd.h"

namespace framerun::clip {

bool LooksLikeClip(std::span<const std::uint8_t> head) {
    if (head.empty()) {
        return false;
    }
    try {
        return LoadedClipModule().looksLikeClip(head.first(std::min(head.size(), kProbeBytes)));
    } catch (const ClipError&) {
        return false;  // without the module no clip can be read: not one
    }
}

bool NamesClip(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return path.find('%') != std::string::npos;
    }
    if (!S_ISREG(status.st_mode)) {
        return false;  // a pipe or device is read as a frame-run file, once
    }
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) {
        return false;  // the frame-run reader says why it cannot be read
    }
    std::vector<std::uint8_t> head(kProbeBytes);
    const ssize_t got = ::pread(fd.Get(), head.data(), head.size(), 0);
    if (got <= 0) {
        return false;
    }
    head.resize(static_cast<std::size_t>(got));
    return LooksLikeClip(head);
}

}  // namespace framerun::clip
