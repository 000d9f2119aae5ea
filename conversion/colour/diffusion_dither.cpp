#include "conversion/colour/diffusion_dither.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "conversion/base/worker_group.h"

namespace framerun::colour {
namespace {

// How far a colour with the error reaching it may go past 0 to 1 in linear
// light, in each channel: a colour that needs a channel past the palette's
// keeps its error, and no error grows without bound.
constexpr float kOvershoot = 0.5F;
// A pixel keeps the index of the frame before while its colour is within
// this many steps of its anchor in every channel...
constexpr int kTolerance = 4;
// ... and that index's colour is at most this much farther than the nearest
// from the colour with the error reaching it, in linear light...
constexpr float kKeepMargin = 0.3F;
// ... or its colour is within this of the colour with the error reaching
// it in linear light.
constexpr float kKeepLinear = 0.35F;
// Colours are told apart by their distance in OKLab together with that in
// linear light, this much of it: OKLab alone would take a pale or a deep
// colour away from the palette colours that make it up.
constexpr float kLinearWeight = 1.0F;
// The nearest colour of a pixel is that of the middle of its cell: the
// colours with the error reaching them, each channel cut into kCellSteps
// steps of its cube root (even steps of lightness, roughly), found through
// a table of the step of this many even steps of linear light.
constexpr std::size_t kStepRows = 4096;
// The table goes on this many rows past each end, holding the end's step:
// a colour with the error reaching it, before it is held within bounds, is
// within -1.5 and 2.5 in linear light (its own colour, and at most 7/16 and
// 9/16 of an error of at most 1.5), rows -2048 to 6143 of the table.
constexpr std::size_t kStepMargin = 4096;
constexpr std::uint8_t kUnknown = 0xFF;
// The shares of a pixel's error passed ahead, behind on the next row, below
// and ahead on the next row.
constexpr float kAhead = 7.0F / 16;
constexpr float kBehindBelow = 3.0F / 16;
constexpr float kBelow = 5.0F / 16;
constexpr float kAheadBelow = 1.0F / 16;

float LinearOf(int byte) {
    const double c = byte / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

// The cube roots of four numbers, negative ones too, to a few parts in a
// thousand (a tenth of what OKLab tells apart), with no division: a guess
// at each inverse cube root from the float's exponent, a Newton step, then
// x times its square.
Floats CubeRoots(Floats x) {
    const Ints sign =
        std::bit_cast<Ints>(x) & std::int32_t{std::numeric_limits<std::int32_t>::min()};
    Floats a = std::bit_cast<Floats>(std::bit_cast<Ints>(x) & std::int32_t{0x7FFFFFFF});
    a = a > 1e-12F ? a : Floats{} + 1e-12F;
    const Floats third = __builtin_convertvector(std::bit_cast<Ints>(a), Floats) * (1.0F / 3);
    Floats r = std::bit_cast<Floats>(0x54A21D2A - __builtin_convertvector(third, Ints));
    r = r * (4.0F - a * r * (r * r)) * (1.0F / 3);
    return std::bit_cast<Floats>(std::bit_cast<Ints>(a * r * r) | sign);
}

// Where threads share a picture's rows, a row tells the one below how far
// it has gone every this many pixels.
constexpr std::uint32_t kStretch = 64;

// Waits until progress, which counts the pixels of the picture that the
// rows it is kept for are done with (a row at a time), is at least
// pixels, the errors passed on before them in hand. The row above is
// seldom far ahead: it is looked at again for a while before this thread
// sleeps, as waking takes longer than the wait; not for long, as the row
// above may be waiting for a processor that this thread's looking keeps
// busy (on a machine with most processors taken, looking 4096 times made
// 60 full-HD frames take 2.8 s, 256 times 1.3 s, and as long as 4096 on an
// idle one).
void WaitFor(const std::atomic<std::uint64_t>& progress, std::uint64_t pixels) {
    constexpr int kLooks = 256;
    std::uint64_t now = progress.load(std::memory_order_acquire);
    for (int look = 0; now < pixels && look < kLooks; ++look) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        now = progress.load(std::memory_order_acquire);
    }
    for (; now < pixels; now = progress.load(std::memory_order_acquire)) {
        progress.wait(now, std::memory_order_acquire);
    }
}

// The squared length of a colour's three channels, in their order.
float SquaredLength(Floats v) {
    const Floats squares = v * v;
    return squares[0] + squares[1] + squares[2];
}

}  // namespace

DiffusionDither::DiffusionDither(const std::array<Colour, 16>& palette)
    : colours_(palette), cells_(kCellSteps * kCellSteps * kCellSteps, kUnknown) {
    for (int v = 0; v < 256; ++v) {
        linear_[static_cast<std::size_t>(v)] = LinearOf(v);
    }
    // The cube roots of -kOvershoot to 1 + kOvershoot cut into kCellSteps.
    const double low = std::cbrt(-kOvershoot);
    const double step = (std::cbrt(1.0 + kOvershoot) - low) / kCellSteps;
    steps_.resize(kStepMargin + kStepRows + kStepMargin);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const double row =
            std::clamp(static_cast<double>(i) - double{kStepMargin}, 0.0, double{kStepRows - 1});
        const double v =
            -kOvershoot + (1.0 + 2.0 * kOvershoot) * row / static_cast<double>(kStepRows - 1);
        const double at = std::floor((std::cbrt(v) - low) / step);
        steps_[i] = static_cast<std::uint8_t>(std::clamp(at, 0.0, double{kCellSteps - 1}));
    }
    for (std::size_t k = 0; k < kCellSteps; ++k) {
        const double u = low + (static_cast<double>(k) + 0.5) * step;
        middles_[k] = static_cast<float>(u * u * u);
    }
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        const Colour c = colours_[i];
        const std::array<float, 3> linear{linear_[RedOf(c)], linear_[GreenOf(c)],
                                          linear_[BlueOf(c)]};
        paletteLinear_[i] = Floats{linear[0], linear[1], linear[2], 0.0F};
        channels_[RedOf(c)] = true;
        channels_[GreenOf(c)] = true;
        channels_[BlueOf(c)] = true;
        const Point point = PointOf(linear);
        for (std::size_t k = 0; k < point.size(); ++k) {
            points_[k][i] = point[k];
            lengths_[i] += point[k] * point[k];
        }
    }
}

