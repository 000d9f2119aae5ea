/*
 * Gives the nearest palette index for a list of colours, using AVX-512 where the machine runs it.
 * The exported function asks the machine first and only then enters the loop built for those
 * instructions; on false the caller must find the indexes another way.
 */
#include "conversion/colour/nearest_avx512.h"

#include <algorithm>

#include "framerun/vector_targets.h"

namespace framerun::colour {

#if defined(__x86_64__) || defined(__i386__)
namespace {

[[gnu::target("avx512f,avx512bw")]] void NearestIndicesOf(const std::uint32_t* colours,
                                                          std::size_t count, std::uint8_t* indices,
                                                          const NearestFactors& factors) {
    for (std::size_t i = 0; i < count; i += 16) {
        // One bit per colour left: with count 20 the second pass has mask 0xF. The 32-bit one lets
        // a full group shift by 16, giving 0xFFFF.
        const auto mask =
            static_cast<__mmask16>((std::uint32_t{1} << std::min<std::size_t>(16, count - i)) - 1);
        // Lanes outside the mask are not read, so the load stays within colours.
        const __m512i nearest =
            NearestIndices16(_mm512_maskz_loadu_epi32(mask, colours + i), factors);
        _mm512_mask_cvtepi32_storeu_epi8(indices + i, mask, nearest);
    }
}

}  // namespace
#endif

bool NearestIndicesAvx512(const std::uint32_t* colours, std::size_t count, std::uint8_t* indices,
                          Palette palette) {
#if defined(__x86_64__) || defined(__i386__)
    if (MachineRuns(VectorTarget::Avx3)) {
        NearestIndicesOf(colours, count, indices, NearestFactorsFor(palette));
        return true;
    }
#else
    (void)colours;
    (void)count;
    (void)indices;
    (void)palette;
#endif
    return false;
}

}  // namespace framerun::colour
