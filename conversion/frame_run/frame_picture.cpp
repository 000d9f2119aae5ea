#include "conversion/frame_run/frame_picture.h"

#include <bitset>

#include "conversion/frame_run/record_builder.h"

namespace framerun::frame_run {

using bmp::IndexedBmpTable;
using bmp::WriteEmptyFile;
using bmp::WriteIndexedBmp;
using bmp::WriteOutcome;
using colour::Colour;
using colour::ColourToIndex;
using colour::MakeColour;
using colour::Palette;
using colour::PaletteColours;
namespace {

// The first two colours the converter turns into byte b: the palette colour
// of b, then colours (b, 0, blue) for blue = 0, 1, ... that are not palette
// colours (a palette colour gives its own index instead).
constexpr std::array<Colour, 2> FindColoursOfByte(std::uint8_t b, Palette palette) {
    const std::array<Colour, 16>& colours = PaletteColours(palette);
    std::array<Colour, 2> found{};
    std::size_t count = 0;
    const auto offer = [&](Colour c) {
        if (count < found.size() && ColourToIndex(c, colours) == b &&
            (count == 0 || found[0] != c)) {
            found[count++] = c;
        }
    };
    if (b < colours.size()) {
        offer(colours[b]);
    }
    for (std::uint8_t blue = 0; count < found.size(); ++blue) {
        offer(MakeColour(b, 0, blue));
    }
    return found;
}

using ByteColours = std::array<std::array<Colour, 2>, 256>;

constexpr ByteColours MakeColoursOfByte(Palette palette) {
    ByteColours colours{};
    for (std::size_t b = 0; b < colours.size(); ++b) {
        colours[b] = FindColoursOfByte(static_cast<std::uint8_t>(b), palette);
    }
    return colours;
}

// By Palette.
constexpr std::array<ByteColours, 2> kColoursOfByte = {MakeColoursOfByte(Palette::Format),
                                                       MakeColoursOfByte(Palette::Rgbi)};

constexpr bool EveryByteHasTwoColoursOfItsOwn(Palette palette) {
    const ByteColours& byByte = kColoursOfByte[static_cast<std::size_t>(palette)];
    const std::array<Colour, 16>& colours = PaletteColours(palette);
    for (std::size_t b = 0; b < byByte.size(); ++b) {
        const auto& [first, second] = byByte[b];
        if (ColourToIndex(first, colours) != b || ColourToIndex(second, colours) != b ||
            first == second) {
            return false;
        }
    }
    return true;
}
static_assert(EveryByteHasTwoColoursOfItsOwn(Palette::Format));
static_assert(EveryByteHasTwoColoursOfItsOwn(Palette::Rgbi));

// The colour bytes a frame uses, and those that two neighbouring runs share.
struct BytesUsed {
    std::bitset<256> used;
    std::bitset<256> paired;

    std::uint32_t Colours() const noexcept {
        return static_cast<std::uint32_t>(used.count() + paired.count());
    }
};

BytesUsed FindBytesUsed(const FrameRecord& frame) {
    BytesUsed bytes;
    for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
        const std::uint8_t colour = frame.RunAt(i).colour;
        if (i > 0 && frame.RunAt(i - 1).colour == colour) {
            bytes.paired.set(colour);
        }
        bytes.used.set(colour);
    }
    return bytes;
}

}  // namespace

std::array<Colour, 2> ColoursOfByte(std::uint8_t b, Palette palette) {
    return kColoursOfByte[static_cast<std::size_t>(palette)][b];
}

std::uint32_t ColoursNeeded(const FrameRecord& frame) {
    return FindBytesUsed(frame).Colours();
}

RoundTripLoss CheckRoundTrip(const FrameRecord& frame) {
    RoundTripLoss loss;
    loss.overSixteenColours = ColoursNeeded(frame) > 16;
    loss.counterWidth = frame.CounterWidth() != CounterWidth(frame.LongestRun());
    return loss;
}

FramePicture::FramePicture(const FrameRecord& frame, const FrameRunHeader& header, Palette palette)
    : frame_(frame), header_(header) {
    if (frame.Pixels() != header.Pixels()) {
        throw std::invalid_argument("FramePicture: the frame was not read with this header");
    }
    const BytesUsed bytes = FindBytesUsed(frame);
    coloursNeeded_ = bytes.Colours();
    if (BitCount() == 8) {
        table_ = IndexedBmpTable(8, palette);
        for (std::size_t b = 0; b < entries_.size(); ++b) {
            entries_[b] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b)};
        }
        return;
    }
    // A byte of the palette keeps its own entry, which holds its palette
    // colour; every other colour takes an entry no palette byte of the frame
    // uses. Entries left over keep their palette colours.
    table_ = IndexedBmpTable(4, palette);
    const ByteColours& byByte = kColoursOfByte[static_cast<std::size_t>(palette)];
    std::bitset<16> taken;
    for (std::uint8_t b = 0; b < 16; ++b) {
        if (bytes.used.test(b)) {
            entries_[b][0] = b;
            taken.set(b);
        }
    }
    std::uint8_t spare = 0;
    const auto place = [&](std::size_t b, std::size_t which) {
        while (taken.test(spare)) {
            ++spare;  // the colours needed are at most 16, so an entry is left
        }
        taken.set(spare);
        entries_[b][which] = spare;
        table_[spare] = byByte[b][which];
    };
    for (std::size_t b = 16; b < 256; ++b) {
        if (bytes.used.test(b)) {
            place(b, 0);
        }
    }
    for (std::size_t b = 0; b < 256; ++b) {
        if (bytes.paired.test(b)) {
            place(b, 1);
        }
    }
}

WriteOutcome FramePicture::Write(const std::string& path, const std::atomic<bool>* stop) const {
    if (frame_.Pixels() == 0) {
        if (stop != nullptr && stop->load()) {
            return WriteOutcome::Stopped;
        }
        WriteEmptyFile(path);
        return WriteOutcome::Written;
    }
    // The runs are walked as the rows are asked for. A run that follows one
    // of the same byte takes the byte's other entry.
    std::uint64_t nextRun = 0;
    std::uint32_t left = 0;  // pixels of the run in hand not yet given
    std::uint8_t entry = 0;
    std::optional<std::uint8_t> previousByte;
    const auto nextRow = [&](std::span<std::uint8_t> row) {
        std::size_t filled = 0;
        while (filled < row.size()) {
            if (left == 0) {
                // A checked frame's runs cover every row exactly.
                if (nextRun >= frame_.RunCount()) {
                    throw std::logic_error("FramePicture: the runs end before the frame does");
                }
                const ColourRun run = frame_.RunAt(nextRun++);
                const auto& entries = entries_[run.colour];
                const bool again = previousByte == run.colour && entry == entries[0];
                entry = again ? entries[1] : entries[0];
                previousByte = run.colour;
                left = run.length;
            }
            const std::size_t take = std::min<std::size_t>(left, row.size() - filled);
            std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(filled), take, entry);
            filled += take;
            left -= static_cast<std::uint32_t>(take);
        }
    };
    return WriteIndexedBmp(path, header_.width, header_.height, table_, nextRow, stop);
}

}  // namespace framerun::frame_run