void DiffusionDither::Begin(std::uint32_t width, std::uint32_t height, WorkerGroup* workers) {
    memory_.Begin(width, height);
    width_ = width;
    height_ = height;
    row_ = 0;
    workers_ = workers;
    // The errors that a row passes to the one below it, for each row at
    // work at once and the row below the last of them.
    const std::size_t rows = workers_ == nullptr ? 2 : std::size_t{workers_->Size()} + 1;
    errors_.assign(rows, std::vector<Floats>(std::size_t{width} + 2));
    progress_ = std::make_unique<Progress[]>(rows);
}

void DiffusionDither::ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                                 std::span<std::uint8_t> indexes) {
    if (workers_ == nullptr || rows < 2) {
        for (std::uint32_t k = 0; k < rows; ++k) {
            ReduceRow(rgb, indexes, k, false);
        }
    } else {
        // Row k of the band on part k % parts, each row a little behind the
        // one above it (ReduceRow); the band's first row follows the band
        // before it, which is finished.
        workers_->Run([&](unsigned part, unsigned parts) {
            for (std::uint32_t k = part; k < rows; k += parts) {
                ReduceRow(rgb, indexes, k, true);
            }
        });
    }
    row_ += rows;
    if (row_ == height_) {
        memory_.Finished();
    }
}

