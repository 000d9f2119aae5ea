// The instruction sets the library has vector code for, and which of them
// this machine runs. Each piece of vector code is compiled once for each
// (base/highway_targets.h) and picks the best the machine runs; tests hold
// them all to the same results.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "conversion/base/layers.h"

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

// The targets this machine runs, best first; Portable last, always.
const std::vector<VectorTarget>& RunnableTargets();

}  // namespace framerun
