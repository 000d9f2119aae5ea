// Where the bytes of a BMP come from: a file read on demand or bytes already in
// memory. The reader asks for the headers first and for the pixel data last:
// all of it at once, or a piece at a time in any order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace framerun {

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // The first bytes of the input: count of them, or all there are when the
    // input is shorter. The view stays valid until the next call.
    virtual std::span<const std::uint8_t> Head(std::uint64_t count) = 0;

    // Copies the bytes from offset into into, as many as the input holds
    // there; returns how many. How the pixel data is read, a piece at a
    // time in any order, after the headers.
    virtual std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) = 0;

    // The bytes from offset, count of them or all there are up to the end of
    // the input, when the source holds them in memory already: a view valid
    // until the next call, or nothing when they would have to be read.
    virtual std::optional<std::span<const std::uint8_t>> Held(std::uint64_t offset,
                                                              std::size_t count) = 0;

    // Says that the bytes from begin to end will be read soon, in any order.
    virtual void WillRead(std::uint64_t /*begin*/, std::uint64_t /*end*/) {}

    // The input's size when it is known before it is read through.
    virtual std::optional<std::uint64_t> Size() const { return std::nullopt; }

    // Whether ReadAt may be called from several threads at once, each into
    // a buffer of its own (reads at offsets, touching nothing else).
    virtual bool ReadsConcurrently() const { return false; }
};

// Bytes already in memory.
class SpanSource final : public ByteSource {
  public:
    explicit SpanSource(std::span<const std::uint8_t> bytes) noexcept : bytes_(bytes) {}

    std::span<const std::uint8_t> Head(std::uint64_t count) override {
        return bytes_.first(Clamp(count));
    }

    std::optional<std::span<const std::uint8_t>> Held(std::uint64_t offset,
                                                      std::size_t count) override {
        const auto range = bytes_.subspan(Clamp(offset));
        return range.first(std::min(range.size(), count));
    }

    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) override {
        const auto range = bytes_.subspan(Clamp(offset));
        const std::size_t count = std::min(range.size(), into.size());
        std::copy_n(range.begin(), count, into.begin());
        return count;
    }

    std::optional<std::uint64_t> Size() const override { return bytes_.size(); }

  private:
    std::size_t Clamp(std::uint64_t offset) const noexcept {
        return offset < bytes_.size() ? static_cast<std::size_t>(offset) : bytes_.size();
    }

    std::span<const std::uint8_t> bytes_;
};

}  // namespace framerun
