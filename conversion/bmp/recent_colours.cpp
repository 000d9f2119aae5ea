// Compiled once for each instruction set of base/vector_targets.h; only
// AVX-512 has the gathers that make it pay.
#include "conversion/base/highway_targets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/recent_colours.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/recent_colours.h"

#include <type_traits>

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {

std::size_t RecentKeys(const std::uint8_t* row, std::size_t pixelBytes, std::uint32_t* at,
                       std::size_t first, std::size_t listed, const std::uint32_t* recent,
                       std::uint8_t* keys, std::uint8_t* key, std::size_t* count) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // (The forms with a mask and a zero source: GCC 12 takes the others'
    // undefined source for a read of an uninitialised value.)
    const __mmask16 all = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const auto gather = [&](__m512i index, const void* base, auto scale) {
        return _mm512_mask_i32gather_epi32(zero, all, index, base, decltype(scale)::value);
    };
    const __m512i colourBits = _mm512_set1_epi32(0xFFFFFF);
    const __m512i hash = _mm512_set1_epi32(static_cast<int>(0x9E3779B1u));
    __m512i previous = _mm512_set1_epi32(*key);
    std::size_t written = *count;
    std::size_t taken = 0;
    for (; first + taken + 16 <= listed; taken += 16) {
        const __m512i number = _mm512_loadu_si512(at + first + taken);
        __m512i colour;
        if (pixelBytes == 3) {
            // Four bytes from the byte before each pixel, its three above.
            const __m512i from = _mm512_sub_epi32(
                _mm512_add_epi32(number, _mm512_add_epi32(number, number)), _mm512_set1_epi32(1));
            colour = _mm512_maskz_srli_epi32(
                all, gather(from, row, std::integral_constant<int, 1>()), 8);
        } else {
            colour =
                _mm512_and_si512(gather(number, row, std::integral_constant<int, 4>()), colourBits);
        }
        const __m512i slot = gather(
            _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(colour, hash), 32 - kRecentColourBits),
            recent, std::integral_constant<int, 4>());
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(slot, colourBits), colour) != 0) {
            break;  // a colour not seen lately: reduced one by one
        }
        // Each key against the one before it.
        const __m512i now = _mm512_maskz_srli_epi32(all, slot, 24);
        const __mmask16 changed =
            _mm512_cmpneq_epi32_mask(now, _mm512_maskz_alignr_epi32(all, now, previous, 15));
        _mm512_storeu_si512(at + written, _mm512_maskz_compress_epi32(changed, number));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(keys + written),
            _mm512_maskz_cvtepi32_epi8(all, _mm512_maskz_compress_epi32(changed, now)));
        written += static_cast<std::size_t>(_mm_popcnt_u32(changed));
        previous = now;
    }
    if (taken > 0) {
        alignas(64) std::uint32_t last[16];
        _mm512_store_si512(last, previous);
        *key = static_cast<std::uint8_t>(last[15]);
    }
    *count = written;
    return taken;
#else
    (void)row;
    (void)pixelBytes;
    (void)at;
    (void)first;
    (void)listed;
    (void)recent;
    (void)keys;
    (void)key;
    (void)count;
    return 0;
#endif
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::bmp {

RecentKeysFunction RecentKeysFor(VectorTarget target){FRAMERUN_TARGET_FUNCTION(RecentKeys, target)}

RecentKeysFunction RecentKeys() {
    static const RecentKeysFunction best = RecentKeysFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
