#include "conversion/clip/clip_reader.h"

#include "conversion/base/usable_cpus.h"

namespace framerun::clip {
namespace {

// The options with the decoder threads settled: as many as the CPUs the
// process may use, unless asked otherwise, so that the libraries, which
// would count the machine's cores, keep within a quota too.
ClipOptions Settled(const ClipOptions& options) {
    ClipOptions settled = options;
    if (settled.threads <= 0) {
        settled.threads = UsableCpuCount();
    }
    return settled;
}

}  // namespace

ClipReader::ClipReader(const std::string& path, const ClipOptions& options)
    : backend_(LoadedClipModule().openPath(path, Settled(options))) {}

ClipReader::ClipReader(std::span<const std::uint8_t> bytes, const ClipOptions& options)
    : backend_(LoadedClipModule().openBytes(bytes, Settled(options))) {}

}  // namespace framerun::clip
