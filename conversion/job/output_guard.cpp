#include "conversion/job/output_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

#include "conversion/base/failures.h"
#include "conversion/base/file_identity.h"
#include "conversion/job/frame_names.h"
#include "conversion/job/job_directory.h"

namespace framerun::job {
namespace {

// How many symbolic links in a row are followed before giving up, as the
// system does.
constexpr int kMaxLinkHops = 40;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The folder of the descriptor directory opened for listing, as opendir
// opens it; nothing when it may not be listed.
std::unique_ptr<DIR, DirCloser> OpenListing(int directory) {
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    std::unique_ptr<DIR, DirCloser> listing(::fdopendir(fd));
    if (!listing) {
        ::close(fd);
    }
    return listing;
}

// Where the symbolic link path (relative to directory) points, as written
// in the link; nothing when it cannot be read.
std::optional<std::filesystem::path> ReadLink(int directory, const std::filesystem::path& path) {
    std::string target(256, '\0');
    for (;;) {
        const ::ssize_t n = ::readlinkat(directory, path.c_str(), target.data(), target.size());
        if (n < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return std::filesystem::path(target);
        }
        target.resize(target.size() * 2);  // it may have been cut short
    }
}

// The frame number a file name is the file of, if any: "N.bmp" with N
// spelled exactly as the job spells it.
std::optional<std::int32_t> FrameNumberOf(const std::string& name) {
    constexpr std::string_view kSuffix = ".bmp";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const char* begin = name.data();
    const char* end = name.data() + name.size() - kSuffix.size();
    std::int32_t number = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || ptr != end || FrameFileName(number) != name) {
        return std::nullopt;
    }
    return number;
}

bool InSeries(const std::string& name, std::int32_t first, std::int32_t top) {
    const auto number = FrameNumberOf(name);
    return number && *number >= first && *number <= top;
}

[[noreturn]] void Refuse(const std::string& frameName) {
    throw EInOutError(InOutCode::FileAccessDenied,
                      "Output file is one of the frames: " + frameName);
}

// Where creating path (relative to directory) would put a file: the folder
// (by identity) and the name in it, after following a symbolic link at the
// end of path, dangling or not. Nothing when that cannot be worked out (a
// missing folder, a loop of links, a name like "." or ending in "/"), since
// no file can be created there either.
struct Landing {
    FileIdentity folder;
    std::string name;
};

std::optional<Landing> WhereItLands(int directory, std::filesystem::path path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        const std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        struct stat status {};
        if (::fstatat(directory, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode)) {
            const auto target = ReadLink(directory, path);
            if (!target) {
                return std::nullopt;
            }
            path = target->is_absolute() ? *target : folder / *target;
            continue;
        }
        const auto folderIdentity = IdentityAt(directory, folder.string());
        if (!folderIdentity) {
            return std::nullopt;
        }
        return Landing{*folderIdentity, name};
    }
    return std::nullopt;
}

}  // namespace

void CheckOutputIsNotAFrame(int directory, std::int32_t first, std::int32_t last,
                            const std::string& outputName) {
    // The job reads frames from its folder; the header frame is read
    // whatever last is.
    const std::int32_t top = last < first ? first : last;
    const auto frames = IdentityAt(directory, ".");
    if (!frames) {
        return;  // no frame can be read either; the job reports that
    }

    // By name: an output created under a frame's name would be read back as
    // that frame, and an existing one is that frame.
    if (const auto landing = WhereItLands(directory, outputName);
        landing && landing->folder == *frames && InSeries(landing->name, first, top)) {
        Refuse(landing->name);
    }

    // By identity: a frame name may lead to the same file through a hard
    // link, or a frame may be a link to the output.
    struct stat status {};
    if (::fstatat(directory, outputName.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
        return;  // nothing there yet to overwrite, or not a file a frame can be
    }
    const FileIdentity output = FileIdentity::Of(status);
    const auto isOutput = [&](const std::string& frameName) {
        return IdentityAt(directory, frameName) == output;
    };
    if (const auto dir = OpenListing(directory); dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (InSeries(name, first, top) && isOutput(name)) {
                Refuse(name);
            }
        }
        return;
    }
    // A folder that may be searched but not listed: its frames can still be
    // read by name, so every name of the series is tried.
    for (std::int64_t n = first; n <= top; ++n) {
        const std::string name = FrameFileName(static_cast<std::int32_t>(n));
        if (isOutput(name)) {
            Refuse(name);
        }
    }
}

}  // namespace framerun::job
