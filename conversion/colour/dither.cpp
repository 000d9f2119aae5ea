/*
 * Turns RGB pictures into palette indexes, by ordered dither, by error diffusion or by the nearest
 * colour alone. Begin sets the size and goes back to the first row; ReduceRows then takes bands
 * from the top down, checks each and hands it to the ditherer in use. The row count here moves on
 * only after a band is done, and Reduce is the two calls for a whole picture in one band.
 */
#include "framerun/dither.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "conversion/base/worker_group.h"
#include "conversion/colour/diffusion_dither.h"
#include "conversion/colour/ordered_dither.h"
#include "conversion/colour/reduction.h"
#include "framerun/palette.h"

namespace framerun::colour {
namespace {

// The recursive Bayer matrix of order 8.
constexpr std::array<std::array<std::uint8_t, 8>, 8> kBayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

}  // namespace

// The match is exact, case included; a name not in the table gives nullopt.
std::optional<Dither> DitherNamed(std::string_view name) {
    for (const DitherMode& mode : kDitherModes) {
        if (mode.name == name) {
            return mode.dither;
        }
    }
    return std::nullopt;
}

// A value that is not in the table gets the first mode's name.
std::string_view NameOf(Dither dither) {
    for (const DitherMode& mode : kDitherModes) {
        if (mode.dither == dither) {
            return mode.name;
        }
    }
    return kDitherModes[0].name;
}

// The matrix repeats every 8 pixels both ways, so thresholds run from 0 to 63: x = 9, y = 2 reads
// row 2, column 1, which is 44.
std::uint8_t BayerThreshold(std::uint64_t x, std::uint64_t y) {
    return kBayer[y % 8][x % 8];
}

// Zero threads count as one. At most one ditherer is made, and Begin tells the mode by which
// pointer is set.
PictureReducer::PictureReducer(Dither dither, Palette palette, unsigned threads)
    : dither_(dither), palette_(palette), threads_(std::max(threads, 1u)) {
    if (dither_ == Dither::Ordered) {
        ordered_ = std::make_unique<OrderedDither>(PaletteColours(palette_));
    } else if (dither_ == Dither::Diffusion) {
        diffusion_ = std::make_unique<DiffusionDither>(PaletteColours(palette_));
    }
}

// Defaulted here, where the ditherers and WorkerGroup are complete types, which std::unique_ptr
// needs to delete them.
PictureReducer::~PictureReducer() = default;
PictureReducer::PictureReducer(PictureReducer&&) noexcept = default;
PictureReducer& PictureReducer::operator=(PictureReducer&&) noexcept = default;

// Null means that the calling thread does the rows itself. The group is made for the first picture
// large enough and then kept: 512 x 512 is just enough, 640 x 400 is not.
WorkerGroup* PictureReducer::SharedWorkers(std::uint64_t pixels) {
    // Below this, handing rows to other threads costs more than it saves.
    constexpr std::uint64_t kSharedPixels = std::uint64_t{1} << 18;
    if (threads_ <= 1 || pixels < kSharedPixels) {
        return nullptr;
    }
    if (!workers_) {
        workers_ = std::make_unique<WorkerGroup>(threads_);
    }
    return workers_.get();
}

void PictureReducer::Reduce(std::span<const std::uint8_t> rgb, std::uint32_t width,
                            std::uint32_t height, std::span<std::uint8_t> indexes) {
    Begin(width, height);
    ReduceRows(rgb, height, indexes);
}

void PictureReducer::Begin(std::uint32_t width, std::uint32_t height) {
    width_ = width;
    height_ = height;
    row_ = 0;
    if (diffusion_) {
        // Widened before multiplying, as a 32-bit product could wrap.
        diffusion_->Begin(width, height, SharedWorkers(std::uint64_t{width} * height));
    }
    if (ordered_) {
        ordered_->Begin(width, height);
    }
}

void PictureReducer::ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                                std::span<std::uint8_t> indexes) {
    const std::uint64_t pixels = std::uint64_t{width_} * rows;
    if (rgb.size() < pixels * 3 || indexes.size() < pixels) {
        throw std::invalid_argument("PictureReducer: " + std::to_string(rows) + " rows of " +
                                    std::to_string(width_) + " pixels need more bytes");
    }
    // Subtracted rather than added, so that a huge rows cannot wrap past the check; accepted bands
    // keep row_ at most height_.
    if (rows > height_ - row_) {
        throw std::invalid_argument("PictureReducer: " + std::to_string(rows) +
                                    " rows past the picture's " + std::to_string(height_));
    }
    if (diffusion_) {
        diffusion_->ReduceRows(rgb, rows, indexes);
        row_ += rows;
        return;
    }
    if (dither_ == Dither::Ordered) {
        // The whole picture's size decides on sharing, so thin bands of a large picture are shared
        // too.
        ordered_->ReduceRows(rgb, rows, indexes, SharedWorkers(std::uint64_t{width_} * height_));
        row_ += rows;
        return;
    }
    const DirectColourReducer nearest(palette_);
    for (std::size_t at = 0; at < pixels; ++at) {
        const std::uint8_t* p = rgb.data() + at * 3;
        indexes[at] = nearest(p[0], p[1], p[2]);
    }
    row_ += rows;
}

}  // namespace framerun::colour
