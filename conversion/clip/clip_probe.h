// Whether a file's first bytes are a clip FFmpeg's libraries recognise by
// their content (not by the file's name), so that `framerun play` can take a
// clip or a frame-run file alike.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <cstdint>
#include <span>

#include "conversion/base/layers.h"

namespace framerun::clip {

// The bytes a probe looks at, at most.
inline constexpr std::size_t kProbeBytes = 64 * 1024;

// True when head (a file's first bytes, up to kProbeBytes) is a container or
// picture format that the libraries recognise with more confidence than a
// file name's extension gives. A frame-run file's bytes have no signature of
// their own, and are not recognised.
bool LooksLikeClip(std::span<const std::uint8_t> head);

}  // namespace framerun::clip
