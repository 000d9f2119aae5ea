#include "conversion/clip/clip_reader.h"

namespace framerun::clip {

ClipReader::ClipReader(const std::string& path, const ClipOptions& options)
    : backend_(LoadedClipModule().openPath(path, options)) {}

ClipReader::ClipReader(std::span<const std::uint8_t> bytes, const ClipOptions& options)
    : backend_(LoadedClipModule().openBytes(bytes, options)) {}

}  // namespace framerun::clip
