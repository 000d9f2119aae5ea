#include "conversion/bmp/key_changes.h"

#include <bit>

#include "conversion/bmp/byte_changes.h"

namespace framerun::bmp {

void FindKeyChanges(std::span<const std::uint8_t> keys, KeyChanges& changes,
                    std::vector<std::uint64_t>& words) {
    if (keys.empty()) {
        changes.Start(0, 0);
        return;
    }
    changes.Start(keys.size(), keys[0]);
    // Every changed byte is a change of key, written in place and counted.
    std::uint32_t* const at = changes.at.data();
    std::uint8_t* const key = changes.key.data();
    std::size_t count = 0;
    words.resize(keys.size() / 64 + 1);
    const std::size_t blocks = ChangedPixels()(keys.data(), keys.size(), 1, words.data());
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = 1 + b * 64;
        for (std::uint64_t bits = words[b]; bits != 0; bits &= bits - 1) {
            const std::size_t x = first + static_cast<std::size_t>(std::countr_zero(bits));
            at[count] = static_cast<std::uint32_t>(x);
            key[count] = keys[x];
            ++count;
        }
    }
    for (std::size_t x = 1 + blocks * 64; x < keys.size(); ++x) {
        if (keys[x] != keys[x - 1]) {
            at[count] = static_cast<std::uint32_t>(x);
            key[count] = keys[x];
            ++count;
        }
    }
    changes.count = count;
}

}  // namespace framerun::bmp
