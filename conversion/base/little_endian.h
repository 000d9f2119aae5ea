// Little-endian stores, low byte first: the byte order of every number in a
// BMP file and in a frame-run file. ByteCursor reads them back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace framerun {

// The low 16 bits of value into out[0] and out[1].
constexpr void StoreLe16(std::uint8_t* out, std::uint32_t value) noexcept {
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

// value into out[0] to out[3]. Compilers make this one store.
constexpr void StoreLe32(std::uint8_t* out, std::uint32_t value) noexcept {
    StoreLe16(out, value);
    StoreLe16(out + 2, value >> 16);
}

// The same bytes, appended to out.
inline void AppendLe16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 2> bytes{};
    StoreLe16(bytes.data(), value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

inline void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    StoreLe32(bytes.data(), value);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace framerun
