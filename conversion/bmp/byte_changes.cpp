// Compiled once for each instruction set of base/vector_targets.h; the best
// one the machine runs is chosen at the first call. Only Highway's headers
// are used.
#include "conversion/base/highway_targets.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <array>
#include <bit>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "conversion/bmp/byte_changes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "conversion/bmp/byte_changes.h"

HWY_BEFORE_NAMESPACE();
namespace framerun::bmp::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

std::uint64_t ChangedBytes64(const std::uint8_t* p, std::size_t period) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::uint64_t changed = 0;
    for (std::size_t i = 0; i < 64; i += lanes) {
        const auto now = hn::LoadU(d, p + i);
        const auto before = hn::LoadU(d, p + i - period);
        std::array<std::uint8_t, 8> bits{};
        hn::StoreMaskBits(d, hn::Not(hn::Eq(now, before)), bits.data());
        std::uint64_t word = 0;  // the first lane in the low bit
        std::memcpy(&word, bits.data(), (lanes + 7) / 8);
        if (lanes < 64) {
            word &= (std::uint64_t{1} << lanes) - 1;
        }
        changed |= word << i;
    }
    return changed;
}

// The bits at starts, moved together: bit i for the i-th pixel.
template <std::size_t kBytes>
std::uint64_t OnePerPixel(std::uint64_t bits, std::uint64_t starts) {
    if constexpr (kBytes == 1) {
        return bits;
    } else {
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        return _pext_u64(bits, starts);  // these targets have BMI2
#else
        std::uint64_t packed = 0;
        for (std::size_t i = 0; bits != 0; ++i, bits >>= kBytes) {
            packed |= (bits & 1) << i;
        }
        (void)starts;
        return packed;
#endif
    }
}

// The numbers first + i of the set bits i of bits (below bit limit), written
// at out; returns how many. Sixteen numbers or more are written whatever the
// count: a loop that stopped at the last bit would mispredict its end at
// nearly every word.
template <std::size_t kLimit>
HWY_INLINE std::size_t ListBits(std::uint64_t bits, std::uint32_t first, std::uint32_t* out) {
#if HWY_TARGET == HWY_AVX3_DL
    // The bits' places compressed together as bytes, then widened sixteen
    // at a time, as many times as there are numbers.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kPlaces = [] {
        std::array<std::uint8_t, 64> places{};
        for (std::size_t i = 0; i < places.size(); ++i) {
            places[i] = static_cast<std::uint8_t>(i);
        }
        return places;
    }();
    const __m512i places = _mm512_maskz_compress_epi8(bits, _mm512_load_si512(kPlaces.data()));
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(bits));
    const __m512i base = _mm512_set1_epi32(static_cast<int>(first));
    // (The forms with a mask and a zero source: GCC 12 takes the others'
    // undefined source for a read of an uninitialised value.)
    const __mmask16 all = 0xFFFF;
    const __mmask8 whole = 0xFF;
    const auto widen = [&](__m128i sixteen, std::uint32_t* to) {
        _mm512_storeu_si512(to, _mm512_add_epi32(base, _mm512_maskz_cvtepu8_epi32(all, sixteen)));
    };
    widen(_mm512_maskz_extracti32x4_epi32(whole, places, 0), out);
    if (kLimit > 16 && count > 16) {
        widen(_mm512_maskz_extracti32x4_epi32(whole, places, 1), out + 16);
        if (count > 32) {
            widen(_mm512_maskz_extracti32x4_epi32(whole, places, 2), out + 32);
            if (count > 48) {
                widen(_mm512_maskz_extracti32x4_epi32(whole, places, 3), out + 48);
            }
        }
    }
    return count;
#elif HWY_TARGET == HWY_AVX3
    // The numbers of a vector, compressed to those whose bit is set.
    const __m512i step = _mm512_set1_epi32(16);
    __m512i numbers =
        _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(first)),
                         _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    std::size_t count = 0;
    for (std::size_t i = 0; i < kLimit; i += 16) {
        const auto mask = static_cast<__mmask16>(bits >> i);
        _mm512_storeu_si512(out + count, _mm512_maskz_compress_epi32(mask, numbers));
        count += static_cast<std::size_t>(_mm_popcnt_u32(mask));
        numbers = _mm512_add_epi32(numbers, step);
    }
    return count;
#else
#if HWY_TARGET == HWY_AVX2
    const auto count = static_cast<std::size_t>(_mm_popcnt_u64(bits));
