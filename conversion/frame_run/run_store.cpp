// Compiled once for each instruction set of base/vector_targets.h.
#include "conversion/base/highway_targets.h"

#include <algorithm>
#include <array>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/frame_run/run_store.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/base/little_endian.h"
#include "conversion/frame_run/format.h"
#include "conversion/frame_run/run_store.h"

HWY_BEFORE_NAMESPACE();
namespace framerun::frame_run::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Writes the 16-byte blocks of v at out, one after the other, each kKept
// bytes on from the one before: the bytes of each block past its first kKept
// are written over by the next.
template <std::size_t kKept, class D>
HWY_INLINE void StoreBlocksOverlapping(D d, hn::Vec<D> v, std::uint8_t* out) {
    constexpr std::size_t kMaxBytes = HWY_MAX_BYTES;
    HWY_ALIGN std::uint8_t blocks[kMaxBytes];
    hn::Store(v, d, reinterpret_cast<hn::TFromD<D>*>(blocks));
    const std::size_t bytes = hn::Lanes(d) * sizeof(hn::TFromD<D>);
    for (std::size_t b = 0; b * 16 < bytes; ++b) {
        std::memcpy(out + b * kKept, blocks + b * 16, 16);
    }
}

// Writes at out the first kKept bytes of each lane of v, one lane after the
// other; the bytes past them, up to a vector's length from out, may be
// written over.
template <std::size_t kKept, class D>
HWY_INLINE void StorePacked(D d, hn::Vec<D> v, std::uint8_t* out) {
    constexpr std::size_t kLane = sizeof(hn::TFromD<D>);
    const hn::Repartition<std::uint8_t, D> du8;
#if HWY_TARGET == HWY_AVX3_DL
    // One compression of the bytes.
    constexpr std::uint64_t kBytes = [] {
        std::uint64_t bytes = 0;
        for (std::size_t lane = 0; lane < 64; lane += kLane) {
            bytes |= ((std::uint64_t{1} << kKept) - 1) << lane;
        }
        return bytes;
    }();
    (void)d;
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kBytes, hn::BitCast(du8, v).raw));
#else
    // The kept bytes of each 16-byte block shuffled to its front, the blocks
    // stored one after the other.
    alignas(16) static constexpr std::array<std::uint8_t, 16> kPack = [] {
        std::array<std::uint8_t, 16> pack{};
        std::size_t to = 0;
        for (std::size_t lane = 0; lane < 16; lane += kLane) {
            for (std::size_t byte = 0; byte < kKept; ++byte) {
                pack[to++] = static_cast<std::uint8_t>(lane + byte);
            }
        }
        return pack;
    }();
    (void)d;
    StoreBlocksOverlapping<16 / kLane * kKept>(
        du8, hn::TableLookupBytes(hn::BitCast(du8, v), hn::LoadDup128(du8, kPack.data())), out);
#endif
}

// Writes the records of whole vectors of runs from run 0 on, up to the first
// vector that holds a run too long for kWidth; returns how many it wrote.
template <std::uint8_t kWidth>
HWY_INLINE std::size_t StoreVectorsOfRuns(const std::uint32_t* at, const std::uint8_t* bytes,
                                          std::size_t runs, std::uint8_t* out) {
#if HWY_TARGET == HWY_SCALAR  // one lane: StoreRunsOf does as well
    (void)at;
    (void)bytes;
    (void)runs;
    (void)out;
    return 0;
#else
    constexpr std::size_t kRecord = 1 + kWidth;
    const hn::ScalableTag<std::uint32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::size_t lanes = hn::Lanes(d);
    const auto longest = hn::Set(
        d, static_cast<std::uint32_t>(std::min<std::uint64_t>(LongestRunFor(kWidth), UINT32_MAX)));
    std::size_t r = 0;
    for (; r + lanes <= runs; r += lanes) {
        const auto lengths = hn::Sub(hn::LoadU(d, at + r + 1), hn::LoadU(d, at + r));
        if (!hn::AllFalse(d, hn::Gt(lengths, longest))) {
            break;  // the runs from here are written one by one
        }
        const auto colour = hn::PromoteTo(d, hn::LoadU(d8, bytes + r));
        std::uint8_t* const to = out + r * kRecord;
        if constexpr (kWidth == 1) {
            // Each lane's colour byte and length byte, two bytes a record.
            const hn::Rebind<std::uint16_t, decltype(d)> d16;
            const hn::RebindToSigned<decltype(d)> di;
            const auto records = hn::BitCast(di, hn::Or(colour, hn::ShiftLeft<8>(lengths)));
            hn::StoreU(hn::DemoteTo(d16, records), d16, reinterpret_cast<std::uint16_t*>(to));
        } else if constexpr (kWidth == 2) {
            // Each lane's first three bytes.
            StorePacked<3>(d, hn::Or(colour, hn::ShiftLeft<8>(lengths)), to);
        } else {
            // Lanes of eight bytes, each record's first five.
            const hn::Repartition<std::uint64_t, decltype(d)> d64;
            const hn::Half<decltype(d)> dh;
            const auto records = [&](auto colourHalf, auto lengthHalf) {
                return hn::Or(hn::PromoteTo(d64, colourHalf),
                              hn::ShiftLeft<8>(hn::PromoteTo(d64, lengthHalf)));
            };
            StorePacked<5>(d64, records(hn::LowerHalf(dh, colour), hn::LowerHalf(dh, lengths)), to);
            StorePacked<5>(d64, records(hn::UpperHalf(dh, colour), hn::UpperHalf(dh, lengths)),
                           to + lanes / 2 * kRecord);
        }
    }
    return r;
#endif
}

template <std::uint8_t kWidth>
std::size_t StoreRunsOf(const std::uint32_t* at, const std::uint8_t* bytes, std::size_t runs,
                        std::uint8_t* out) {
    constexpr std::size_t kRecord = 1 + kWidth;
    constexpr std::uint64_t kLongest = LongestRunFor(kWidth);
    std::size_t r = StoreVectorsOfRuns<kWidth>(at, bytes, runs, out);
    // The runs past the last whole vector, or from a run too long on.
    for (; r < runs; ++r) {
        const std::uint64_t length = at[r + 1] - at[r];
        if (length > kLongest) {
            return r;
        }
        std::uint8_t* const to = out + r * kRecord;
        to[0] = bytes[r];
        std::uint8_t counter[4];
        StoreLe32(counter, static_cast<std::uint32_t>(length));
        std::memcpy(to + 1, counter, kWidth);
    }
    return runs;
}

std::size_t StoreRuns(const std::uint32_t* at, const std::uint8_t* bytes, std::size_t runs,
                      std::uint8_t width, std::uint8_t* out) {
    switch (width) {
        case 1:
            return StoreRunsOf<1>(at, bytes, runs, out);
        case 2:
            return StoreRunsOf<2>(at, bytes, runs, out);
        default:
            return StoreRunsOf<4>(at, bytes, runs, out);
    }
}

}  // namespace framerun::frame_run::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::frame_run {

StoreRunsFunction StoreRunsFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(StoreRuns, target);
}

StoreRunsFunction StoreRuns() {
    static const StoreRunsFunction best = StoreRunsFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::frame_run
#endif  // HWY_ONCE
