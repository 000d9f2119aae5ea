// Damage that ended a clip early, in the one message both an import and
// play report.
#include "conversion/clip/clip_damage.h"

#include <gtest/gtest.h>

#include <functional>

namespace framerun::clip {
namespace {

TEST(DamageMessage, TheReadersOwnButAChangeUnderThePlayer) {
    const std::string damaged = "clip.mkv: damaged after 3 frames: Invalid data";
    const std::string changed =
        "clip.mkv: damaged after 3 frames: the file changed while it was read";
    const struct {
        const char* name;
        std::function<std::string(ClipUse)> message;
        ClipUse use;
        std::string want;
    } cases[] = {
        {"damage imported",
         [&](ClipUse u) { return DamageMessage(ClipError(damaged), "clip.mkv", u); },
         ClipUse::Import, damaged},
        {"damage played",
         [&](ClipUse u) { return DamageMessage(ClipError(damaged), "clip.mkv", u); }, ClipUse::Play,
         damaged},
        {"change imported",
         [&](ClipUse u) { return DamageMessage(ClipChanged(changed), "clip.mkv", u); },
         ClipUse::Import, changed},
        {"change played",
         [&](ClipUse u) { return DamageMessage(ClipChanged(changed), "a/clip.mkv", u); },
         ClipUse::Play, "a/clip.mkv: the file changed while it played"},
        // Only a change of the file reads otherwise under the player.
        {"stop played",
         [&](ClipUse u) { return DamageMessage(ClipStopped(damaged), "clip.mkv", u); },
         ClipUse::Play, damaged},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message(c.use), c.want) << c.name;
    }
}

}  // namespace
}  // namespace framerun::clip
