#include "conversion/colour/ordered_dither.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>

#include "conversion/base/worker_group.h"
#include "framerun/dither.h"

namespace framerun::colour {
namespace {

constexpr std::uint32_t kCells = 32;
constexpr std::uint32_t kPicks = 64;
constexpr std::uint64_t kKnown = std::uint64_t{1} << 63;
// Where a plan keeps the colours a run may go on in, a bit each.
constexpr std::uint32_t kRunBits = 40;
// No palette index: what a pixel had before, where no frame came before.
constexpr std::uint8_t kNone = 0xFF;
// A mix of two is looked for first among the palette colours nearest the
// colour in linear light.
constexpr std::size_t kNearest = 4;

// CIELAB differences (1976) below which a plan with fewer colours is kept:
// a colour this near its nearest palette colour takes it alone (well past a
// just-noticeable difference, which keeps near-flat areas flat and the runs
// long), and a mix of two colours that comes within kFewer of the colour is
// kept instead of a plan of more colours.
constexpr float kAlone = 10.0F;
constexpr float kFewer = 5.0F;
// From frame to frame, a pixel keeps its index while its colour is within
// this many steps of its anchor in every channel.
constexpr int kTolerance = 4;
// A pixel whose colour has moved on from its anchor by a little more, at
// most this many steps, keeps its index where its plan picks it there,
// whatever the run to its left.
constexpr int kNearAnchor = 12;
// A pixel may take the colour of the run in hand (the index of the pixel to
// its left) instead of the one its plan picks, where that colour is one of
// its plan's and its own colour is not the left pixel's (flat areas keep
// their patterns exactly), while the light the row gains or loses by it
// stays within kDrift of full light in each channel: runs grow longer where
// colours vary from pixel to pixel, and the row's light stays its plans'.
constexpr float kDrift = 0.25F;

float LinearOf(float srgb) {
    const float v = srgb / 255.0F;
    return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
}

float LabCurve(float t) {
    constexpr float kEdge = 216.0F / 24389.0F;
    return t > kEdge ? std::cbrt(t) : (24389.0F / 27.0F * t + 16.0F) / 116.0F;
}

// The values that kCells cells of a channel stand for: 0, 255 and the
// palette's values in the channel, and between them steps as even as the
// number of cells allows.
std::array<float, kCells> CellValues(std::array<std::uint8_t, 16> used) {
    std::vector<int> anchors(used.begin(), used.end());
    anchors.push_back(0);
    anchors.push_back(255);
    std::sort(anchors.begin(), anchors.end());
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());
    const std::size_t gaps = anchors.size() - 1;
    std::vector<int> steps(gaps);
    int total = 0;
    for (std::size_t j = 0; j < gaps; ++j) {
        const int gap = anchors[j + 1] - anchors[j];
        steps[j] = std::max(1, (gap * int{kCells - 1} + 127) / 255);
        total += steps[j];
    }
    // Evened out to kCells - 1 steps: a step more where steps are the
    // largest, or a step less where they are the smallest.
    const auto size = [&](std::size_t j) { return double(anchors[j + 1] - anchors[j]) / steps[j]; };
    while (total != int{kCells - 1}) {
        const bool fewer = total > int{kCells - 1};
        std::optional<std::size_t> pick;
        for (std::size_t j = 0; j < gaps; ++j) {
            if (fewer && steps[j] == 1) {
                continue;
            }
            if (!pick || (fewer ? size(j) < size(*pick) : size(j) > size(*pick))) {
                pick = j;
            }
        }
        steps[*pick] += fewer ? -1 : 1;
        total += fewer ? -1 : 1;
    }
    std::array<float, kCells> values{};
    std::size_t at = 0;
    for (std::size_t j = 0; j < gaps; ++j) {
        const float gap = float(anchors[j + 1] - anchors[j]);
        for (int m = 0; m < steps[j]; ++m) {
            values[at++] = float(anchors[j]) + gap * float(m) / float(steps[j]);
        }
    }
    values[kCells - 1] = 255.0F;
    return values;
}

}  // namespace

