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
    const bool avx3Dl =
        avx3 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("vaes") &&
        __builtin_cpu_supports("avxvnni") && __builtin_cpu_supports("avx512bitalg") &&
        __builtin_cpu_supports("avx512vpopcntdq");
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