#else
    const auto count = static_cast<std::size_t>(hwy::PopCount(bits));
#endif
    // The top bit added only gives a number past the count when no bit is
    // left, and spares the check for zero.
    constexpr std::uint64_t kTop = std::uint64_t{1} << 63;
    const auto next = [&](std::size_t i) {
        out[i] = first + static_cast<std::uint32_t>(std::countr_zero(bits | kTop));
        bits &= bits - 1;
    };
    for (std::size_t i = 0; i < 16; ++i) {
        next(i);
    }
    if (count > 16) {
        for (std::size_t i = 16; i < count; ++i) {
            next(i);
        }
    }
    return count;
#endif
}

// The blocks ChangedPixelListOf takes: whole pixels of kBytes, 64 bytes at
// most.
template <std::size_t kBytes>
struct PixelBlock {
    static constexpr std::size_t kBytesOf = 64 / kBytes * kBytes;
    static constexpr std::size_t kPixels = kBytesOf / kBytes;
    static constexpr std::uint64_t kBits =
        kBytesOf == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kBytesOf) - 1;
    // Each pixel's first byte.
    static constexpr std::uint64_t kPixelStarts = [] {
        std::uint64_t starts = 0;
        for (std::size_t i = 0; i < kBytesOf; i += kBytes) {
            starts |= std::uint64_t{1} << i;
        }
        return starts;
    }();
};

// The bits of changed bytes (bit k: byte k differs from the byte kBytes
// before it) folded onto each pixel's first byte, then one bit a pixel.
template <std::size_t kBytes>
HWY_INLINE std::uint64_t PixelBitsOf(std::uint64_t bytes) {
    std::uint64_t bits = bytes;
    for (std::size_t k = 1; k < kBytes; ++k) {
        bits |= bytes >> k;
    }
    return OnePerPixel<kBytes>(bits & PixelBlock<kBytes>::kPixelStarts,
                               PixelBlock<kBytes>::kPixelStarts);
}

// The pixels of the block at byte of row whose bits are set: those that
// differ from the pixel before.
template <std::size_t kBytes>
HWY_INLINE std::uint64_t BlockChangeBits(const std::uint8_t* row, std::size_t byte) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // Pixels of 2 or 4 bytes compared whole, a lane each.
    if constexpr (kBytes == 2 || kBytes == 4) {
        const __m512i now = _mm512_loadu_si512(row + byte);
        const __m512i before = _mm512_loadu_si512(row + byte - kBytes);
        if constexpr (kBytes == 2) {
            return std::uint64_t{_mm512_cmpneq_epi16_mask(now, before)};
        } else {
            return std::uint64_t{_mm512_cmpneq_epi32_mask(now, before)};
        }
    }
#endif
    // Each pixel's bytes folded onto its first: from the bytes as found, so
    // that no bit reaches into the pixel before.
    return PixelBitsOf<kBytes>(ChangedBytes64(row + byte, kBytes) & PixelBlock<kBytes>::kBits);
}

// Lists, from at on, the changed pixels of the last bytes of the row, from
// byte (less than 64 bytes before rowBytes) on, first the number of the
// first of them. Returns how many it listed.
template <std::size_t kBytes>
HWY_INLINE std::size_t ListLastBlock(const std::uint8_t* row, std::size_t rowBytes,
                                     std::size_t byte, std::uint32_t first, std::uint32_t* at) {
    constexpr std::size_t kBlockPixels = PixelBlock<kBytes>::kPixels;
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
    // One block whose bytes past the row are neither loaded nor listed (zero
    // in both loads).
    const __mmask64 live = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(rowBytes - byte));
    const __m512i now = _mm512_maskz_loadu_epi8(live, row + byte);
    const __m512i before = _mm512_maskz_loadu_epi8(live, row + byte - kBytes);
    std::uint64_t bits = 0;
    if constexpr (kBytes == 2) {
        bits = _mm512_cmpneq_epi16_mask(now, before);
    } else if constexpr (kBytes == 4) {
        bits = _mm512_cmpneq_epi32_mask(now, before);
    } else {
        bits = PixelBitsOf<kBytes>(_mm512_cmpneq_epi8_mask(now, before));
    }
    return ListBits<kBlockPixels>(bits, first, at);
