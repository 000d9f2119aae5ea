// The instruction sets the library has vector code for, and which of them
// this machine runs. Each piece of vector code is compiled once for each
// (base/highway_targets.h), or once for the one it pays on, and picks the
// best the machine runs within the cap FRAMERUN_VECTOR_TARGET sets; tests
// hold them all to the same results.
//
// The machine's features are read here from its feature bits, not through
// Highway's library (whose start-up work costs every run of the program
// milliseconds): only Highway's headers are used, and so the cap is kept
// with the features, read once, not in Highway's own state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framerun {

enum class VectorTarget : std::uint8_t {
    Avx3Dl,    // AVX-512 VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ, with VAES,
               // VPCLMULQDQ, AVX-VNNI and AVX3's set
    Avx3,      // AVX-512 (F, VL, DQ, BW) with AVX2's set
    Avx2,      // AVX2, BMI1/2, FMA, F16C with SSE4's set
    Sse4,      // SSE4.1/4.2, SSSE3, CLMUL, AES
    Portable,  // what the program is compiled for: runs wherever it does
};

std::string_view NameOf(VectorTarget target);

// The target a name gives: NameOf's name in any case ("avx2", "AVX3_DL",
// "portable"); nothing for any other name.
std::optional<VectorTarget> VectorTargetNamed(std::string_view name);

// The environment variable that caps the targets the program uses: named,
// no target better than the one it names runs, and where the machine lacks
// that one, the best it has below it. Unset or empty: no cap.
inline constexpr const char* kVectorTargetVariable = "FRAMERUN_VECTOR_TARGET";

// The targets this machine runs within the cap, best first; Portable last,
// always. The first is the one every piece of vector code uses. Read once,
// the cap with them.
const std::vector<VectorTarget>& RunnableTargets();

// Applies the cap at the program's start (each program's main calls it),
// before any vector code runs: a one-line description of what is wrong
// with the variable's value (which then caps nothing), or empty.
std::string CapVectorTargets();

// The target the variable names; nothing where it is unset, empty or names
// none.
std::optional<VectorTarget> CappedTarget();

// Whether this machine runs target, whatever the cap.
bool MachineRuns(VectorTarget target);

}  // namespace framerun