OrderedDither::OrderedDither(const std::array<Colour, 16>& palette) : plans_(std::size_t{1} << 15) {
    std::array<std::array<std::uint8_t, 16>, 3> used{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const Colour c = palette[i];
        used[0][i] = RedOf(c);
        used[1][i] = GreenOf(c);
        used[2][i] = BlueOf(c);
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint8_t v = used[k][i];
            linear_[i][k] = LinearOf(v);
            own_[k][v] = static_cast<std::uint16_t>(own_[k][v] | (1u << i));
        }
        const auto& l = linear_[i];
        for (std::size_t k = 0; k < 3; ++k) {
            channels_[k][i] = l[k];
        }
        square_[i] = l[0] * l[0] + l[1] * l[1] + l[2] * l[2];
        luminance_[i] = 0.2126F * l[0] + 0.7152F * l[1] + 0.0722F * l[2];
        lab_[i] = LabOfLinear(l);
    }
    std::iota(byLuminance_.begin(), byLuminance_.end(), 0);
    std::stable_sort(byLuminance_.begin(), byLuminance_.end(),
                     [&](std::size_t p, std::size_t q) { return luminance_[p] < luminance_[q]; });
    for (std::size_t k = 0; k < 3; ++k) {
        const std::array<float, kCells> values = CellValues(used[k]);
        for (std::size_t c = 0; c < kCells; ++c) {
            cellLinear_[k][c] = LinearOf(values[c]);
        }
        std::size_t c = 0;
        for (std::uint32_t v = 0; v < 256; ++v) {
            while (c + 1 < kCells && values[c + 1] - float(v) < float(v) - values[c]) {
                ++c;
            }
            cellOf_[k][v] = static_cast<std::uint8_t>(c);
        }
    }
}

OrderedDither::Lab OrderedDither::LabOfLinear(const std::array<float, 3>& l) {
    // sRGB's primaries, white D65.
    const float x = (0.4124564F * l[0] + 0.3575761F * l[1] + 0.1804375F * l[2]) / 0.95047F;
    const float y = 0.2126729F * l[0] + 0.7151522F * l[1] + 0.0721750F * l[2];
    const float z = (0.0193339F * l[0] + 0.1191920F * l[1] + 0.9503041F * l[2]) / 1.08883F;
    const float fx = LabCurve(x);
    const float fy = LabCurve(y);
    const float fz = LabCurve(z);
    return {116.0F * fy - 16.0F, 500.0F * (fx - fy), 200.0F * (fy - fz)};
}

float OrderedDither::SquaredDifference(const Lab& p, const Lab& q) {
    const float dl = p.l - q.l;
    const float da = p.a - q.a;
    const float db = p.b - q.b;
    return dl * dl + da * da + db * db;
}

void OrderedDither::Begin(std::uint32_t width, std::uint32_t height) {
    memory_.Begin(width, height);
    width_ = width;
    height_ = height;
    row_ = 0;
}

void OrderedDither::ReduceRows(std::span<const std::uint8_t> rgb, std::uint32_t rows,
                               std::span<std::uint8_t> indexes, WorkerGroup* workers) {
    // Rows are independent of each other given each pixel's anchor, and a
    // plan is the same whoever works it out first: each part takes the next
    // rows not taken, a few at a time, as rows that changed cost far more
    // than still ones and may lie together.
    constexpr std::uint32_t kRowsTaken = 2;
    std::atomic<std::uint32_t> next{0};
    const auto part = [&](unsigned, unsigned) {
        for (std::uint32_t first = next.fetch_add(kRowsTaken, std::memory_order_relaxed);
             first < rows; first = next.fetch_add(kRowsTaken, std::memory_order_relaxed)) {
            const std::uint32_t last = std::min(rows, first + kRowsTaken);
            for (std::uint32_t row = first; row < last; ++row) {
                const std::size_t at = std::size_t{row} * width_;
                ReduceRow(rgb.data() + at * 3, indexes.data() + at, row);
            }
        }
    };
    if (workers != nullptr && rows > 1) {
        workers->Run(part);
    } else {
        part(0, 1);
    }
    row_ += rows;
    if (row_ == height_) {
        memory_.Finished();
    }
}