#else
    // Those bytes and the pixel before them copied where a whole block can
    // be read, the pixels past the row left out of the bits.
    std::array<std::uint8_t, kBytes + 64> copy{};
    const std::size_t left = rowBytes - byte;
    std::memcpy(copy.data(), row + byte - kBytes, left + kBytes);
    std::uint64_t bits = PixelBitsOf<kBytes>(ChangedBytes64(copy.data() + kBytes, kBytes));
    bits &= (std::uint64_t{1} << (left / kBytes)) - 1;
    return ListBits<kBlockPixels>(bits, first, at);
#endif
}

template <std::size_t kBytes>
std::size_t ChangedPixelListOf(const std::uint8_t* row, std::size_t rowBytes, std::uint32_t* at) {
    constexpr std::size_t kBlock = PixelBlock<kBytes>::kBytesOf;
    constexpr std::size_t kBlockPixels = PixelBlock<kBytes>::kPixels;
    // Blocks from pixel 1 on, while the 64 bytes read from a block's start
    // lie within the row; listed as many blocks at a time as fill a word.
    constexpr std::size_t kGroup = 64 / kBlockPixels;
    const auto fits = [rowBytes](std::size_t end) { return end <= rowBytes; };
    std::size_t count = 0;
    std::size_t byte = kBytes;
    auto first = static_cast<std::uint32_t>(1);
    for (; fits(byte + (kGroup - 1) * kBlock + 64); byte += kGroup * kBlock) {
        std::uint64_t bits = 0;
        for (std::size_t b = 0; b < kGroup; ++b) {
            bits |= BlockChangeBits<kBytes>(row, byte + b * kBlock) << (b * kBlockPixels);
        }
        // Stretches of one colour come in long runs of words: listing
        // nothing is left out where it costs a predictable branch.
        if (bits != 0) {
            count += ListBits<kGroup * kBlockPixels>(bits, first, at + count);
        }
        first += kGroup * kBlockPixels;
    }
    for (; fits(byte + 64); byte += kBlock) {
        count += ListBits<kBlockPixels>(BlockChangeBits<kBytes>(row, byte), first, at + count);
        first += kBlockPixels;
    }
    if (byte < rowBytes) {
        count += ListLastBlock<kBytes>(row, rowBytes, byte, first, at + count);
        byte = rowBytes;
    }
    for (std::size_t x = byte / kBytes; x < rowBytes / kBytes; ++x) {
        if (std::memcmp(row + x * kBytes, row + (x - 1) * kBytes, kBytes) != 0) {
            at[count++] = static_cast<std::uint32_t>(x);
        }
    }
    return count;
}

std::size_t ChangedPixelList(const std::uint8_t* row, std::size_t rowBytes, std::size_t pixelBytes,
                             std::uint32_t* at) {
    switch (pixelBytes) {
        case 1:
            return ChangedPixelListOf<1>(row, rowBytes, at);
        case 2:
            return ChangedPixelListOf<2>(row, rowBytes, at);
        case 3:
            return ChangedPixelListOf<3>(row, rowBytes, at);
        default:
            return ChangedPixelListOf<4>(row, rowBytes, at);
    }
}

