#include "conversion/job/output_guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

#include "conversion/base/failures.h"
#include "conversion/base/file_identity.h"
#include "conversion/job/frame_names.h"

namespace framerun::job {
namespace {

// How many symbolic links in a row are followed before giving up, as the
// system does.
constexpr int kMaxLinkHops = 40;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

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

// Where creating path would put a file: the folder (by identity) and the
// name in it, after following a symbolic link at the end of path, dangling
// or not. Nothing when that cannot be worked out (a missing folder, a loop
// of links, a name like "." or ending in "/"), since no file can be created
// there either.
struct Landing {
    FileIdentity folder;
    std::string name;
};

std::optional<Landing> WhereItLands(std::filesystem::path path) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") {
            return std::nullopt;
        }
        const std::filesystem::path folder =
            path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            const std::filesystem::path target = std::filesystem::read_symlink(path, error);
            if (error) {
                return std::nullopt;
            }
            path = target.is_absolute() ? target : folder / target;
            continue;
        }
        const auto folderIdentity = IdentityOf(folder.string());
        if (!folderIdentity) {
            return std::nullopt;
        }
        return Landing{*folderIdentity, name};
    }
    return std::nullopt;
}

}  // namespace

void CheckOutputIsNotAFrame(std::int32_t first, std::int32_t last, const std::string& outputName) {
    // The job reads frames from the current directory; the header frame is
    // read whatever last is.
    const std::int32_t top = last < first ? first : last;
    const auto frames = IdentityOf(".");
    if (!frames) {
        return;  // no frame can be read either; the job reports that
    }

    // By name: an output created under a frame's name would be read back as
    // that frame, and an existing one is that frame.
    if (const auto landing = WhereItLands(outputName);
        landing && landing->folder == *frames && InSeries(landing->name, first, top)) {
        Refuse(landing->name);
    }

    // By identity: a frame name may lead to the same file through a hard
    // link, or a frame may be a link to the output.
    struct stat status {};
    if (::stat(outputName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;  // nothing there yet to overwrite, or not a file a frame can be
    }
    const FileIdentity output = FileIdentity::Of(status);
    const auto isOutput = [&](const std::string& frameName) {
        return IdentityOf(frameName) == output;
    };
    if (const std::unique_ptr<DIR, DirCloser> dir(::opendir(".")); dir) {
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
