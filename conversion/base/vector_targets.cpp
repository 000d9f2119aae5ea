#include "framerun/vector_targets.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace framerun {
namespace {

// The feature sets Highway's targets of the same names are compiled for,
// each with the one before. Read from the processor's feature bits: Highway's
// own detection lives in its shared library, whose start-up work costs every
// run of the program milliseconds. Each CPUID instruction can cost a virtual
// machine's exit to its host (some microseconds), so each leaf is read once.
struct Features {
    bool sse4 = false;
    bool avx2 = false;
    bool avx3 = false;
    bool avx3Dl = false;
};

Features ReadFeatures() {
    Features f;
#if defined(__x86_64__) || defined(__i386__)
    f.sse4 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
             __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
             __builtin_cpu_supports("aes");
    // The highest leaf, as the register holds it (clang's cpuid.h returns it
    // as an int, GCC's as unsigned).
    const auto maxLeaf = static_cast<unsigned>(__get_cpuid_max(0, nullptr));
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    bool f16c = false;
    if (maxLeaf >= 1) {
        __cpuid(1, eax, ebx, ecx, edx);
        f16c = (ecx & bit_F16C) != 0;
    }
    f.avx2 = f.sse4 && f16c && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("fma");
    f.avx3 = f.avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    // The later AVX-512 extensions from the feature bits themselves: not
    // every compiler's __builtin_cpu_supports knows their names. Only asked
    // where AVX-512 is there at all.
    unsigned leaf7Ecx = 0;
    unsigned leaf7Sub1Eax = 0;
    if (f.avx3 && maxLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        leaf7Ecx = ecx;
        __cpuid_count(7, 1, eax, ebx, ecx, edx);
        leaf7Sub1Eax = eax;
    }
    const auto has = [](unsigned bits, unsigned bit) { return (bits & (1u << bit)) != 0; };
    f.avx3Dl = f.avx3 && has(leaf7Ecx, 1) /* VBMI */ && has(leaf7Ecx, 6) /* VBMI2 */ &&
               has(leaf7Ecx, 9) /* VAES */ && has(leaf7Ecx, 10) /* VPCLMULQDQ */ &&
               has(leaf7Ecx, 11) /* VNNI */ && has(leaf7Ecx, 12) /* BITALG */ &&
               has(leaf7Ecx, 14) /* VPOPCNTDQ */ && has(leaf7Sub1Eax, 4) /* AVX-VNNI */;
#endif
    return f;
}

bool Runs(VectorTarget target, const Features& f) {
    switch (target) {
        case VectorTarget::Avx3Dl:
            return f.avx3Dl;
        case VectorTarget::Avx3:
            return f.avx3;
        case VectorTarget::Avx2:
            return f.avx2;
        case VectorTarget::Sse4:
            return f.sse4;
        case VectorTarget::Portable:
            return true;
    }
    return false;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::array<VectorTarget, 5> kAllTargets = {VectorTarget::Avx3Dl, VectorTarget::Avx3,
                                                     VectorTarget::Avx2, VectorTarget::Sse4,
                                                     VectorTarget::Portable};

// The machine's features, the cap and the targets within it, read together
// once.
struct Targets {
    Features features;
    std::optional<VectorTarget> cap;
    std::string problem;
    std::vector<VectorTarget> runnable;
};

Targets ReadTargets() {
    Targets t;
    t.features = ReadFeatures();
    const char* value = std::getenv(kVectorTargetVariable);
    if (value != nullptr && *value != 0) {
        t.cap = VectorTargetNamed(value);
        if (!t.cap) {
            std::string names;
            for (const VectorTarget target : kAllTargets) {
                names += names.empty() ? "" : ", ";
                for (const char c : NameOf(target)) {
                    names += Lower(c);
                }
            }
            t.problem = std::string(kVectorTargetVariable) + " is '" + value +
                        "', which names no vector target (" + names + ")";
        }
    }
    // The enumerators go from the best target to the least.
    for (const VectorTarget target : kAllTargets) {
        if (Runs(target, t.features) && (!t.cap || target >= *t.cap)) {
            t.runnable.push_back(target);
        }
    }
    return t;
}

const Targets& TargetsInUse() {
    static const Targets targets = ReadTargets();
    return targets;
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

std::optional<VectorTarget> VectorTargetNamed(std::string_view name) {
    for (const VectorTarget target : kAllTargets) {
        const std::string_view known = NameOf(target);
        if (name.size() == known.size() &&
            std::equal(name.begin(), name.end(), known.begin(),
                       [](char a, char b) { return Lower(a) == Lower(b); })) {
            return target;
        }
    }
    return std::nullopt;
}

const std::vector<VectorTarget>& RunnableTargets() {
    return TargetsInUse().runnable;
}

std::string CapVectorTargets() {
    return TargetsInUse().problem;
}

std::optional<VectorTarget> CappedTarget() {
    return TargetsInUse().cap;
}

bool MachineRuns(VectorTarget target) {
    return Runs(target, TargetsInUse().features);
}

}  // namespace framerun
