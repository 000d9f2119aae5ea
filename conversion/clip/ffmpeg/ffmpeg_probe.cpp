/*
 * Judges by content alone whether the bytes are a clip: at most kProbeBytes of them are copied
 * into a zero-padded buffer and scored by FFmpeg's demuxers.
 */
#include "conversion/clip/ffmpeg/ffmpeg_clip.h"
#include "framerun/clip_probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <vector>

namespace framerun::clip {

bool ProbeLooksLikeClip(std::span<const std::uint8_t> head) {
    const std::size_t size = std::min(head.size(), kProbeBytes);
    if (size == 0) {
        return false;
    }
    // The library reads up to AVPROBE_PADDING_SIZE bytes past the end, which
    // must be zero.
    std::vector<std::uint8_t> padded(size + AVPROBE_PADDING_SIZE, 0);
    std::copy_n(head.begin(), size, padded.begin());
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = static_cast<int>(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // A score equal to AVPROBE_SCORE_EXTENSION (50) is what a matching file extension alone would
    // earn, so 50 is refused and 51 accepted.
    return format != nullptr && score > AVPROBE_SCORE_EXTENSION;
}

}  // namespace framerun::clip
