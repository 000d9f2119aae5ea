// Ordered dithering by patterns in linear light: each colour gets a plan of
// at most four palette colours with weights out of 64, whose mix in linear
// light comes near it, and the 8 x 8 Bayer threshold at a pixel's place
// picks one colour of its colour's plan. Where colours vary from pixel to
// pixel, a pixel goes on with the run to its left in its row (the index of
// the pixel before it) instead, where that index is one of its plan's, while
// the light the row gains or loses by it stays within a quarter of full
// light in each channel: fewer, longer runs, and the row's light its plans'.
// A pixel whose colour is its left neighbour's takes its plan's pick, so a
// flat colour keeps its plan's pattern exactly. Within a picture a pixel's
// index follows from its colour, its place and what lies to its left in its
// row, so a picture gives the same indexes whole or in bands, and its rows
// may be reduced at once by several threads.
//
// A frame of the size of the one finished before it continues its sequence:
// a pixel whose colour is still within a few steps of the colour its index
// was chosen for (its anchor), in every channel, keeps that index; elsewhere
// its plan decides (and where the colour has moved on only a little more,
// the run to its left does not take it from an index its plan still picks)
// and its colour becomes the new anchor. A change of a step that crosses
// into another colour's plan leaves the pixel as it was, a still picture
// gives the same indexes frame after frame, and a slow fade, measured
// against the anchor rather than the frame before, still moves the pattern
// on.
//
// A colour within a difference of 10 in CIELAB (a few just-noticeable
// differences) of its nearest palette colour takes that colour alone, which
// keeps near-flat areas flat and their runs long. Otherwise the mix of two of
// the four palette colours nearest it in linear light that comes nearest is
// taken where it lies within 5 of the colour; failing that, a plan is found
// as pattern dithering finds it: 16 times over, the palette colour nearest
// (in linear light) the colour plus the error of the picks so far is picked,
// each pick counting four 64ths, and the picks, sorted by luminance, are laid
// over the thresholds 0 to 63; the best mix of two of that plan's colours is
// still kept instead where it lies within 5, or nearer than the plan.
//
// Plans are kept per colour cell (32 steps a channel, the palette's own
// values among them) in a table filled as colours come, for the palette
// given (filled by whichever thread comes first: a plan is the same whoever
// works it out); a pixel whose colour is exactly one of the palette's keeps
// that colour's index.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "conversion/colour/pixel_memory.h"
#include "framerun/palette.h"

namespace framerun {
class WorkerGroup;
}  // namespace framerun

namespace framerun::colour {

class OrderedDither {
  public:
    explicit OrderedDither(const std::array<Colour, 16>& palette);

    // Starts a width x height picture, which continues the sequence of the
    // one before when that was of the same size and reduced to its end.
    void Begin(std::uint32_t width, std::uint32_t height);
    // Reduces the picture's next rows: rgb holds rows x width red, green,
    // blue bytes, indexes gets one palette index per pixel; the caller has
    // checked the sizes, and that the rows are within the picture. With
    // workers, the rows are shared among its threads.
    void ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                    std::span<std::uint8_t> indexes, WorkerGroup* workers = nullptr);

    // The plan of a colour, as a pixel of it at threshold t (0 to 63) takes
    // Pick(plan, t): up to four indexes in order of luminance, 4 bits each,
    // and from bit 16 the thresholds, 7 bits each, at which the second, the
    // third and the fourth take over (64 where there is none); from bit 40,
    // the colours a run may go on in through a pixel of it, a bit each.
    std::uint64_t PlanOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);
    static std::uint8_t Pick(std::uint64_t plan, std::uint32_t threshold) {
        const auto past = [&](std::uint32_t at) {
            return static_cast<std::uint32_t>(threshold >= ((plan >> at) & 127));
        };
        const std::uint32_t shift = 4 * (past(16) + past(23) + past(30));
        return static_cast<std::uint8_t>((plan >> shift) & 15);
    }

  private:
    struct Lab {
        float l, a, b;
    };
    using Counts = std::array<std::uint8_t, 16>;

    // The run a row has in hand: the index of the pixel to the left, its
    // colour, and the light that taking a run's colour instead of the plan's
    // has added to the row so far.
    struct RunInHand {
        std::uint8_t index = 0;
        const std::uint8_t* colour = nullptr;
        std::array<float, 3> drift{};
        void Continue(std::uint8_t i, const std::uint8_t* rgb) {
            index = i;
            colour = rgb;
        }
    };

    // Reduces row k of the rows in hand, picture row row_ + k.
    void ReduceRow(const std::uint8_t* rgb, std::uint8_t* indexes, std::uint32_t k);
    // The index a pixel of colour rgb at threshold takes, by its plan and
    // the run in hand, where it had index before in the frame before (or
    // none, 0xFF).
    std::uint8_t Chosen(RunInHand& run, const std::uint8_t* rgb, std::uint32_t threshold,
                        std::uint8_t before);

    static Lab LabOfLinear(const std::array<float, 3>& linear);
    static float SquaredDifference(const Lab& p, const Lab& q);
    static float Distance(const std::array<float, 3>& p, const std::array<float, 3>& q);

    std::uint64_t WorkOutPlan(std::uint32_t cell) const;
    static std::uint16_t RunColours(std::uint64_t plan);
    Counts Picks(const std::array<float, 3>& target, std::uint32_t allowed) const;
    Counts AtMostFour(const std::array<float, 3>& target, const Counts& counts) const;
    Counts BestPair(const std::array<float, 3>& target, const Counts& among) const;
    float Miss(const Counts& counts, const Lab& target) const;
    std::uint64_t Packed(const Counts& counts) const;

    // Per palette colour: linear light, CIELAB, luminance.
    std::array<std::array<float, 3>, 16> linear_{};
    std::array<std::array<float, 16>, 3> channels_{};
    std::array<float, 16> square_{};
    std::array<Lab, 16> lab_{};
    std::array<float, 16> luminance_{};
    // The palette's indexes from the darkest.
    std::array<std::size_t, 16> byLuminance_{};
    // Per channel value, the palette colours with that value in the
    // channel, a bit each: all three meet only for a palette colour.
    std::array<std::array<std::uint16_t, 256>, 3> own_{};
    // Per channel, the cell of each value and the linear light a cell
    // stands for: 32 cells, whose values include the palette's own in that
    // channel, so that colours between palette colours keep to their line.
    std::array<std::array<std::uint8_t, 256>, 3> cellOf_{};
    std::array<std::array<float, 32>, 3> cellLinear_{};
    // A plan per cell (bit 63 set), 0 until the first pixel of the cell.
    std::vector<std::atomic<std::uint64_t>> plans_;

    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;  // the picture row the next band starts at
    // Each pixel's kept index and anchor, from the frame before.
    PixelMemory memory_;
};

}  // namespace framerun::colour
