// Works out the colour cell table of a palette's colours: which cells reduce
// to one index throughout, and the candidates of the others. Slow (milliseconds):
// the build runs it once and compiles the result into the program.
#pragma once

#include <memory>

#include "conversion/base/layers.h"
#include "conversion/colour/reduction.h"

namespace framerun::colour {

std::unique_ptr<ColourCells> BuildColourCells(const std::array<Colour, 16>& colours);

}  // namespace framerun::colour
