// One function for AVX-512 with byte permutes and compression (AVX3_DL),
// called only where the machine runs it (RunnableTargets()); elsewhere one
// that takes no runs.
#include "conversion/bmp/rle_pairs.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace framerun::bmp {
namespace {

#if defined(__x86_64__) || defined(__i386__)

// The instructions of AVX3_DL (base/vector_targets.h), for the function and
// the pieces inlined into it.
#define FRAMERUN_AVX3_DL                                                                      \
    "sse2,ssse3,sse4.1,sse4.2,pclmul,aes,avx,avx2,bmi,bmi2,fma,f16c,popcnt,avx512f,avx512vl," \
    "avx512dq,avx512bw,avx512vbmi,avx512vbmi2,avx512vnni,avx512bitalg,avx512vpopcntdq,vaes,"  \
    "vpclmulqdq"

// Lane i: first + step * i for i from "from" up to count, else 0.
template <typename T, std::size_t kSize>
constexpr std::array<T, kSize> Lanes(int first, int step, std::size_t from, std::size_t count) {
    std::array<T, kSize> lanes{};
    for (std::size_t i = from; i < count; ++i) {
        lanes[i] = static_cast<T>(first + step * static_cast<int>(i));
    }
    return lanes;
}

// Of 32 pairs, the counts and the values apart (bytes 0 to 31).
alignas(64) constexpr auto kCounts = Lanes<std::uint8_t, 64>(0, 2, 0, 32);
alignas(64) constexpr auto kValues = Lanes<std::uint8_t, 64>(1, 2, 0, 32);
// Each key's neighbour before it: the key before the block in front.
alignas(64) constexpr auto kBefore = Lanes<std::uint8_t, 64>(63, 1, 1, 64);
// Each 16-bit lane's own number.
alignas(64) constexpr auto kLanes16 = Lanes<std::uint16_t, 32>(0, 1, 0, 32);

// The running sums of 32 16-bit counts: each run's end from the block's
// first pixel (32 x 255 at most).
[[gnu::target(FRAMERUN_AVX3_DL), gnu::always_inline]] inline __m512i RunEnds(__m512i count16,
                                                                             __m512i lanes16) {
    const __mmask32 all32 = ~__mmask32{0};
    __m512i end = count16;
    for (int shift = 1; shift < 32; shift *= 2) {
        const __m512i from =
            _mm512_sub_epi16(lanes16, _mm512_set1_epi16(static_cast<short>(shift)));
        const auto shifted = static_cast<__mmask32>(all32 << shift);
        end = _mm512_add_epi16(end, _mm512_maskz_permutexvar_epi16(shifted, from, end));
    }
    return end;
}

// Writes the runs of 32 whose bit of changed is set: each run's first pixel
// (x plus the counts before it) at at[kept] on and its key at keys[kept] on.
// Returns the new kept.
[[gnu::target(FRAMERUN_AVX3_DL), gnu::always_inline]] inline std::size_t StoreChanges(
    __m512i key, __m512i end, __m512i count16, std::uint64_t x, __mmask64 changed,
    std::uint32_t* at, std::uint8_t* keys, std::size_t kept) {
    const __m512i start16 = _mm512_sub_epi16(end, count16);
    const __m512i base = _mm512_set1_epi32(static_cast<int>(x));
    const __m512i startLow = _mm512_add_epi32(
        base,
        _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, start16, 0)));
    const __m512i startHigh = _mm512_add_epi32(
        base,
        _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, start16, 1)));
    const auto changedLow = static_cast<__mmask16>(changed);
    const auto changedHigh = static_cast<__mmask16>(changed >> 16);
    _mm512_storeu_si512(keys + kept, _mm512_maskz_compress_epi8(changed, key));
    _mm512_storeu_si512(at + kept, _mm512_maskz_compress_epi32(changedLow, startLow));
    kept += static_cast<std::size_t>(_mm_popcnt_u32(changedLow));
    _mm512_storeu_si512(at + kept, _mm512_maskz_compress_epi32(changedHigh, startHigh));
    kept += static_cast<std::size_t>(_mm_popcnt_u32(changedHigh));
    return kept;
}

