// Compiled once for each instruction set below; the best one the machine runs
// is chosen at the first call. The choice is made here from the processor's
// feature bits rather than by Highway's own dispatch: that lives in its shared
// library, whose start-up work costs every run of the program milliseconds,
// more than a conversion of a few frames takes. Only Highway's headers are
// used.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define HWY_TARGETS (HWY_AVX3 | HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include <array>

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
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < (lanes + 7) / 8; ++k) {
            word |= std::uint64_t{bits[k]} << (8 * k);
        }
        if (lanes < 64) {
            word &= (std::uint64_t{1} << lanes) - 1;
        }
        changed |= word << i;
    }
    return changed;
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
            {"AVX3", &RunsAvx3, &N_AVX3::ChangedBytes64},
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
            {"AVX2", &RunsAvx2, &N_AVX2::ChangedBytes64},
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
            {"SSE4", &RunsSse4, &N_SSE4::ChangedBytes64},
#endif
            {hwy::TargetName(HWY_STATIC_TARGET), &RunsAnywhere,
             &HWY_STATIC_DISPATCH(ChangedBytes64)},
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

}  // namespace

ChangedBytesFunction ChangedBytes() {
    return Targets().front().function;
}

std::vector<std::string_view> ChangedBytesTargets() {
    std::vector<std::string_view> names;
    for (const Target& target : Targets()) {
        names.push_back(target.name);
    }
    return names;
}

ChangedBytesFunction ChangedBytesFor(std::string_view target) {
    for (const Target& candidate : Targets()) {
        if (candidate.name == target) {
            return candidate.function;
        }
    }
    return nullptr;
}

}  // namespace framerun::bmp
#endif  // HWY_ONCE
