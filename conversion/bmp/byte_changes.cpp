// Compiled once for each instruction set below; the best one the machine runs
// is chosen at the first call. The choice is made here from the processor's
// feature bits rather than by Highway's own dispatch: that lives in its shared
// library, whose start-up work costs every run of the program milliseconds,
// more than a conversion of a few frames takes. Only Highway's headers are
// used.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <array>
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
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3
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

template <std::size_t kBytes>
std::size_t ChangedPixelsOf(const std::uint8_t* row, std::size_t rowBytes, std::uint64_t* words) {
    constexpr std::size_t kBlock = ChangedPixelBlock(kBytes);
    constexpr std::uint64_t kBlockBits =
        kBlock == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << kBlock) - 1;
    constexpr std::uint64_t kPixelStarts = [] {
        std::uint64_t starts = 0;
        for (std::size_t i = 0; i < kBlock; i += kBytes) {
            starts |= std::uint64_t{1} << i;
        }
        return starts;
    }();
    std::size_t blocks = 0;
    // 64 bytes are read from each block's start: the last block ends 64
    // bytes before the row does at the latest.
    for (std::size_t at = kBytes; at <= rowBytes && rowBytes - at >= 64; at += kBlock) {
        // Each pixel's bytes folded onto its first: from the bytes as found,
        // so that no bit reaches into the pixel before.
        const std::uint64_t bytes = ChangedBytes64(row + at, kBytes) & kBlockBits;
        std::uint64_t bits = bytes;
        for (std::size_t k = 1; k < kBytes; ++k) {
            bits |= bytes >> k;
        }
        words[blocks++] = OnePerPixel<kBytes>(bits & kPixelStarts, kPixelStarts);
    }
    return blocks;
}

std::size_t ChangedPixels(const std::uint8_t* row, std::size_t rowBytes, std::size_t pixelBytes,
                          std::uint64_t* words) {
    switch (pixelBytes) {
        case 1:
            return ChangedPixelsOf<1>(row, rowBytes, words);
        case 2:
            return ChangedPixelsOf<2>(row, rowBytes, words);
        case 3:
            return ChangedPixelsOf<3>(row, rowBytes, words);
        default:
            return ChangedPixelsOf<4>(row, rowBytes, words);
    }
}

}  // namespace framerun::bmp::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace framerun::bmp {
namespace {

struct Target {
    std::string_view name;
    bool (*runs)();
    ChangedBytesFunction function;
    ChangedPixelsFunction pixels;
};

#if HWY_ARCH_X86
// What Highway's x86 targets are compiled for, each with the one before.
bool RunsSse4() {
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
           __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
           __builtin_cpu_supports("aes");
}
bool RunsAvx2() {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    return RunsSse4() && f16c && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("fma");
}
bool RunsAvx3() {
    return RunsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
}
#endif
bool RunsAnywhere() {
    return true;
}

// Best first; the last runs on any machine the program runs on.
const std::vector<Target>& Targets() {
    static const std::vector<Target> targets = [] {
        const std::vector<Target> all = {
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3) && HWY_STATIC_TARGET != HWY_AVX3
            {"AVX3", &RunsAvx3, &N_AVX3::ChangedBytes64, &N_AVX3::ChangedPixels},
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
            {"AVX2", &RunsAvx2, &N_AVX2::ChangedBytes64, &N_AVX2::ChangedPixels},
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
            {"SSE4", &RunsSse4, &N_SSE4::ChangedBytes64, &N_SSE4::ChangedPixels},
#endif
            {hwy::TargetName(HWY_STATIC_TARGET), &RunsAnywhere,
             &HWY_STATIC_DISPATCH(ChangedBytes64), &HWY_STATIC_DISPATCH(ChangedPixels)},
        };
        std::vector<Target> usable;
        for (const Target& target : all) {
            if (target.runs()) {
                usable.push_back(target);
            }
        }
        return usable;
    }();
    return targets;
}

const Target* TargetNamed(std::string_view name) {
    for (const Target& target : Targets()) {
        if (target.name == name) {
            return &target;
        }
    }
    return nullptr;
}

}  // namespace

ChangedBytesFunction ChangedBytes() {
    return Targets().front().function;
}

ChangedPixelsFunction ChangedPixels() {
    return Targets().front().pixels;
}

std::vector<std::string_view> ChangedBytesTargets() {
    std::vector<std::string_view> names;
    for (const Target& target : Targets()) {
        names.push_back(target.name);
    }
    return names;
}

ChangedBytesFunction ChangedBytesFor(std::string_view target) {
    const Target* named = TargetNamed(target);
    return named != nullptr ? named->function : nullptr;
}

ChangedPixelsFunction ChangedPixelsFor(std::string_view target) {
    const Target* named = TargetNamed(target);
    return named != nullptr ? named->pixels : nullptr;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
