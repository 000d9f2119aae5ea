// The line under the picture that `framerun play` shows: where it is in
// the file, the rate it achieves and the keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace framerun::cli {

// The status line: frame number, total ("?" until the end is known), the
// rate achieved (none: not yet measured) and the state, cut to columns - 1
// characters so that it never wraps.
std::string StatusText(std::uint64_t frame, std::uint64_t known, bool endKnown,
                       std::optional<double> rate, bool paused, bool atEnd, int columns);

}  // namespace framerun::cli