void OrderedDither::ReduceRow(const std::uint8_t* rgb, std::uint8_t* indexes, std::uint32_t k) {
    const std::uint64_t y = std::uint64_t{row_} + k;
    std::array<std::uint8_t, 8> thresholds{};
    for (std::uint32_t x = 0; x < 8; ++x) {
        thresholds[x] = BayerThreshold(x, y);
    }
    std::uint8_t* kept = memory_.Kept() + y * width_;
    std::uint8_t* anchor = memory_.Anchors() + y * width_ * 3;
    const bool continues = memory_.Continues();
    RunInHand run;
    for (std::uint32_t x = 0; x < width_; ++x, rgb += 3, anchor += 3) {
        // Pixels whose colours are their anchors' exactly, a block at a
        // time, keep their indexes: their anchors were set with them (a
        // palette colour's own index among them), and a kept pixel leaves
        // the run's drift alone.
        constexpr std::uint32_t kBlock = 16;
        while (continues && width_ - x >= kBlock && std::memcmp(rgb, anchor, 3 * kBlock) == 0) {
            std::memcpy(indexes + x, kept + x, kBlock);
            run.Continue(kept[x + kBlock - 1], rgb + 3 * (kBlock - 1));
            x += kBlock;
            rgb += 3 * kBlock;
            anchor += 3 * kBlock;
        }
        if (x == width_) {
            break;
        }
        const std::uint32_t own = own_[0][rgb[0]] & own_[1][rgb[1]] & own_[2][rgb[2]];
        const int away = std::max({std::abs(rgb[0] - anchor[0]), std::abs(rgb[1] - anchor[1]),
                                   std::abs(rgb[2] - anchor[2])});
        if (own == 0 && continues && away <= kTolerance) {
            indexes[x] = kept[x];
            run.Continue(kept[x], rgb);
            continue;
        }
        const bool near = continues && away <= kNearAnchor;
        const std::uint8_t index =
            own != 0 ? static_cast<std::uint8_t>(std::countr_zero(own))
                     : Chosen(run, rgb, thresholds[x % 8], near ? kept[x] : kNone);
        indexes[x] = index;
        kept[x] = index;
        // Byte by byte: a call to copy three bytes costs more than the rest.
        anchor[0] = rgb[0];
        anchor[1] = rgb[1];
        anchor[2] = rgb[2];
        run.Continue(index, rgb);
    }
}

std::uint8_t OrderedDither::Chosen(RunInHand& run, const std::uint8_t* rgb, std::uint32_t threshold,
                                   std::uint8_t before) {
    const std::uint64_t plan = PlanOf(rgb[0], rgb[1], rgb[2]);
    const std::uint8_t pick = Pick(plan, threshold);
    // A pixel that had its plan's pick in the frame before, its colour near
    // what it was, keeps it: the run to its left changes no index that its
    // own colour would not.
    if (pick == before || run.colour == nullptr || run.index == pick ||
        ((plan >> (kRunBits + run.index)) & 1) == 0 ||
        (rgb[0] == run.colour[0] && rgb[1] == run.colour[1] && rgb[2] == run.colour[2])) {
        return pick;
    }
    // The run goes on while the light it adds or takes away over the row
    // stays within kDrift in every channel.
    std::array<float, 3> drift{};
    for (std::size_t c = 0; c < 3; ++c) {
        drift[c] = run.drift[c] + linear_[run.index][c] - linear_[pick][c];
        if (std::abs(drift[c]) > kDrift) {
            return pick;
        }
    }
    run.drift = drift;
    return run.index;
}

std::uint64_t OrderedDither::PlanOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t cell =
        (std::uint32_t{cellOf_[0][r]} << 10) | (std::uint32_t{cellOf_[1][g]} << 5) | cellOf_[2][b];
    std::atomic<std::uint64_t>& slot = plans_[cell];
    std::uint64_t plan = slot.load(std::memory_order_relaxed);
    if (plan == 0) {
        plan = WorkOutPlan(cell);
        plan |= std::uint64_t{RunColours(plan)} << kRunBits;
        slot.store(plan, std::memory_order_relaxed);
    }
    return plan;
}

