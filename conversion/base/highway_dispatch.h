// Included by a file of vector code after Highway's headers, where HWY_ONCE
// holds: FRAMERUN_TARGET_FUNCTION(name, target); returns, from the function
// it is used in, the address of the code of name compiled for target, or
// nullptr where none is (another architecture). The code for the target the
// program itself is compiled for is also the Portable code.
#pragma once

#include "framerun/vector_targets.h"

#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3_DL) && HWY_STATIC_TARGET != HWY_AVX3_DL
#define FRAMERUN_AVX3_DL_CASE(name)        \
    case ::framerun::VectorTarget::Avx3Dl: \
        return &N_AVX3_DL::name;
#elif HWY_STATIC_TARGET == HWY_AVX3_DL
#define FRAMERUN_AVX3_DL_CASE(name)        \
    case ::framerun::VectorTarget::Avx3Dl: \
        return &HWY_STATIC_DISPATCH(name);
#else
#define FRAMERUN_AVX3_DL_CASE(name)
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX3) && HWY_STATIC_TARGET != HWY_AVX3
#define FRAMERUN_AVX3_CASE(name)         \
    case ::framerun::VectorTarget::Avx3: \
        return &N_AVX3::name;
#elif HWY_STATIC_TARGET == HWY_AVX3
#define FRAMERUN_AVX3_CASE(name)         \
    case ::framerun::VectorTarget::Avx3: \
        return &HWY_STATIC_DISPATCH(name);
#else
#define FRAMERUN_AVX3_CASE(name)
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_AVX2) && HWY_STATIC_TARGET != HWY_AVX2
#define FRAMERUN_AVX2_CASE(name)         \
    case ::framerun::VectorTarget::Avx2: \
        return &N_AVX2::name;
#elif HWY_STATIC_TARGET == HWY_AVX2
#define FRAMERUN_AVX2_CASE(name)         \
    case ::framerun::VectorTarget::Avx2: \
        return &HWY_STATIC_DISPATCH(name);
#else
#define FRAMERUN_AVX2_CASE(name)
#endif
#if HWY_ARCH_X86 && (HWY_TARGETS & HWY_SSE4) && HWY_STATIC_TARGET != HWY_SSE4
#define FRAMERUN_SSE4_CASE(name)         \
    case ::framerun::VectorTarget::Sse4: \
        return &N_SSE4::name;
#elif HWY_STATIC_TARGET == HWY_SSE4
#define FRAMERUN_SSE4_CASE(name)         \
    case ::framerun::VectorTarget::Sse4: \
        return &HWY_STATIC_DISPATCH(name);
#else
#define FRAMERUN_SSE4_CASE(name)
#endif

#define FRAMERUN_TARGET_FUNCTION(name, target)   \
    switch (target) {                            \
        FRAMERUN_AVX3_DL_CASE(name)              \
        FRAMERUN_AVX3_CASE(name)                 \
        FRAMERUN_AVX2_CASE(name)                 \
        FRAMERUN_SSE4_CASE(name)                 \
        case ::framerun::VectorTarget::Portable: \
            return &HWY_STATIC_DISPATCH(name);   \
        default:                                 \
            return nullptr;                      \
    }
