// Compiled once for each instruction set of base/vector_targets.h.
#include "conversion/base/highway_targets.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/nibble_unpack.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/nibble_unpack.h"

#include <array>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void UnpackNibbles(const std::uint8_t* bytes, std::size_t count, const std::uint8_t* map,
                   std::uint8_t* out) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR  // one lane: the loop below does as well
    // Both nibbles of a vector of bytes looked up in the table at once.
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto table = hn::LoadDup128(d, map);
    const auto low = hn::Set(d, 0x0F);
    const auto unpack = [&](const std::uint8_t* from, std::uint8_t* to) {
        const auto packed = hn::LoadU(d, from);
        const auto first = hn::TableLookupBytes(table, hn::ShiftRight<4>(packed));
        const auto second = hn::TableLookupBytes(table, hn::And(packed, low));
        hn::StoreInterleaved2(first, second, d, to);
    };
    for (; i + lanes <= count; i += lanes) {
        unpack(bytes + i, out + 2 * i);
    }
    // The last bytes, fewer than a vector, through a vector of their own
    // instead of one by one (a 472-pixel row would leave 88 pixels).
    constexpr std::size_t kMostLanes = 64;
    if (i < count && lanes <= kMostLanes) {
        std::array<std::uint8_t, kMostLanes> in{};
        std::array<std::uint8_t, 2 * kMostLanes> unpacked{};
        std::memcpy(in.data(), bytes + i, count - i);
        unpack(in.data(), unpacked.data());
        std::memcpy(out + 2 * i, unpacked.data(), 2 * (count - i));
        i = count;
    }
#endif
    for (; i < count; ++i) {
        out[2 * i] = map[bytes[i] >> 4];
        out[2 * i + 1] = map[bytes[i] & 0x0F];
    }
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::bmp {

UnpackNibblesFunction UnpackNibblesFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(UnpackNibbles, target);
}

UnpackNibblesFunction UnpackNibbles() {
    static const UnpackNibblesFunction best = UnpackNibblesFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
