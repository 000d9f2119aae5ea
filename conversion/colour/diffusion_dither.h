// Error diffusion towards 16 palette colours, for `--dither diffusion`,
// whole pictures or a band of rows at a time, and from frame to frame of a
// clip. The error is carried in linear light (sRGB decoded through a table),
// each pixel takes the colour nearest to its own with the error that reaches
// it, by their distance in OKLab together with that in linear light (looked
// up for the middle of a small cell of such colours, worked out when first
// needed), rows are taken top to bottom and each left to right, and what
// reaches a pixel is held within a little of the colours the palette can
// make, so that it cannot run away. The rows of a large picture may be
// shared among a group of threads, each row a little behind the one above
// it: every pixel gets the same errors, in the same order, whoever takes it.
//
// A frame of the size of the one reduced before it continues its sequence: a
// pixel whose colour is still within a few steps of the colour its index was
// chosen for (its anchor) keeps that index while it stays near, or nearly as
// near as the nearest, in linear light, and the error of keeping it goes on
// as any other; elsewhere the nearest is taken and becomes the pixel's new
// anchor. Still areas of a clip then stay still where something moves
// beside them, and a slow fade, measured against the anchor rather than the
// frame before, still moves the pattern on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "conversion/base/layers.h"
#include "conversion/colour/pixel_memory.h"
#include "framerun/palette.h"

namespace framerun {
class WorkerGroup;
}  // namespace framerun

namespace framerun::colour {

// Four floats, or four 32-bit integers, in one vector register: a colour's
// three channels (and a spare) are worked on together.
using Floats = float __attribute__((vector_size(16)));
using Ints = std::int32_t __attribute__((vector_size(16)));

class DiffusionDither {
  public:
    // Dithers towards the 16 colours of palette, worked out here once.
    explicit DiffusionDither(const std::array<Colour, 16>& palette);

    // Starts a width x height picture, which continues the sequence of the
    // one before when that was of the same size and reduced to its end;
    // workers, when there are any, share its rows.
    void Begin(std::uint32_t width, std::uint32_t height, WorkerGroup* workers = nullptr);
    // Reduces the picture's next rows (rgb and indexes of those rows only);
    // the caller has checked the sizes, and that the rows are within the
    // picture.
    void ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                    std::span<std::uint8_t> indexes);

  private:
    // Where a colour lies for choosing among the palette's: its OKLab
    // coordinates, then its linear light, weighted (colour/diffusion_dither.cpp).
    using Point = std::array<float, 6>;
    // The index of a colour that is one of the palette's own, or -1.
    [[gnu::always_inline]] inline int OwnIndexOf(const std::uint8_t* rgb) const;
    static Point PointOf(const std::array<float, 3>& linear);
    // The palette index nearest to point.
    std::uint8_t Nearest(const Point& point) const;
    // The nearest palette index to the middle of value's cell (linear
    // light, its three channels first; past -kOvershoot or 1 + kOvershoot,
    // the cell at that end), worked out on first use.
    [[gnu::always_inline]] inline std::uint8_t NearestOfCell(Floats value);
    // The index that the pixel at at (its place in the picture) of colour
    // takes, whose colour with the error reaching it is value (linear
    // light) and nearest that of its cell, with its anchor and kept index
    // updated.
    [[gnu::always_inline]] inline std::uint8_t Choose(const std::uint8_t* colour, std::size_t at,
                                                      Floats value, std::uint8_t nearest);
    // Row k of the band, which waits for the row above it when shared (the
    // one above is not in hand on this thread).
    void ReduceRow(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> indexes,
                   std::uint32_t k, bool shared);

    std::array<Colour, 16> colours_;
    // The values that some palette colour has in some channel.
    std::array<bool, 256> channels_{};
    std::array<float, 256> linear_{};  // sRGB byte to linear light
    std::array<Floats, 16> paletteLinear_{};
    // The palette's points, a coordinate at a time, and their squared
    // lengths.
    std::array<std::array<float, 16>, 6> points_{};
    std::array<float, 16> lengths_{};
    // The nearest index of each cell of colours (diffusion_dither.cpp), or
    // 0xFF until it is first needed; the cell step of a channel's linear
    // light, in rows of even steps (with margins past both ends); the
    // middle of each step.
    std::vector<std::uint8_t> cells_;
    std::vector<std::uint8_t> steps_;
    static constexpr std::size_t kCellSteps = 64;
    std::array<float, kCellSteps> middles_{};

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;           // the picture row the next band starts at
    WorkerGroup* workers_ = nullptr;  // sharing the picture's rows, or none
    // Each pixel's kept index and anchor, from the frame before.
    PixelMemory memory_;
    // Errors in linear light passed on to the rows below, per pixel with a
    // pixel of room on each side: those reaching picture row r are
    // errors_[r % errors_.size()], one more row of them than rows may be
    // at work at once. With them, how far each of those rows is (the pixels
    // of the picture before the next it takes), for the row below.
    std::vector<std::vector<Floats>> errors_;
    // (Each on a cache line of its own, so that a row telling how far it is
    // does not disturb the others'.)
    struct alignas(64) Progress {
        std::atomic<std::uint64_t> pixels{0};
    };
    std::unique_ptr<Progress[]> progress_;
};

}  // namespace framerun::colour
