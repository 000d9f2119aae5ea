// Compiled once for each instruction set of base/vector_targets.h; only
// AVX-512 with byte permutes and compression (AVX3_DL) takes runs here.
#include "conversion/base/highway_targets.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h includes the file named here once for each target, so this path must
// keep naming this very file.
#define HWY_TARGET_INCLUDE "conversion/bmp/rle_pairs.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/rle_pairs.h"

#include <algorithm>
#include <array>

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {

// Works on a local copy of the state and writes it back once at the end. A caller must come in
// with state.x no greater than width, since width - x is unsigned.
void EncodedRuns(const std::uint8_t* data, std::size_t size, std::uint64_t width,
                 const std::uint8_t* map, std::uint32_t* at, std::uint8_t* keys, RunsAt& state) {
#if HWY_TARGET == HWY_AVX3_DL
    // Thirty-two pairs at a time: counts and values apart, the counts'
    // running sums (16 bits: 32 x 255 at most) giving each run's end, the
    // values looked up in the four quarters of the map, and the runs whose
    // key changes compressed together.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kCounts = [] {
        std::array<std::uint8_t, 64> bytes{};
        for (std::size_t i = 0; i < 32; ++i) {
            // Lanes 32 to 63 stay 0 and so fetch the first pair's count again; the masks below
            // keep those copies out.
            bytes[i] = static_cast<std::uint8_t>(2 * i);
        }
        return bytes;
    }();
    alignas(64) static constexpr std::array<std::uint8_t, 64> kValues = [] {
        std::array<std::uint8_t, 64> bytes{};
        for (std::size_t i = 0; i < 32; ++i) {
            bytes[i] = static_cast<std::uint8_t>(2 * i + 1);
        }
        return bytes;
    }();
    // Each key's neighbour before it: the key before the block in front.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kBefore = [] {
        std::array<std::uint8_t, 64> bytes{};
        for (std::size_t i = 1; i < 64; ++i) {
            // Indices from 64 up pick from the second table of the permute, the keys, so byte i
            // gets key i - 1. Byte 0 keeps index 0 and picks from the first table, which holds
            // last in every byte.
            bytes[i] = static_cast<std::uint8_t>(64 + i - 1);
        }
        return bytes;
    }();
    const __m512i counts = _mm512_load_si512(kCounts.data());
    const __m512i values = _mm512_load_si512(kValues.data());
    const __m512i before = _mm512_load_si512(kBefore.data());
    // The four loads read 256 bytes, so map must have an entry for every byte value.
    const __m512i quarter0 = _mm512_loadu_si512(map);
    const __m512i quarter1 = _mm512_loadu_si512(map + 64);
    const __m512i quarter2 = _mm512_loadu_si512(map + 128);
    const __m512i quarter3 = _mm512_loadu_si512(map + 192);
    alignas(64) static constexpr std::array<std::uint16_t, 32> kLanes = [] {
        std::array<std::uint16_t, 32> lanes{};
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            lanes[i] = static_cast<std::uint16_t>(i);
        }
        return lanes;
    }();
    const __m512i lanes16 = _mm512_load_si512(kLanes.data());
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
        // The extra bit 32 caps the count when no escape is found: counts 3, 5, 0 give 2 runs, 32
        // nonzero counts give 32.
        const auto runs = static_cast<unsigned>(_tzcnt_u64(escapes));
        // Each run's end from x: the running sum of the counts.
        const __m512i count16 =
            _mm512_maskz_cvtepu8_epi16(all32, _mm512_maskz_extracti64x4_epi64(0xF, count8, 0));
        __m512i end = count16;
        // Each pass adds the sums shift lanes below, doubling the lanes covered; lanes with none
        // below add 0. Counts 3, 1, 2, 4 become 3, 4, 3, 6 and then 3, 4, 6, 10.
        for (int shift = 1; shift < 32; shift *= 2) {
            const __m512i from =
                _mm512_sub_epi16(lanes16, _mm512_set1_epi16(static_cast<short>(shift)));
            const auto shifted = static_cast<__mmask32>(all32 << shift);
            end = _mm512_add_epi16(end, _mm512_maskz_permutexvar_epi16(shifted, from, end));
        }
        // Capping to 16 bits turns no run away, as the sums stay at or below 8160.
        const std::uint64_t room = std::min<std::uint64_t>(width - x, 0xFFFF);
        const __mmask32 fits =
            _mm512_cmple_epu16_mask(end, _mm512_set1_epi16(static_cast<short>(room)));
        // The ends never fall, so the runs that fit are the lowest bits and counting them gives a
        // prefix. With room 6 and ends 3, 4, 6, 10, three are taken.
        const auto taken = static_cast<unsigned>(
            _mm_popcnt_u32(static_cast<std::uint32_t>(fits) & _bzhi_u32(~0u, runs)));
        // Must leave before taken - 1 is used as an index below.
        if (taken == 0) {
            break;
        }
        // Each permute uses the low seven bits of a value, and the top bit chooses the result.
        // Value 200 has low bits 72, which is entry 8 of quarter3, or map[200].
        const __m512i key = _mm512_mask_blend_epi8(
            _mm512_movepi8_mask(value8), _mm512_permutex2var_epi8(quarter0, value8, quarter1),
            _mm512_permutex2var_epi8(quarter2, value8, quarter3));
        const __m512i keyBefore =
            _mm512_permutex2var_epi8(_mm512_set1_epi8(static_cast<char>(last)), before, key);
        const __mmask64 changed =
            _mm512_cmpneq_epi8_mask(key, keyBefore) & _bzhi_u64(~std::uint64_t{0}, taken);
        // Each run's first pixel: x plus the counts before it.
        const __m512i start16 = _mm512_sub_epi16(end, count16);
        const __m512i base = _mm512_set1_epi32(static_cast<int>(x));
        // Widened to 32 bits before x is added, as the sum can pass 65535 in a wide row.
        const __m512i startLow = _mm512_add_epi32(
            base,
            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, start16, 0)));
        const __m512i startHigh = _mm512_add_epi32(
            base,
            _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_maskz_extracti64x4_epi64(0xF, start16, 1)));
        const auto changedLow = static_cast<__mmask16>(changed);
        const auto changedHigh = static_cast<__mmask16>(changed >> 16);
        // Stores whole vectors however few changes there are; the next store overwrites the
        // excess, and kRunsSlack leaves room for it. The keys go out in one store, so this must
        // come before kept moves.
        _mm512_storeu_si512(keys + kept, _mm512_maskz_compress_epi8(changed, key));
        _mm512_storeu_si512(at + kept, _mm512_maskz_compress_epi32(changedLow, startLow));
        kept += static_cast<std::size_t>(_mm_popcnt_u32(changedLow));
        // Starts after the low half's changes, which keeps at in step with keys.
        _mm512_storeu_si512(at + kept, _mm512_maskz_compress_epi32(changedHigh, startHigh));
        kept += static_cast<std::size_t>(_mm_popcnt_u32(changedHigh));
        // The last run taken gives the key before the next and the new x.
        alignas(64) std::array<std::uint16_t, 32> ends;
        _mm512_store_si512(ends.data(), end);
        alignas(64) std::array<std::uint8_t, 64> keysNow;
        _mm512_store_si512(keysNow.data(), key);
        last = keysNow[taken - 1];
        x += ends[taken - 1];
        next += 2 * std::size_t{taken};
        // A short block means the next pair is an escape or a run too long for the row, which is
        // the caller's to handle.
        if (taken < 32) {
            break;
        }
    }
    state.next = next;
    state.x = x;
    state.kept = kept;
    state.last = last;
#else
    (void)data;
    (void)size;
    (void)width;
    (void)map;
    (void)at;
    (void)keys;
    (void)state;
#endif
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::bmp {

EncodedRunsFunction EncodedRunsFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(EncodedRuns, target);
}

EncodedRunsFunction EncodedRuns() {
    // Chosen on the first call and kept; taking front() relies on the list having its best target
    // first.
    static const EncodedRunsFunction best = EncodedRunsFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
