#include "conversion/job/output_guard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "conversion/job/job_directory.h"
#include "framerun/failures.h"
#include "framerun/file_identity.h"
#include "framerun/output_target.h"

namespace framerun::job {
namespace {

constexpr std::string_view kFrameSuffix = ".bmp";

bool InSeries(const std::string& name, std::int32_t first, std::int32_t top) {
    const auto number = NumberOfName(name, kFrameSuffix);
    return number && *number >= first && *number <= top;
}

[[noreturn]] void Refuse(const std::string& frameName) {
    throw OutputIsAFrame(frameName);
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
        landing && IdentityAt(directory, landing->folder.string()) == *frames &&
        InSeries(landing->name, first, top)) {
        Refuse(landing->name);
    }

    // By identity: a frame name may lead to the same file through a hard
    // link, or a frame may be a link to the output.
    struct stat status {};
    if (::fstatat(directory, outputName.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode)) {
        return;  // nothing there yet to overwrite, or not a file a frame can be
    }
    if (const auto frame =
            NumberedNameOf(directory, first, top, kFrameSuffix, FileIdentity::Of(status))) {
        Refuse(*frame);
    }
}

}  // namespace framerun::job
