// NearestPaletteIndex (palette.h) for sixteen colours at once, in AVX-512:
// the same rule, least squared distance with ties going to the lower index,
// held to it over every colour by tests/colour/nearest_avx512_test.cpp.
// Vector code of AVX-512 (F, BW) and up inlines it; code for any other
// machine must not call it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "conversion/base/layers.h"
#include "framerun/palette.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace framerun::colour {

#if defined(__x86_64__) || defined(__i386__)

// The constants of each palette colour for NearestIndices16.
struct NearestFactors {
    std::array<std::int32_t, 16> base;       // 16 |p|^2 + index
    std::array<std::uint32_t, 16> redGreen;  // -32 (red, green), 16-bit pairs
    std::array<std::uint32_t, 16> blue;      // -32 (blue, 0), 16-bit pairs
};

constexpr NearestFactors NearestFactorsOf(const std::array<Colour, 16>& colours) {
    NearestFactors f{};
    const auto pair = [](int low, int high) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
               std::uint32_t{static_cast<std::uint16_t>(high)} << 16;
    };
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Colour p = colours[i];
        const int pRed = RedOf(p);
        const int pGreen = GreenOf(p);
        const int pBlue = BlueOf(p);
        f.base[i] = 16 * (pRed * pRed + pGreen * pGreen + pBlue * pBlue) + static_cast<int>(i);
        f.redGreen[i] = pair(-32 * pRed, -32 * pGreen);
        f.blue[i] = pair(-32 * pBlue, 0);
    }
    return f;
}

// The factors of each palette, by Palette.
inline constexpr std::array<NearestFactors, 2> kNearestFactors = {
    NearestFactorsOf(PaletteColours(Palette::Format)),
    NearestFactorsOf(PaletteColours(Palette::Rgbi)),
};

constexpr const NearestFactors& NearestFactorsFor(Palette palette) {
    return kNearestFactors[static_cast<std::size_t>(palette)];
}

// The index of the colour of a palette (its factors) nearest to each of
// sixteen colours (blue in the low byte, red in the third; the high byte is
// ignored). Against palette colour p the squared distance less the
// colour's own square is |p|^2 - 2 c.p; kept times 16 with the index added,
// the least of these gives the index in its low four bits, the lower index
// on a tie. Each is worked out as sums of products of 16-bit pairs: (red,
// green) and (blue, 0) against constants. (The forms with a mask: GCC 12 takes the others'
// undefined source for a read of an uninitialised value.)
[[gnu::target("avx512f,avx512bw"), gnu::always_inline]] inline __m512i NearestIndices16(
    __m512i colour, const NearestFactors& factors = kNearestFactors[0]) {
    const __mmask16 all = 0xFFFF;
    const __m512i low8 = _mm512_set1_epi32(0xFF);
    const __m512i redGreen = _mm512_or_si512(
        _mm512_and_si512(_mm512_maskz_srli_epi32(all, colour, 16), low8),
        _mm512_maskz_slli_epi32(
            all, _mm512_and_si512(_mm512_maskz_srli_epi32(all, colour, 8), low8), 16));
    const __m512i blue = _mm512_and_si512(colour, low8);
    __m512i best = _mm512_set1_epi32(0x7FFFFFFF);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < factors.base.size(); ++i) {
        __m512i value = _mm512_set1_epi32(factors.base[i]);
        value = _mm512_add_epi32(
            value,
            _mm512_madd_epi16(redGreen, _mm512_set1_epi32(static_cast<int>(factors.redGreen[i]))));
        value = _mm512_add_epi32(
            value, _mm512_madd_epi16(blue, _mm512_set1_epi32(static_cast<int>(factors.blue[i]))));
        best = _mm512_maskz_min_epi32(all, best, value);
    }
    return _mm512_and_si512(best, _mm512_set1_epi32(15));
}

#endif

// NearestIndices16 over count colours (blue in the low byte) into indices,
// sixteen at a time, the last few in a vector of their own; false, writing
// nothing, where the machine has no AVX-512 (MachineRuns(VectorTarget::Avx3)
// false), whatever FRAMERUN_VECTOR_TARGET says.
bool NearestIndicesAvx512(const std::uint32_t* colours, std::size_t count, std::uint8_t* indices,
                          Palette palette = Palette::Format);

}  // namespace framerun::colour
