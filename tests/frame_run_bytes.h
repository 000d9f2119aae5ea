// Frame-run file bytes written out by hand, for the tests' expectations.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace framerun::testing {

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

}  // namespace framerun::testing
