// Compiled once for each instruction set of base/vector_targets.h; only
// AVX-512 has the gathers and scatters that make it pay.
#include "conversion/base/highway_targets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/recent_colours.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/recent_colours.h"

#include <array>
#include <type_traits>

#include "conversion/colour/palette.h"

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {

using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::RedOf;
using colour::SystemPalette16;

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// The index of the palette colour nearest to each of sixteen colours (blue in
// the low byte), as NearestPaletteIndex finds it: least squared distance,
// ties going to the lower index. Against palette colour p the squared
// distance less the colour's own square is |p|^2 - 2 c.p; kept times 16 with
// the index added, the least of these gives the index in its low four bits,
// the lower index on a tie. Each is worked out as sums of products of 16-bit
// pairs: (red, green) and (blue, 0) against constants.
HWY_INLINE __m512i Nearest(__m512i colour) {
    const __mmask16 all = 0xFFFF;
    const __m512i low8 = _mm512_set1_epi32(0xFF);
    const __m512i redGreen = _mm512_or_si512(
        _mm512_and_si512(_mm512_maskz_srli_epi32(all, colour, 16), low8),
        _mm512_maskz_slli_epi32(
            all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, colour, 8), low8), 16));
    const __m512i blue = _mm512_and_si512(colour, low8);
    // The constants of each palette colour: 16 |p|^2 + index, and the
    // factors of (red, green) and of (blue, 0).
    struct Factors {
        std::array<std::int32_t, 16> base;
        std::array<std::uint32_t, 16> redGreen;
        std::array<std::uint32_t, 16> blue;
    };
    static constexpr Factors kFactors = [] {
        Factors f{};
        const auto pair = [](int low, int high) {
            return static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
                   std::uint32_t{static_cast<std::uint16_t>(high)} << 16;
        };
        for (std::size_t i = 0; i < SystemPalette16.size(); ++i) {
            const Colour p = SystemPalette16[i];
            const int pRed = RedOf(p);
            const int pGreen = GreenOf(p);
            const int pBlue = BlueOf(p);
            f.base[i] = 16 * (pRed * pRed + pGreen * pGreen + pBlue * pBlue) + static_cast<int>(i);
            f.redGreen[i] = pair(-32 * pRed, -32 * pGreen);
            f.blue[i] = pair(-32 * pBlue, 0);
        }
        return f;
    }();
    __m512i best = _mm512_set1_epi32(0x7FFFFFFF);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < SystemPalette16.size(); ++i) {
        __m512i value = _mm512_set1_epi32(kFactors.base[i]);
        value = _mm512_add_epi32(
            value,
            _mm512_madd_epi16(redGreen, _mm512_set1_epi32(static_cast<int>(kFactors.redGreen[i]))));
        value = _mm512_add_epi32(
            value, _mm512_madd_epi16(blue, _mm512_set1_epi32(static_cast<int>(kFactors.blue[i]))));
        best = _mm512_maskz_min_epi32(all, best, value);
    }
    return _mm512_and_si512(best, _mm512_set1_epi32(15));
}
#endif

// The pixels RecentKeys takes at a time: none where it has no vectors.
std::size_t RecentKeysVector() {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    return 16;
#else
    return 0;
#endif
}

std::size_t RecentKeys(const std::uint8_t* row, std::size_t pixelBytes, std::uint32_t* at,
                       std::size_t first, std::size_t listed, std::uint32_t* recent,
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
    // Sixteen 3-byte pixels side by side, each widened to four bytes: the 12
    // bytes of each group of four moved into a 16-byte lane, then spread.
    const __m512i groups = _mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
    const __m512i spread = _mm512_maskz_broadcast_i32x4(
        all, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __mmask64 sixteenPixels = (std::uint64_t{1} << 48) - 1;
    // Where most pixels of the row changed (noise, photographs), sixteen
    // listed pixels are often side by side, and then loaded together instead
    // of gathered. Elsewhere they seldom are, and the check would only
    // mispredict.
    const bool dense = listed > first && (listed - first) * 4 >= std::size_t{at[listed - 1]} * 3;
    __m512i previous = _mm512_set1_epi32(*key);
    std::size_t written = *count;
    std::size_t taken = 0;
    for (; first + taken + 16 <= listed; taken += 16) {
        const std::uint32_t* numbers = at + first + taken;
        const __m512i number = _mm512_loadu_si512(numbers);
        const bool together = dense && numbers[15] - numbers[0] == 15;
        const std::uint8_t* from = row + std::size_t{numbers[0]} * pixelBytes;
        __m512i colour;
        if (pixelBytes == 3) {
            if (together) {
                const __m512i bytes = _mm512_maskz_loadu_epi8(sixteenPixels, from);
                colour = _mm512_maskz_shuffle_epi8(
                    ~__mmask64{0}, _mm512_maskz_permutexvar_epi32(all, groups, bytes), spread);
            } else {
                // Four bytes from the byte before each pixel, its three above.
                const __m512i before =
                    _mm512_sub_epi32(_mm512_add_epi32(number, _mm512_add_epi32(number, number)),
                                     _mm512_set1_epi32(1));
                colour = _mm512_maskz_srli_epi32(
                    all, gather(before, row, std::integral_constant<int, 1>()), 8);
            }
        } else if (together) {
            colour = _mm512_and_si512(_mm512_loadu_si512(from), colourBits);
        } else {
            colour =
                _mm512_and_si512(gather(number, row, std::integral_constant<int, 4>()), colourBits);
        }
        const __m512i where =
            _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(colour, hash), 32 - kRecentColourBits);
        const __m512i slot = gather(where, recent, std::integral_constant<int, 4>());
        __m512i now = _mm512_maskz_srli_epi32(all, slot, 24);
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(slot, colourBits), colour) != 0) {
            // Colours not seen lately: all sixteen measured against the
            // palette, and kept.
            now = Nearest(colour);
            _mm512_i32scatter_epi32(
                recent, where, _mm512_or_si512(colour, _mm512_maskz_slli_epi32(all, now, 24)), 4);
        }
        // Each key against the one before it.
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

RecentKeysFunction RecentKeysFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(RecentKeys, target);
}

RecentKeysFunction RecentKeys() {
    static const RecentKeysFunction best = RecentKeysFor(RunnableTargets().front());
    return best;
}

namespace {

using VectorFunction = std::size_t (*)();

VectorFunction RecentKeysVectorFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(RecentKeysVector, target);
}

}  // namespace

bool RecentKeysTakeVectors() {
    static const bool takes = RecentKeysVectorFor(RunnableTargets().front())() != 0;
    return takes;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
