// Frame-run file bytes written out by hand, for the tests' expectations, and
// the sample files several tests share.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "framerun/frame_run_reader.h"

namespace framerun::testkit {

// A frame record: counter width, then (colour byte, length) per run, the
// length in `width` little-endian bytes.
inline std::vector<std::uint8_t> Record(
    std::uint8_t width, std::initializer_list<std::pair<std::uint8_t, std::uint32_t>> runs) {
    std::vector<std::uint8_t> out{width};
    for (const auto& [colour, length] : runs) {
        out.push_back(colour);
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    }
    return out;
}

// The same for runs made in code.
inline std::vector<std::uint8_t> RecordOfRuns(std::uint8_t width,
                                              const std::vector<frame_run::ColourRun>& runs) {
    std::vector<std::uint8_t> out{width};
    for (const frame_run::ColourRun& run : runs) {
        out.push_back(run.colour);
        for (int i = 0; i < width; ++i) {
            out.push_back(static_cast<std::uint8_t>(run.length >> (8 * i)));
        }
    }
    return out;
}

// A whole file: the 4-byte header, then the records.
inline std::vector<std::uint8_t> File(
    std::uint16_t width, std::uint16_t height,
    std::initializer_list<std::vector<std::uint8_t>> records = {}) {
    std::vector<std::uint8_t> out{
        static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
        static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8)};
    for (const auto& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// A file of one frame with this record.
inline std::vector<std::uint8_t> OneFrameFile(std::uint16_t width, std::uint16_t height,
                                              const std::vector<std::uint8_t>& record) {
    std::vector<std::uint8_t> file = File(width, height);
    file.insert(file.end(), record.begin(), record.end());
    return file;
}

// Frame 1: 2 runs, counter width 1; frame 2: 1 run, width 2; frame 3:
// colour byte 0x20 in 3 runs. 3 frames of 4 x 2 at 4 bits: 12 bytes,
// against 4 + 5 + 4 + 7 = 20.
inline std::vector<std::uint8_t> SampleFile() {
    return File(4, 2,
                {Record(1, {{1, 5}, {2, 3}}), Record(2, {{3, 8}}),
                 Record(1, {{0x20, 1}, {4, 6}, {0x20, 1}})});
}

// Frame 2 of the sample with a run one pixel too long.
inline std::vector<std::uint8_t> BrokenSampleFile() {
    return File(4, 2,
                {Record(1, {{1, 5}, {2, 3}}), Record(2, {{3, 9}}),
                 Record(1, {{0x20, 1}, {4, 6}, {0x20, 1}})});
}

// 2048 x 2048 frames of one run each: 2 MiB at 4 bits, two blocks.
inline std::vector<std::uint8_t> LargeFramesFile(int frames) {
    std::vector<std::uint8_t> file = File(2048, 2048);
    for (int t = 0; t < frames; ++t) {
        const std::vector<std::uint8_t> record =
            Record(4, {{static_cast<std::uint8_t>(t % 16), 2048u * 2048u}});
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

}  // namespace framerun::testkit
