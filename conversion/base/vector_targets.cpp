#include "conversion/base/vector_targets.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace framerun {
namespace {

// The feature sets Highway's targets of the same names are compiled for,
// each with the one before. Read from the processor's feature bits: Highway's
// own detection lives in its shared library, whose start-up work costs every
// run of the program milliseconds.
bool Runs(VectorTarget target) {
#if defined(__x86_64__) || defined(__i386__)
    const bool sse4 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
                      __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
                      __builtin_cpu_supports("aes");
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    const bool f16c = __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_F16C) != 0;
    const bool avx2 = sse4 && f16c && __builtin_cpu_supports("avx") &&
                      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw");
    // The later AVX-512 extensions from the feature bits themselves: not
    // every compiler's __builtin_cpu_supports knows their names.
    unsigned leaf7Ecx = 0;
    unsigned leaf7Sub1Eax = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        leaf7Ecx = ecx;
    }
    if (__get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0) {
        leaf7Sub1Eax = eax;
    }
    const auto has = [](unsigned bits, unsigned bit) { return (bits & (1u << bit)) != 0; };
    const bool avx3Dl = avx3 && has(leaf7Ecx, 1) /* VBMI */ && has(leaf7Ecx, 6) /* VBMI2 */ &&
                        has(leaf7Ecx, 9) /* VAES */ && has(leaf7Ecx, 10) /* VPCLMULQDQ */ &&
                        has(leaf7Ecx, 11) /* VNNI */ && has(leaf7Ecx, 12) /* BITALG */ &&
                        has(leaf7Ecx, 14) /* VPOPCNTDQ */ && has(leaf7Sub1Eax, 4) /* AVX-VNNI */;
    switch (target) {
        case VectorTarget::Avx3Dl:
            return avx3Dl;
        case VectorTarget::Avx3:
            return avx3;
        case VectorTarget::Avx2:
            return avx2;
        case VectorTarget::Sse4:
            return sse4;
        case VectorTarget::Portable:
            return true;
    }
    return false;
#else
    return target == VectorTarget::Portable;
#endif
}

}  // namespace

std::string_view NameOf(VectorTarget target) {
    switch (target) {
        case VectorTarget::Avx3Dl:
            return "AVX3_DL";
        case VectorTarget::Avx3:
            return "AVX3";
        case VectorTarget::Avx2:
            return "AVX2";
        case VectorTarget::Sse4:
            return "SSE4";
        case VectorTarget::Portable:
            return "portable";
    }
    return "?";
}

const std::vector<VectorTarget>& RunnableTargets() {
    static const std::vector<VectorTarget> targets = [] {
        std::vector<VectorTarget> runnable;
        for (const VectorTarget target :
             {VectorTarget::Avx3Dl, VectorTarget::Avx3, VectorTarget::Avx2, VectorTarget::Sse4,
              VectorTarget::Portable}) {
            if (Runs(target)) {
                runnable.push_back(target);
            }
        }
        return runnable;
    }();
    return targets;
}

}  // namespace framerun
