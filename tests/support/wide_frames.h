// Frames for tests of outputs that fill up: their records are far larger
// than a pipe holds in a few frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/bmp_writer.h"
#include "support/temp_dir.h"

namespace framerun::testkit {

// Frames whose record is far larger than a pipe holds in a few frames: every
// pixel its own run, so a record is 1 + 2 x 128 x 64 bytes.
constexpr int kWideFrames = 24;
constexpr std::size_t kWideRecord = 1 + 2 * 128 * 64;

inline void WriteWideFrames(const testkit::TempDir& dir) {
    std::vector<colour::Colour> pixels(128 * 64);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 2 == 0 ? 0x0000FF : 0xFFFFFF;
    }
    const auto frame = bmptest::Bmp24(128, 64, pixels);
    for (int i = 0; i < kWideFrames; ++i) {
        dir.Write(std::to_string(i) + ".bmp", frame);
    }
}

inline std::vector<std::uint8_t> WideOutput(long frames) {
    std::vector<std::uint8_t> bytes = {128, 0, 64, 0};
    for (long f = 0; f < frames; ++f) {
        bytes.push_back(1);
        for (int i = 0; i < 128 * 64; ++i) {
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(i % 2 == 0 ? 12 : 15), 1});
        }
    }
    return bytes;
}

// Waits (with a guard against hanging) until pred holds; false if it never does.
template <typename Pred>
bool Eventually(Pred pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace framerun::testkit