// Thirty-two pairs at a time: counts and values apart, the counts' running
// sums giving each run's end, the values looked up in the four quarters of
// the map, and the runs whose key changes compressed together.
[[gnu::target(FRAMERUN_AVX3_DL)]] void EncodedRunsAvx3Dl(const std::uint8_t* data, std::size_t size,
                                                         std::uint64_t width,
                                                         const std::uint8_t* map, std::uint32_t* at,
                                                         std::uint8_t* keys, RunsAt& state) {
    const __m512i counts = _mm512_load_si512(kCounts.data());
    const __m512i values = _mm512_load_si512(kValues.data());
    const __m512i before = _mm512_load_si512(kBefore.data());
    const __m512i lanes16 = _mm512_load_si512(kLanes16.data());
    const __m512i quarter0 = _mm512_loadu_si512(map);
    const __m512i quarter1 = _mm512_loadu_si512(map + 64);
    const __m512i quarter2 = _mm512_loadu_si512(map + 128);
    const __m512i quarter3 = _mm512_loadu_si512(map + 192);
    const __mmask64 all = ~__mmask64{0};
    const __mmask32 all32 = ~__mmask32{0};
    std::size_t next = state.next;
    std::uint64_t x = state.x;
    std::size_t kept = state.kept;
    std::uint8_t last = state.last;
    while (size - next >= 64) {
        const __m512i pairs = _mm512_loadu_si512(data + next);
        const __m512i count8 = _mm512_maskz_permutexvar_epi8(all, counts, pairs);
        const __m512i value8 = _mm512_maskz_permutexvar_epi8(all, values, pairs);
        // Pairs before the first escape (a count of 0).
        const auto escapes = static_cast<std::uint64_t>(
            _mm512_cmpeq_epi8_mask(count8, _mm512_setzero_si512()) | (std::uint64_t{1} << 32));
        const auto runs = static_cast<unsigned>(_tzcnt_u64(escapes));
        const __m512i count16 =
            _mm512_maskz_cvtepu8_epi16(all32, _mm512_maskz_extracti64x4_epi64(0xF, count8, 0));
        const __m512i end = RunEnds(count16, lanes16);
        // The runs taken: those before the escape that end within the row.
        const std::uint64_t room = std::min<std::uint64_t>(width - x, 0xFFFF);
        const __mmask32 fits =
            _mm512_cmple_epu16_mask(end, _mm512_set1_epi16(static_cast<short>(room)));
        const auto taken = static_cast<unsigned>(
            _mm_popcnt_u32(static_cast<std::uint32_t>(fits) & _bzhi_u32(~0u, runs)));
        if (taken == 0) {
            break;
        }
        const __m512i key = _mm512_mask_blend_epi8(
            _mm512_movepi8_mask(value8), _mm512_permutex2var_epi8(quarter0, value8, quarter1),
            _mm512_permutex2var_epi8(quarter2, value8, quarter3));
        const __m512i keyBefore =
            _mm512_permutex2var_epi8(_mm512_set1_epi8(static_cast<char>(last)), before, key);
        const __mmask64 changed =
            _mm512_cmpneq_epi8_mask(key, keyBefore) & _bzhi_u64(~std::uint64_t{0}, taken);
        kept = StoreChanges(key, end, count16, x, changed, at, keys, kept);
        // The last run taken gives the key before the next and the new x.
        alignas(64) std::array<std::uint16_t, 32> ends;
        _mm512_store_si512(ends.data(), end);
        alignas(64) std::array<std::uint8_t, 64> keysNow;
        _mm512_store_si512(keysNow.data(), key);
        last = keysNow[taken - 1];
        x += ends[taken - 1];
        next += 2 * std::size_t{taken};
        if (taken < 32) {
            break;
        }
    }
    state.next = next;
    state.x = x;
    state.kept = kept;
    state.last = last;
}

#undef FRAMERUN_AVX3_DL
#endif

void NoEncodedRuns(const std::uint8_t*, std::size_t, std::uint64_t, const std::uint8_t*,
                   std::uint32_t*, std::uint8_t*, RunsAt&) {}

}  // namespace

EncodedRunsFunction EncodedRunsFor(VectorTarget target) {
#if defined(__x86_64__) || defined(__i386__)
    if (target == VectorTarget::Avx3Dl) {
        return &EncodedRunsAvx3Dl;
    }
#endif
    (void)target;
    return &NoEncodedRuns;
}

EncodedRunsFunction EncodedRuns() {
    // Chosen on the first call and kept; taking front() relies on the list having its best target
    // first.
    static const EncodedRunsFunction best = EncodedRunsFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
