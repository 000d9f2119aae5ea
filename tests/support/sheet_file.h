// The frames the contact sheet's tests draw: small frames whose cells are
// told apart by their colour, with black edges that show the scale.
#pragma once

#include <cstdint>
#include <vector>

#include "support/frame_run_bytes.h"

namespace framerun::testkit {

inline constexpr std::uint16_t kSheetFrameWidth = 12;
inline constexpr std::uint16_t kSheetFrameHeight = 8;

// The colour byte of frame i (from 0) below its top row: never 0, and above
// 15 for most frames.
inline std::uint8_t BodyColour(std::uint64_t i) {
    return static_cast<std::uint8_t>((i * 37 + 5) % 255 + 1);
}

// frames frames of kSheetFrameWidth x kSheetFrameHeight: the top row and the
// left column black (0), the rest BodyColour(i).
inline std::vector<std::uint8_t> SheetFile(std::uint64_t frames) {
    std::vector<std::uint8_t> file = File(kSheetFrameWidth, kSheetFrameHeight);
    for (std::uint64_t i = 0; i < frames; ++i) {
        std::vector<frame_run::ColourRun> runs{{0, kSheetFrameWidth + 1}};
        for (int y = 1; y < kSheetFrameHeight; ++y) {
            runs.push_back({BodyColour(i), kSheetFrameWidth - 1});
            if (y + 1 < kSheetFrameHeight) {
                runs.push_back({0, 1});
            }
        }
        const std::vector<std::uint8_t> record = RecordOfRuns(1, runs);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

}  // namespace framerun::testkit