std::uint64_t OrderedDither::WorkOutPlan(std::uint32_t cell) const {
    const std::array<float, 3> target = {
        cellLinear_[0][cell >> 10], cellLinear_[1][(cell >> 5) & 31], cellLinear_[2][cell & 31]};
    const Lab lab = LabOfLinear(target);
    // The colour nearest alone, when it is near enough.
    std::size_t nearest = 0;
    float least = SquaredDifference(lab_[0], lab);
    for (std::size_t i = 1; i < lab_.size(); ++i) {
        const float difference = SquaredDifference(lab_[i], lab);
        if (difference < least) {
            nearest = i;
            least = difference;
        }
    }
    if (least <= kAlone * kAlone) {
        Counts alone{};
        alone[nearest] = kPicks;
        return Packed(alone);
    }
    // Among the colours nearest in linear light, kept in order (ties to the
    // lower index).
    std::array<std::size_t, kNearest> closest{};
    std::array<float, kNearest> distance{};
    distance.fill(std::numeric_limits<float>::max());
    for (std::size_t i = 0; i < 16; ++i) {
        float d = Distance(target, linear_[i]);
        std::size_t index = i;
        for (std::size_t j = 0; j < kNearest; ++j) {
            if (d < distance[j]) {
                std::swap(d, distance[j]);
                std::swap(index, closest[j]);
            }
        }
    }
    Counts nearby{};
    for (const std::size_t i : closest) {
        nearby[i] = 1;
    }
    // Two colours where they come near enough, before pattern dithering's
    // picks, and where those come no nearer by much.
    const Counts two = BestPair(target, nearby);
    const float twoMiss = Miss(two, lab);
    if (twoMiss <= kFewer) {
        return Packed(two);
    }
    const Counts plan = AtMostFour(target, Picks(target, 0xFFFF));
    const Counts planTwo = BestPair(target, plan);
    const float planTwoMiss = Miss(planTwo, lab);
    const float planMiss = Miss(plan, lab);
    const float pairMiss = std::min(twoMiss, planTwoMiss);
    if (pairMiss > kFewer && planMiss < pairMiss) {
        return Packed(plan);
    }
    return Packed(twoMiss <= planTwoMiss ? two : planTwo);
}

// The colours a run may go on in through a pixel of a plan: its own.
std::uint16_t OrderedDither::RunColours(std::uint64_t plan) {
    std::uint32_t colours = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        colours |= 1u << ((plan >> (4 * k)) & 15);
    }
    return static_cast<std::uint16_t>(colours);
}

float OrderedDither::Distance(const std::array<float, 3>& p, const std::array<float, 3>& q) {
    const float dr = p[0] - q[0];
    const float dg = p[1] - q[1];
    const float db = p[2] - q[2];
    return dr * dr + dg * dg + db * db;
}

// Pattern dithering's picks among the allowed colours (a bit each): 16 of
// them, each counted as four 64ths (these plans are for colours no mix of
// two comes near; 64 picks cost four times as long and, on the dithering
// benchmark's clips, gained nothing measurable).
// The squared distances to the 16 colours are worked out four at a time,
// with each colour's index in the low 4 bits of its distance (which, being
// positive, orders as its bits do), so that the least is the nearest colour
// and says which it is.
OrderedDither::Counts OrderedDither::Picks(const std::array<float, 3>& target,
                                           std::uint32_t allowed) const {
    using Floats = float __attribute__((vector_size(16)));
    using Whole = std::int32_t __attribute__((vector_size(16)));
    std::array<std::array<Floats, 4>, 3> colours{};
    std::array<Floats, 4> away{};
    std::array<Whole, 4> index{};
    for (std::size_t q = 0; q < 4; ++q) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t i = 4 * q + j;
            for (std::size_t k = 0; k < 3; ++k) {
                colours[k][q][j] = channels_[k][i];
            }
            away[q][j] = (allowed >> i & 1) != 0 ? 0.0F : 1e9F;
            index[q][j] = static_cast<std::int32_t>(i);
        }
    }
    Counts counts{};
    std::array<float, 3> error{};
    for (std::uint32_t n = 0; n < kPicks / 4; ++n) {
        const float r = target[0] + error[0];
        const float g = target[1] + error[1];
        const float b = target[2] + error[2];
        std::array<Floats, 4> keys{};
        for (std::size_t q = 0; q < 4; ++q) {
            const Floats dr = r - colours[0][q];
            const Floats dg = g - colours[1][q];
            const Floats db = b - colours[2][q];
            const Floats distance = dr * dr + dg * dg + db * db + away[q];
            keys[q] =
                reinterpret_cast<Floats>((reinterpret_cast<Whole>(distance) & ~15) | index[q]);
        }
        const Floats low = keys[0] < keys[1] ? keys[0] : keys[1];
        const Floats high = keys[2] < keys[3] ? keys[2] : keys[3];
        const Floats least = low < high ? low : high;
        const float pair0 = least[0] < least[1] ? least[0] : least[1];
        const float pair1 = least[2] < least[3] ? least[2] : least[3];
        const float nearest = pair0 < pair1 ? pair0 : pair1;
        const auto best = static_cast<std::size_t>(std::bit_cast<std::int32_t>(nearest) & 15);
        counts[best] = static_cast<std::uint8_t>(counts[best] + 4);
        for (std::size_t k = 0; k < 3; ++k) {
            error[k] += target[k] - linear_[best][k];
        }
    }
    return counts;
}

