#include "conversion/output_guard.h"

#include <dirent.h>
#include <sys/stat.h>
#include <charconv>
#include <memory>

#include "conversion/errors.h"
#include "conversion/frame_loader.h"

namespace framerun {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// The frame number a directory entry is the file of, if any: "N.bmp" with N
// spelled exactly as the job spells it.
bool FrameNumberOf(const std::string& name, std::int32_t& number) {
    constexpr std::string_view kSuffix = ".bmp";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) {
        return false;
    }
    const char* begin = name.data();
    const char* end = name.data() + name.size() - kSuffix.size();
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    return ec == std::errc() && ptr == end && FrameFileName(number) == name;
}

}  // namespace

void CheckOutputIsNotAFrame(std::int32_t first, std::int32_t last, const std::string& outputName) {
    struct stat output {};
    if (::stat(outputName.c_str(), &output) != 0 || !S_ISREG(output.st_mode)) {
        return;  // nothing there yet to overwrite, or not a file a frame can be
    }
    // The job reads frames from the current directory; the header frame is
    // read whatever last is.
    const std::int32_t top = last < first ? first : last;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir("."));
    if (!dir) {
        return;  // the frames cannot be read either; the job reports that
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        std::int32_t number = 0;
        if (!FrameNumberOf(name, number) || number < first || number > top) {
            continue;
        }
        struct stat frame {};
        if (::stat(name.c_str(), &frame) == 0 && frame.st_dev == output.st_dev &&
            frame.st_ino == output.st_ino) {
            throw EInOutError(5, "Output file is one of the frames: " + name);
        }
    }
}

}  // namespace framerun
