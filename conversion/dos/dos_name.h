// The 8.3 name DOS gives the frame-run file in the folder, made from the
// file's own base name: upper case, the characters DOS names may not hold
// dropped, the part before the last dot cut to 8 characters and the
// extension to 3 (.FRN when there is none), CLIP for an empty name, and a
// number (~1, ~2, ...) in place of the end of a name that DOS keeps for a
// device or that the folder's own files have. It depends on the name alone,
// not on what the folder holds, so a second run gives the same name.
#pragma once

#include <string>
#include <string_view>

#include "conversion/base/layers.h"

namespace framerun::dos {

// "clip.frn" -> "CLIP.FRN", "my clip (2).frn" -> "MYCLIP(2.FRN",
// "con.frn" -> "CON~1.FRN". baseName is a file name without its folder.
std::string DosName(std::string_view baseName);

}  // namespace framerun::dos
