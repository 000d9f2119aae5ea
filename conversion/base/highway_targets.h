// Included by a file of vector code before Highway's headers. Highway
// compiles it for each instruction set better than the one the program is
// compiled for (and for that one, the portable code): AVX3_DL asked for, and
// SSSE3 left out, as base/vector_targets.h has no use for it.
#pragma once

#define HWY_WANT_AVX3_DL
#define HWY_DISABLED_TARGETS HWY_SSSE3