int DiffusionDither::OwnIndexOf(const std::uint8_t* rgb) const {
    // Most colours have a channel no palette colour has.
    if (!channels_[rgb[0]] || !channels_[rgb[1]] || !channels_[rgb[2]]) {
        return -1;
    }
    const Colour c = MakeColour(rgb[0], rgb[1], rgb[2]);
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        if (colours_[i] == c) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::uint8_t DiffusionDither::Choose(const std::uint8_t* colour, std::size_t at, Floats value,
                                     std::uint8_t nearest) {
    std::uint8_t* anchor = memory_.Anchors() + at * 3;
    const auto near = [&](std::size_t c) {
        return static_cast<unsigned>(colour[c] - anchor[c] + kTolerance) <= 2 * kTolerance;
    };
    if (memory_.Continues() && near(0) && near(1) && near(2)) {
        // Kept while it is near in linear light (most still pixels), or at
        // most kKeepMargin farther there than the nearest.
        const std::uint8_t kept = memory_.Kept()[at];
        const float keptDistance = SquaredLength(value - paletteLinear_[kept]);
        if (keptDistance <= kKeepLinear * kKeepLinear) {
            return kept;
        }
        const float reach = std::sqrt(SquaredLength(value - paletteLinear_[nearest])) + kKeepMargin;
        if (keptDistance <= reach * reach) {
            return kept;
        }
    }
    memory_.Kept()[at] = nearest;
    anchor[0] = colour[0];  // three stores, not a call
    anchor[1] = colour[1];
    anchor[2] = colour[2];
    return nearest;
}

std::uint8_t DiffusionDither::NearestOfCell(Floats value) {
    // The row of each channel's value in the table of steps, 0 to
    // kStepRows - 1 within bounds, rounded towards 0 (a row between -1 and
    // 0 is row 0); past them, in the margins, which hold the ends' steps.
    const Floats row = (value + kOvershoot) * (float{kStepRows - 1} / (1.0F + 2 * kOvershoot));
    const Ints rows = __builtin_convertvector(row, Ints);
    const std::uint8_t* steps = steps_.data() + kStepMargin;
    const std::size_t r = steps[rows[0]];
    const std::size_t g = steps[rows[1]];
    const std::size_t b = steps[rows[2]];
    std::atomic_ref<std::uint8_t> cell(cells_[(r * kCellSteps + g) * kCellSteps + b]);
    std::uint8_t index = cell.load(std::memory_order_relaxed);
    if (index == kUnknown) {
        // Worked out when first needed, the same whatever comes first (and
        // whichever thread: each finds the same).
        index = Nearest(PointOf({middles_[r], middles_[g], middles_[b]}));
        cell.store(index, std::memory_order_relaxed);
    }
    return index;
}

void DiffusionDither::ReduceRow(std::span<const std::uint8_t> rgb, std::span<std::uint8_t> indexes,
                                std::uint32_t k, bool shared) {
    const std::uint32_t width = width_;
    const std::size_t row = std::size_t{row_} + k;
    const std::size_t first = std::size_t{k} * width;
    const std::size_t firstAt = row * width;
    // The errors reaching this row, and those it passes to the next (which
    // reads each only once this row is past all that add to it).
    const std::size_t rows = errors_.size();
    const std::vector<Floats>& here = errors_[row % rows];
    std::vector<Floats>& next = errors_[(row + 1) % rows];
    std::fill(next.begin(), next.end(), Floats{});
    // The picture's pixels before those that the row above has done, and
    // this row has: each counter grows, from a row to the row that takes
    // its place.
    const std::atomic<std::uint64_t>* above =
        shared && k > 0 ? &progress_[(row + rows - 1) % rows].pixels : nullptr;
    std::atomic<std::uint64_t>& done = progress_[row % rows].pixels;
    // The error passed ahead to the next pixel of the row, kept at hand:
    // each pixel waits for it, and nothing else of the pixel before.
    Floats carried{};
    for (std::uint32_t start = 0; start < width; start += kStretch) {
        const std::uint32_t end = std::min(width - start, kStretch) + start;
        if (above != nullptr) {
            // Pixel x takes the errors of x - 1 to x + 1 of the row above.
            WaitFor(*above, firstAt - width + std::min(end + 1, width));
        }
        for (std::uint32_t x = start; x < end; ++x) {
            const std::uint8_t* colour = rgb.data() + (first + x) * 3;
            // Slot of pixel x, one pixel of room on each side.
            const std::size_t slot = std::size_t{x} + 1;
            const std::size_t at = firstAt + x;
            if (const int own = OwnIndexOf(colour); own >= 0) {
                // Kept, and the error that reached it goes no further.
                indexes[first + x] = static_cast<std::uint8_t>(own);
                memory_.Kept()[at] = static_cast<std::uint8_t>(own);
                std::uint8_t* anchor = memory_.Anchors() + at * 3;
                anchor[0] = colour[0];
                anchor[1] = colour[1];
                anchor[2] = colour[2];
                carried = Floats{};
                continue;
            }
            const Floats source{linear_[colour[0]], linear_[colour[1]], linear_[colour[2]], 0.0F};
            Floats value = (source + here[slot]) + carried;
            // Looked up before value is held within its bounds, which the
            // cells end at: the same cell, a few steps sooner.
            const std::uint8_t nearest = NearestOfCell(value);
            // Each a single step where the vector unit has one (min, max).
            value = value > -kOvershoot ? value : Floats{} - kOvershoot;
            value = value < 1.0F + kOvershoot ? value : Floats{} + (1.0F + kOvershoot);
            const std::uint8_t index = Choose(colour, at, value, nearest);
            indexes[first + x] = index;
            // Behind, below and ahead below.
            const Floats error = value - paletteLinear_[index];
            carried = kAhead * error;
            next[slot - 1] += kBehindBelow * error;
            next[slot] += kBelow * error;
            next[slot + 1] += kAheadBelow * error;
        }
        if (shared) {
            done.store(firstAt + end, std::memory_order_release);
            done.notify_all();
        }
    }
}

DiffusionDither::Point DiffusionDither::PointOf(const std::array<float, 3>& linear) {
    // The cone responses of OKLab, their cube roots, then its coordinates:
    // each a column of the matrix at a time.
    const auto [r, g, b] = linear;
    const Floats lms = r * Floats{0.4122214708F, 0.2119034982F, 0.0883024619F, 0.0F} +
                       g * Floats{0.5363325363F, 0.6806995451F, 0.2817188376F, 0.0F} +
                       b * Floats{0.0514459929F, 0.1073969566F, 0.6299787005F, 0.0F};
    const Floats c = CubeRoots(lms);
    const Floats lab = c[0] * Floats{0.2104542553F, 1.9779984951F, 0.0259040371F, 0.0F} +
                       c[1] * Floats{0.7936177850F, -2.4285922050F, 0.7827717662F, 0.0F} +
                       c[2] * Floats{-0.0040720468F, 0.4505937099F, -0.8086757660F, 0.0F};
    return {lab[0], lab[1], lab[2], kLinearWeight * r, kLinearWeight * g, kLinearWeight * b};
}

std::uint8_t DiffusionDither::Nearest(const Point& point) const {
    // The squared distance to each palette point p less the point's own
    // squared length, |p|^2 - 2 point.p, four at a time, summed in pairs
    // (each pixel waits for the one before it: what counts is how long the
    // longest chain of steps is).
    std::array<Floats, 4> scores{};
    for (std::size_t v = 0; v < scores.size(); ++v) {
        const auto part = [&](std::size_t k) {
            Floats p;
            std::memcpy(&p, points_[k].data() + v * 4, sizeof p);
            return (2.0F * point[k]) * p;
        };
        Floats length;
        std::memcpy(&length, lengths_.data() + v * 4, sizeof length);
        scores[v] = length - (((part(0) + part(1)) + (part(2) + part(3))) + (part(4) + part(5)));
    }
    // The least score, then the first index that has it: ties go to the
    // lower index.
    const auto least = [](Floats x, Floats y) { return x < y ? x : y; };
    Floats m = least(least(scores[0], scores[1]), least(scores[2], scores[3]));
    m = least(m, Floats{m[2], m[3], m[0], m[1]});
    m = least(m, Floats{m[1], m[0], m[3], m[2]});
    const float lowest = m[0];
    // Without a branch: each lane's first index with the least score, or
    // 16, then the least of the four.
    Ints first = Ints{} + 16;
    for (std::size_t v = 0; v < scores.size(); ++v) {
        const Ints index = Ints{0, 1, 2, 3} + static_cast<std::int32_t>(4 * v);
        const Ints at = scores[v] == lowest ? index : Ints{} + 16;
        first = at < first ? at : first;
    }
    const auto best = static_cast<std::uint8_t>(
        std::min(std::min(first[0], first[1]), std::min(first[2], first[3])));
    return best;
}

}  // namespace framerun::colour