#if HWY_TARGET == HWY_AVX3_DL
// KeyChangeListOf for AVX3_DL, for count of at least 1.
template <bool kLookUp>
std::size_t KeyChangeListAvx3Dl(const std::uint8_t* values, std::size_t count,
                                const std::uint8_t* map, std::uint32_t* at, std::uint8_t* keys) {
    std::size_t listed = 0;
    std::size_t x = 1;
    const std::uint8_t key = kLookUp ? map[values[0]] : values[0];
    // 64 values looked up at once in the four quarters of the table, the
    // keys that change compressed together.
    const auto quarter = [map](std::size_t q) {
        return kLookUp ? _mm512_loadu_si512(map + q * 64) : _mm512_setzero_si512();
    };
    const __m512i quarter0 = quarter(0);
    const __m512i quarter1 = quarter(1);
    const __m512i quarter2 = quarter(2);
    const __m512i quarter3 = quarter(3);
    const auto lookUp = [&](__m512i v) {
        if constexpr (!kLookUp) {
            return v;
        }
        const __m512i low = _mm512_permutex2var_epi8(quarter0, v, quarter1);
        const __m512i high = _mm512_permutex2var_epi8(quarter2, v, quarter3);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
    };
    // Each vector's keys moved on by one, with the last key of the vector
    // before in front.
    alignas(64) static constexpr std::array<std::uint8_t, 64> kBefore = [] {
        std::array<std::uint8_t, 64> index{};
        index[0] = 63;
        for (std::size_t i = 1; i < 64; ++i) {
            index[i] = static_cast<std::uint8_t>(64 + i - 1);
        }
        return index;
    }();
    const __m512i before = _mm512_load_si512(kBefore.data());
    __m512i previous = _mm512_set1_epi8(static_cast<char>(key));
    for (; x + 64 <= count; x += 64) {
        const __m512i raw = _mm512_loadu_si512(values + x);
        // Where the values do not change, neither do the keys: a stretch of
        // one colour (half the vectors of a picture of text) costs a compare.
        // The vector before's last key stays the key of these values.
        if (_mm512_cmpneq_epi8_mask(raw, _mm512_loadu_si512(values + x - 1)) == 0) {
            continue;
        }
        const __m512i now = lookUp(raw);
        // Keys that are the values themselves are in memory one byte back.
        const __m512i keysBefore = kLookUp ? _mm512_permutex2var_epi8(previous, before, now)
                                           : _mm512_loadu_si512(values + x - 1);
        const __mmask64 changed = _mm512_cmpneq_epi8_mask(now, keysBefore);
        _mm512_storeu_si512(keys + listed, _mm512_maskz_compress_epi8(changed, now));
        listed += ListBits<64>(changed, static_cast<std::uint32_t>(x), at + listed);
        previous = now;
    }
    if (x < count) {
        // The last values, fewer than 64, the same way: the lanes past the
        // end are neither loaded nor listed.
        const __mmask64 live = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count - x));
        const __m512i now = lookUp(_mm512_maskz_loadu_epi8(live, values + x));
        const __m512i keysBefore = kLookUp ? _mm512_permutex2var_epi8(previous, before, now)
                                           : _mm512_maskz_loadu_epi8(live, values + x - 1);
        const __mmask64 changed = _mm512_mask_cmpneq_epi8_mask(live, now, keysBefore);
        _mm512_storeu_si512(keys + listed, _mm512_maskz_compress_epi8(changed, now));
        listed += ListBits<64>(changed, static_cast<std::uint32_t>(x), at + listed);
    }
    return listed;
}
#endif

// KeyChangeList, with the values looked up in map (kLookUp) or taken as the
// keys themselves.
template <bool kLookUp>
std::size_t KeyChangeListOf(const std::uint8_t* values, std::size_t count, const std::uint8_t* map,
                            std::uint32_t* at, std::uint8_t* keys) {
    if (count == 0) {
        return 0;
    }
#if HWY_TARGET == HWY_AVX3_DL
    return KeyChangeListAvx3Dl<kLookUp>(values, count, map, at, keys);
#else
    const auto keyOf = [map](std::uint8_t value) { return kLookUp ? map[value] : value; };
    std::size_t listed = 0;
    std::uint8_t key = keyOf(values[0]);
    // The values that change, then their keys, each written over the list
    // and kept only when it changes the key.
    const std::size_t changed = ChangedPixelListOf<1>(values, count, at);
    for (std::size_t i = 0; i < changed; ++i) {
        const std::uint32_t number = at[i];
        const std::uint8_t k = keyOf(values[number]);
        at[listed] = number;
        keys[listed] = k;
        listed += k != key ? 1 : 0;
        key = k;
    }
    return listed;
#endif
}

std::size_t KeyChangeList(const std::uint8_t* values, std::size_t count, const std::uint8_t* map,
                          std::uint32_t* at, std::uint8_t* keys) {
    return map != nullptr ? KeyChangeListOf<true>(values, count, map, at, keys)
                          : KeyChangeListOf<false>(values, count, map, at, keys);
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "conversion/base/highway_dispatch.h"

namespace framerun::bmp {

ChangedBytesFunction ChangedBytesFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(ChangedBytes64, target);
}

ChangedPixelListFunction ChangedPixelListFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(ChangedPixelList, target);
}

ChangedBytesFunction ChangedBytes() {
    static const ChangedBytesFunction best = ChangedBytesFor(RunnableTargets().front());
    return best;
}

KeyChangeListFunction KeyChangeListFor(VectorTarget target) {
    FRAMERUN_TARGET_FUNCTION(KeyChangeList, target);
}

KeyChangeListFunction KeyChangeList() {
    static const KeyChangeListFunction best = KeyChangeListFor(RunnableTargets().front());
    return best;
}

ChangedPixelListFunction ChangedPixelList() {
    static const ChangedPixelListFunction best = ChangedPixelListFor(RunnableTargets().front());
    return best;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
