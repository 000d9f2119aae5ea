#include "conversion/clip/clip_probe.h"

#include "conversion/clip/clip_backend.h"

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

}  // namespace framerun::clip
