// Whether a file is a clip FFmpeg's libraries recognise by its content (not
// by the file's name), so that `framerun play` can take a clip or a
// frame-run file alike.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace framerun::clip {

// The bytes a probe looks at, at most.
inline constexpr std::size_t kProbeBytes = 64 * 1024;

// True when head (a file's first bytes, up to kProbeBytes) is a container or
// picture format that the libraries recognise with more confidence than a
// file name's extension gives. A frame-run file's bytes have no signature of
// their own, and are not recognised.
bool LooksLikeClip(std::span<const std::uint8_t> head);

// Whether path names a clip rather than a frame-run file: a regular file
// whose first bytes LooksLikeClip recognises, or, where no file has that
// name, an image sequence pattern such as "frames/%04d.png". A pipe, FIFO or
// device is never opened here (it is read as a frame-run file, once), and a
// file that cannot be opened is not a clip (the frame-run reader says why
// it cannot be read).
bool NamesClip(const std::string& path);

}  // namespace framerun::clip
