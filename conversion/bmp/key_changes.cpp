#include "conversion/bmp/key_changes.h"

#include "conversion/bmp/byte_changes.h"

namespace framerun::bmp {

void FindKeyChanges(std::span<const std::uint8_t> keys, KeyChanges& changes) {
    if (keys.empty()) {
        changes.Start(0, 0);
        return;
    }
    changes.Start(keys.size(), keys[0]);
    // Every changed byte is a change of key: the keys are their own.
    const std::size_t count =
        KeyChangeList()(keys.data(), keys.size(), nullptr, changes.at.data(), changes.key.data());
    changes.count = count;
}

}  // namespace framerun::bmp
