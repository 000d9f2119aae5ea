#include "conversion/bmp/key_changes.h"

#include "conversion/bmp/byte_changes.h"

namespace framerun::bmp {

void FindKeyChanges(std::span<const std::uint8_t> keys, KeyChanges& changes) {
    if (keys.empty()) {
        changes.Start(0, 0);
        return;
    }
    changes.Start(keys.size(), keys[0]);
    // Every changed byte is a change of key.
    const std::size_t count = ChangedPixelList()(keys.data(), keys.size(), 1, changes.at.data());
    for (std::size_t i = 0; i < count; ++i) {
        changes.key[i] = keys[changes.at[i]];
    }
    changes.count = count;
}

}  // namespace framerun::bmp
