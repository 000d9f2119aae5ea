// A bounds-checked little-endian reader over untrusted bytes: every read gives
// a whole value or fails without moving, and nothing is ever read past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace framerun {

class ByteCursor {
  public:
    ByteCursor() = default;
    explicit ByteCursor(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::size_t size() const noexcept { return bytes_.size(); }
    std::size_t position() const noexcept { return pos_; }
    std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

    // Moves to an absolute position; fails (and stays) past the end.
    bool seek(std::size_t position) noexcept {
        if (position > bytes_.size()) {
            return false;
        }
        pos_ = position;
        return true;
    }

    // Moves forward; fails (and stays) when fewer than count bytes remain.
    bool skip(std::size_t count) noexcept {
        if (count > remaining()) {
            return false;
        }
        pos_ += count;
        return true;
    }

    std::optional<std::uint8_t> read_u8() noexcept {
        if (remaining() < 1) {
            return std::nullopt;
        }
        return bytes_[pos_++];
    }

    std::optional<std::uint16_t> read_u16() noexcept {
        if (remaining() < 2) {
            return std::nullopt;
        }
        const auto value = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return value;
    }

    // Three bytes, as stored by 24-bit pixels.
    std::optional<std::uint32_t> read_u24() noexcept {
        if (remaining() < 3) {
            return std::nullopt;
        }
        const std::uint32_t value = std::uint32_t{bytes_[pos_]} |
                                    (std::uint32_t{bytes_[pos_ + 1]} << 8) |
                                    (std::uint32_t{bytes_[pos_ + 2]} << 16);
        pos_ += 3;
        return value;
    }

    std::optional<std::uint32_t> read_u32() noexcept {
        if (remaining() < 4) {
            return std::nullopt;
        }
        const std::uint32_t value =
            std::uint32_t{bytes_[pos_]} | (std::uint32_t{bytes_[pos_ + 1]} << 8) |
            (std::uint32_t{bytes_[pos_ + 2]} << 16) | (std::uint32_t{bytes_[pos_ + 3]} << 24);
        pos_ += 4;
        return value;
    }

    std::optional<std::int32_t> read_i32() noexcept {
        const auto value = read_u32();
        if (!value) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(*value);
    }

    // The next count bytes as a view; fails (and stays) when fewer remain.
    std::optional<std::span<const std::uint8_t>> read_bytes(std::size_t count) noexcept {
        if (count > remaining()) {
            return std::nullopt;
        }
        const auto view = bytes_.subspan(pos_, count);
        pos_ += count;
        return view;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

}  // namespace framerun
