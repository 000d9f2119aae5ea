// FRPLAY.COM, the player for a DOS PC (dos/frplay.asm), as the bytes the
// build assembled: dos/embed_program.cmake writes its definition from the
// program built, so the folder `framerun dos` writes carries the same player
// the package installs.
#pragma once

#include <cstdint>
#include <span>

#include "conversion/base/layers.h"

namespace framerun::dos {

std::span<const std::uint8_t> PlayerProgram();

}  // namespace framerun::dos
