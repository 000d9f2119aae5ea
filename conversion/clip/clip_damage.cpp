/*
 * Chooses between the exception's own text and one built from path.
 */
#include "conversion/clip/clip_damage.h"

namespace framerun::clip {

std::string DamageMessage(const ClipError& damage, const std::string& path, ClipUse use) {
    // An import keeps what() even for ClipChanged.
    if (use == ClipUse::Play && damage.Kind() == FailureKind::ClipChanged) {
        return path + ": the file changed while it played";
    }
    return damage.what();
}

}  // namespace framerun::clip
