// Reducing pictures to the 16 colours of a palette (framerun/palette.h: the
// format's own by default), whole or a band of rows at a time, with or
// without dithering. none uses the one rule of NearestPaletteIndex (least
// squared distance, ties to the lower index); no way changes a pixel whose
// colour is one of the palette's own, which keeps it:
//
// - none: each pixel's own colour, as `convert` reduces frames;
// - ordered: pattern dithering in linear light. Each colour has a plan of
//   up to four palette colours with weights out of 64 whose mix, in linear
//   light, comes near it (one colour where it lies within a just-noticeable
//   difference of one, two where two come near enough), in order of
//   luminance, and the 8 x 8 Bayer matrix's threshold at a pixel's place
//   picks one of them; where colours vary from pixel to pixel, a pixel goes
//   on with the index to its left in its row where that is one of its
//   plan's, while the row's light stays within a little of its plans' (longer
//   runs). A flat colour between two palette colours becomes a fixed pattern
//   of both and hues are kept (pink 255,128,255: fuchsia and white). From
//   frame to frame of a clip, a pixel whose colour stays within a few steps
//   of the colour its index was chosen for keeps that index: still areas
//   stay still;
// - diffusion: each pixel's error (what the colour chosen misses) is passed
//   on in linear light to the pixels not yet reduced (7/16 ahead, 3/16, 5/16
//   and 1/16 on the next row), rows taken top to bottom and each left to
//   right (a large picture's rows shared among the threads allowed, each a
//   little behind the one above), each pixel taking the colour nearest to
//   its own with the error that reaches it, in OKLab and linear light
//   together. From frame to frame of a clip (pictures of one size reduced
//   in turn by one reducer), a pixel whose colour stays within a few steps
//   of the colour its index was chosen for keeps that index while it is
//   near enough: still areas stay still.
//
// Part of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "framerun/palette.h"

namespace framerun {
class WorkerGroup;
}  // namespace framerun

namespace framerun::colour {

class OrderedDither;

enum class Dither : std::uint8_t { None, Ordered, Diffusion };

// A way of dithering, by the name a user gives it, with what it does in a
// few words (the front ends show them).
struct DitherMode {
    Dither dither;
    std::string_view name;
    std::string_view description;
};

// Every way of dithering, None first.
inline constexpr std::array<DitherMode, 3> kDitherModes = {{
    {Dither::None, "none", "the nearest colour"},
    {Dither::Ordered, "ordered",
     "patterns of a few colours by a Bayer matrix: still areas stay still"},
    {Dither::Diffusion, "diffusion", "error diffusion in linear light: still areas stay still"},
}};

// By the names of kDitherModes: "none", "ordered", "diffusion".
std::optional<Dither> DitherNamed(std::string_view name);
std::string_view NameOf(Dither dither);

// The threshold of the 8 x 8 Bayer matrix at (x, y): 0 to 63, each once in
// every 8 x 8 block.
std::uint8_t BayerThreshold(std::uint64_t x, std::uint64_t y);

class DiffusionDither;

// Reduces pictures, one after another: with dithering, the frames of a clip
// in their order, each continuing from the one before it when it is of the
// same size and that one was reduced to its end (any other starts afresh).
class PictureReducer {
  public:
    // Reduces to the colours of palette, the index of each its place there.
    // Up to threads threads (the caller's among them) may work on the rows
    // of a large picture at once; the indexes do not depend on how many.
    explicit PictureReducer(Dither dither, Palette palette = Palette::Format, unsigned threads = 1);
    ~PictureReducer();
    PictureReducer(PictureReducer&&) noexcept;
    PictureReducer& operator=(PictureReducer&&) noexcept;

    // Reduces a width x height picture of red, green, blue bytes, rows top to
    // bottom without padding, to one palette index per pixel.
    void Reduce(std::span<const std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
                std::span<std::uint8_t> indexes);

    // The same for a picture taken a band of rows at a time, top to bottom:
    // Begin starts a width x height picture, and each ReduceRows reduces its
    // next rows (rgb and indexes of those rows, as Reduce takes them),
    // carrying from band to band what the rows before pass on. Bands of any
    // heights give, together, exactly what Reduce gives for the picture.
    // Rows past the picture's height are refused (std::invalid_argument).
    void Begin(std::uint32_t width, std::uint32_t height);
    void ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                    std::span<std::uint8_t> indexes);

    // The threads that share the rows of a picture of pixels pixels (made
    // when first needed; part k of a job is always the same thread), or
    // none where it is too small to be worth it or only one is allowed: for
    // a caller's own work on the same rows, which then stays with the
    // processors that reduce them.
    WorkerGroup* SharedWorkers(std::uint64_t pixels);

  private:
    Dither dither_;
    Palette palette_;
    unsigned threads_;
    std::unique_ptr<WorkerGroup> workers_;  // made when first needed
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    // The picture row that the next band starts at.
    std::uint32_t row_ = 0;
    // Ordered dithering's plans and what each frame leaves to the next.
    std::unique_ptr<OrderedDither> ordered_;
    std::unique_ptr<DiffusionDither> diffusion_;  // with Dither::Diffusion
};

}  // namespace framerun::colour
