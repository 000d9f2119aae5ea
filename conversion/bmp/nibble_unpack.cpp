// Compiled once for each instruction set of base/vector_targets.h.
#include "conversion/base/highway_targets.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/nibble_unpack.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/nibble_unpack.h"

#include <algorithm>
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
    const auto unpackVector = [&](auto packed, std::uint8_t* to) {
        const auto first = hn::TableLookupBytes(table, hn::ShiftRight<4>(packed));
        const auto second = hn::TableLookupBytes(table, hn::And(packed, low));
        hn::StoreInterleaved2(first, second, d, to);
    };
    for (; i + lanes <= count; i += lanes) {
        unpackVector(hn::LoadU(d, bytes + i), out + 2 * i);
    }
    // The last bytes, fewer than a vector, through a vector of their own
    // instead of one by one (a 472-pixel row would leave 88 pixels).
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    if (i < count) {
        // Loaded and stored with masks: nothing past them is read or
        // written, and nothing is copied.
        const std::size_t left = count - i;
        alignas(64) std::array<std::uint8_t, 128> unpacked;
        unpackVector(hn::Vec<decltype(d)>{_mm512_maskz_loadu_epi8(
                         _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(left)), bytes + i)},
                     unpacked.data());
        const auto outBytes = static_cast<unsigned>(2 * left);
        _mm512_mask_storeu_epi8(out + 2 * i, _bzhi_u64(~std::uint64_t{0}, std::min(outBytes, 64u)),
                                _mm512_load_si512(unpacked.data()));
        if (outBytes > 64) {
            _mm512_mask_storeu_epi8(out + 2 * i + 64, _bzhi_u64(~std::uint64_t{0}, outBytes - 64),
                                    _mm512_load_si512(unpacked.data() + 64));
        }
        i = count;
    }
#else
    constexpr std::size_t kMostLanes = 64;
    if (i < count && lanes <= kMostLanes) {
        std::array<std::uint8_t, kMostLanes> in{};
        std::array<std::uint8_t, 2 * kMostLanes> unpacked{};
        std::memcpy(in.data(), bytes + i, count - i);
        unpackVector(hn::LoadU(d, in.data()), unpacked.data());
        std::memcpy(out + 2 * i, unpacked.data(), 2 * (count - i));
        i = count;
    }
#endif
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