// Picks of at most four colours: where there are more, those of the four
// most picked again.
OrderedDither::Counts OrderedDither::AtMostFour(const std::array<float, 3>& target,
                                                const Counts& counts) const {
    std::array<std::uint8_t, 16> order{};
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::uint8_t p, std::uint8_t q) {
        return counts[p] > counts[q] || (counts[p] == counts[q] && p < q);
    });
    if (counts[order[4]] == 0) {
        return counts;
    }
    return Picks(target, (1u << order[0]) | (1u << order[1]) | (1u << order[2]) | (1u << order[3]));
}

// The mix of two of the plan's colours nearest the colour in linear light,
// in 64ths.
OrderedDither::Counts OrderedDither::BestPair(const std::array<float, 3>& target,
                                              const Counts& among) const {
    std::array<std::size_t, 16> present{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < among.size(); ++i) {
        if (among[i] != 0) {
            present[count++] = i;
        }
    }
    std::size_t bestLow = present[0];
    std::size_t bestHigh = present[0];
    std::uint32_t bestShare = 0;
    float bestMiss = std::numeric_limits<float>::max();
    for (std::size_t m = 0; m < count; ++m) {
        for (std::size_t n = m + 1; n < count; ++n) {
            const auto& p = linear_[present[m]];
            const auto& q = linear_[present[n]];
            const std::array<float, 3> d = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            const float length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            const float along = ((target[0] - p[0]) * d[0] + (target[1] - p[1]) * d[1] +
                                 (target[2] - p[2]) * d[2]) /
                                std::max(length, 1e-12F);
            const auto share =
                static_cast<std::uint32_t>(std::clamp(along, 0.0F, 1.0F) * float{kPicks} + 0.5F);
            const float w = float(share) / float{kPicks};
            const std::array<float, 3> mix = {p[0] + w * d[0], p[1] + w * d[1], p[2] + w * d[2]};
            const float miss = Distance(mix, target);
            if (miss < bestMiss) {
                bestLow = present[m];
                bestHigh = present[n];
                bestShare = share;
                bestMiss = miss;
            }
        }
    }
    Counts best{};
    best[bestLow] = static_cast<std::uint8_t>(kPicks - bestShare);
    best[bestHigh] = static_cast<std::uint8_t>(best[bestHigh] + bestShare);
    return best;
}

// How far the mix of the picks, in linear light, lies from the colour.
float OrderedDither::Miss(const Counts& counts, const Lab& target) const {
    std::array<float, 3> mix{};
    for (std::size_t i = 0; i < counts.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            mix[k] += static_cast<float>(counts[i]) * linear_[i][k];
        }
    }
    for (float& m : mix) {
        m /= kPicks;
    }
    return std::sqrt(SquaredDifference(LabOfLinear(mix), target));
}

// The picks as a plan: their colours in order of luminance (at most four),
// and the thresholds where each after the first begins.
std::uint64_t OrderedDither::Packed(const Counts& counts) const {
    std::array<std::uint64_t, 4> colours{};
    std::size_t used = 0;
    // Thresholds of 64, never reached, where there is no colour to take over.
    std::uint64_t cuts =
        (std::uint64_t{64} << 16) | (std::uint64_t{64} << 23) | (std::uint64_t{64} << 30);
    std::uint64_t sum = 0;
    for (const std::size_t i : byLuminance_) {
        if (counts[i] == 0 || used == colours.size()) {
            continue;
        }
        if (used > 0) {
            const std::uint32_t at = 16 + 7 * static_cast<std::uint32_t>(used - 1);
            cuts = (cuts & ~(std::uint64_t{127} << at)) | (sum << at);
        }
        colours[used] = i;
        sum += counts[i];
        ++used;
    }
    for (std::size_t k = used; k < colours.size(); ++k) {
        colours[k] = colours[used - 1];
    }
    return kKnown | cuts | colours[0] | (colours[1] << 4) | (colours[2] << 8) | (colours[3] << 12);
}

}  // namespace framerun::colour
