// One function for AVX-512 (F, VL, DQ, BW), the instruction set that has the
// gathers and scatters that make it pay, called only where the machine runs
// it (RunnableTargets()); elsewhere one that takes no pixels.
#include "conversion/bmp/recent_colours.h"

#include <cstdint>

#include "conversion/colour/nearest_avx512.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace framerun::bmp {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Unoptimised (the sanitize build), GCC's <immintrin.h> spells the gathers
// and scatters as macros that hand the 16-bit mask to builtins taking a
// signed short, its own all-ones mask among them: -Wsign-conversion takes
// that for a change of value, where only the bits count.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
[[gnu::target(
    "sse2,ssse3,sse4.1,sse4.2,pclmul,aes,avx,avx2,bmi,bmi2,fma,f16c,popcnt,avx512f,"
    "avx512vl,avx512dq,avx512bw")]] std::size_t
RecentKeysAvx512(const std::uint8_t* row, std::size_t pixelBytes, std::uint32_t* at,
                 std::size_t first, std::size_t listed, std::uint32_t* recent, std::uint8_t* keys,
                 std::uint8_t* key, std::size_t* count, colour::Palette palette) {
    // (The forms with a mask and a zero source: GCC 12 takes the others'
    // undefined source for a read of an uninitialised value.)
    const __mmask16 all = 0xFFFF;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i colourBits = _mm512_set1_epi32(0xFFFFFF);
    const __m512i hash = _mm512_set1_epi32(static_cast<int>(0x9E3779B1u));
    // Sixteen 3-byte pixels side by side, each widened to four bytes: the 12
    // bytes of each group of four moved into a 16-byte lane, then spread.
    const __m512i groups = _mm512_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8, 9, 10, 11, 11);
    const __m512i spread = _mm512_maskz_broadcast_i32x4(
        all, _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    const __mmask64 sixteenPixels = (std::uint64_t{1} << 48) - 1;
    const colour::NearestFactors& factors = colour::NearestFactorsFor(palette);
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
                    all, _mm512_mask_i32gather_epi32(zero, all, before, row, 1), 8);
            }
        } else if (together) {
            colour = _mm512_and_si512(_mm512_loadu_si512(from), colourBits);
        } else {
            colour = _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, all, number, row, 4),
                                      colourBits);
        }
        const __m512i where =
            _mm512_maskz_srli_epi32(all, _mm512_mullo_epi32(colour, hash), 32 - kRecentColourBits);
        const __m512i slot = _mm512_mask_i32gather_epi32(zero, all, where, recent, 4);
        __m512i now = _mm512_maskz_srli_epi32(all, slot, 24);
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(slot, colourBits), colour) != 0) {
            // Colours not seen lately: all sixteen measured against the
            // palette, and kept.
            now = colour::NearestIndices16(colour, factors);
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
}
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC diagnostic pop
#endif
#endif

std::size_t NoRecentKeys(const std::uint8_t*, std::size_t, std::uint32_t*, std::size_t, std::size_t,
                         std::uint32_t*, std::uint8_t*, std::uint8_t*, std::size_t*,
                         colour::Palette) {
    return 0;
}

}  // namespace

RecentKeysFunction RecentKeysFor(VectorTarget target) {
#if defined(__x86_64__) || defined(__i386__)
    if (target == VectorTarget::Avx3Dl || target == VectorTarget::Avx3) {
        return &RecentKeysAvx512;
    }
#endif
    (void)target;
    return &NoRecentKeys;
}

RecentKeysFunction RecentKeys() {
    static const RecentKeysFunction best = RecentKeysFor(RunnableTargets().front());
    return best;
}

bool RecentKeysTakeVectors() {
    return RecentKeys() != &NoRecentKeys;
}

}  // namespace framerun::bmp
