/*
 * Writes indexed pictures as PNG through libspng, one row at a time, so that the whole picture is
 * never held in memory here. WriteFramePng makes a table in which a colour byte is its own entry
 * number and feeds rows from a FrameRowDecoder to WriteIndexedPng, whose work is done by WritePng.
 * There the output is opened, header and palette are set, each row is packed and encoded, and
 * Commit comes last. The encoder calls back into WriteToSink, which leaves the errno of a failed
 * write in a Sink for Check to turn into an exception.
 */
#include "framerun/png_writer.h"

#include <fcntl.h>
#include <spng.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>

#include "conversion/base/picture_output.h"

namespace framerun::frame_run {

using bmp::RowSource;
using bmp::WriteEmptyFile;
using bmp::WriteOutcome;
using colour::BlueOf;
using colour::Colour;
using colour::GreenOf;
using colour::MakeColour;
using colour::RedOf;
using colour::SystemPalette16;
namespace {

PngWriteError WriteFailure(const std::string& path, const std::string& reason) {
    return PngWriteError("cannot write " + path + ": " + reason);
}

// A picture being written to its output: Append gives the errno of a
// failure back to the encoder's output callback; the rest raise
// PngWriteError, but for a wait that was woken, which Open and Commit
// report as false.
class NewPictureFile {
  public:
    explicit NewPictureFile(PictureOutput& output) : output_(output) {}

    const std::string& Path() const noexcept { return output_.Path(); }
    bool Open() { return Check(output_.Open()); }
    int Append(const std::uint8_t* bytes, std::size_t size) noexcept {
        return output_.Append(std::span(bytes, size));
    }
    void Commit() { Check(output_.Commit()); }

  private:
    bool Check(int error) const {
        if (error == ECANCELED) {
            return false;
        }
        if (error != 0) {
            throw WriteFailure(output_.Path(), std::strerror(error));
        }
        return true;
    }

    PictureOutput& output_;
};

// What the encoder's output goes to, and the first write failure.
struct Sink {
    // Not owned: WritePng holds both the file and the encoder context that writes to it.
    NewPictureFile* file = nullptr;
    int error = 0;
};

// Called from inside the C library, so a failure is returned and not thrown. The encoder learns
// just SPNG_IO_ERROR; the errno stays in the sink, where Check finds it once the encoder call
// returns.
int WriteToSink(spng_ctx* /*ctx*/, void* user, void* data, std::size_t length) {
    auto* sink = static_cast<Sink*>(user);
    sink->error = sink->file->Append(static_cast<const std::uint8_t*>(data), length);
    return sink->error == 0 ? 0 : SPNG_IO_ERROR;
}

// Lets a unique_ptr free the context on every way out of WritePng, exceptions included.
struct ContextFree {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

// A write that waited for the output until the stop.
struct OutputStopped {};

// A failure of the encoder: the write's own errno when a write failed.
void Check(int status, const Sink& sink, const std::string& path) {
    if (status == 0) {
        return;
    }
    // Looked at before the general error, because the encoder's status is the same SPNG_IO_ERROR
    // for a stop and for a real write failure.
    if (sink.error == ECANCELED) {
        throw OutputStopped();
    }
    throw WriteFailure(path, sink.error != 0 ? std::strerror(sink.error) : spng_strerror(status));
}

// Packs one-byte pixels into a PNG row of bitDepth bits, the leftmost pixel
// in the high bits.
void PackRow(std::span<const std::uint8_t> pixels, std::uint8_t bitDepth, std::size_t entries,
             std::vector<std::uint8_t>& packed) {
    // The whole row is checked before packing. At 4 bits a larger entry would spill into its
    // neighbour: 18 (0x12) in the low half would also set a bit of the pixel to its left.
    for (const std::uint8_t p : pixels) {
        if (p >= entries) {
            throw std::invalid_argument("a pixel's entry " + std::to_string(p) +
                                        " is past the palette of " + std::to_string(entries));
        }
    }
    if (bitDepth == 8) {
        std::copy(pixels.begin(), pixels.end(), packed.begin());
        return;
    }
    // The buffer still holds the row before, and pixels are ORed in, so it has to be cleared
    // first. With an odd width this also leaves the last four bits 0.
    std::fill(packed.begin(), packed.end(), 0);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        // Even x goes to the high half: pixels 3, 10, 7 become the bytes 0x3A 0x70.
        const unsigned shift = x % 2 == 0 ? 4 : 0;
        packed[x / 2] = static_cast<std::uint8_t>(packed[x / 2] | (pixels[x] << shift));
    }
}

WriteOutcome WritePng(PictureOutput& output, std::uint32_t width, std::uint32_t height,
                      std::span<const Colour> palette, const RowSource& nextRow,
                      const std::atomic<bool>* stop);

}  // namespace

// PackRow knows just these two depths, so small palettes also get 4 bits: 2 or 16 entries give 4,
// 17 give 8.
std::uint8_t PngBitDepth(std::size_t paletteEntries) noexcept {
    return paletteEntries <= 16 ? 4 : 8;
}

WriteOutcome WriteIndexedPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                             std::span<const Colour> palette, const RowSource& nextRow,
                             const std::atomic<bool>* stop) {
    PictureOutput output(path, OutputRule::ReplaceName);
    return WriteIndexedPng(output, width, height, palette, nextRow, stop);
}

// A stop while waiting for the output travels up as OutputStopped, past the encoder calls, and
// becomes a normal outcome here. Other failures reach the caller as exceptions.
WriteOutcome WriteIndexedPng(PictureOutput& output, std::uint32_t width, std::uint32_t height,
                             std::span<const Colour> palette, const RowSource& nextRow,
                             const std::atomic<bool>* stop) {
    try {
        return WritePng(output, width, height, palette, nextRow, stop);
    } catch (const OutputStopped&) {
        return WriteOutcome::Stopped;
    }
}

namespace {

WriteOutcome WritePng(PictureOutput& output, std::uint32_t width, std::uint32_t height,
                      std::span<const Colour> palette, const RowSource& nextRow,
                      const std::atomic<bool>* stop) {
    const std::string& path = output.Path();
    if (palette.empty() || palette.size() > 256) {
        throw std::invalid_argument("a PNG palette has 1 to 256 entries");
    }
    // The PNG format limits each side to 2^31 - 1.
    constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        throw WriteFailure(path, "a PNG cannot be " + std::to_string(width) + " x " +
                                     std::to_string(height) + " pixels");
    }
    const std::uint8_t bitDepth = PngBitDepth(palette.size());

    NewPictureFile file(output);
    if (!file.Open()) {
        return WriteOutcome::Stopped;
    }
    // The order of these locals matters: the context is declared after the sink and the file, so
    // it is freed first, while the pointers it holds are still good.
    Sink sink{&file, 0};
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        throw std::bad_alloc();
    }
    Check(spng_set_png_stream(ctx.get(), WriteToSink, &sink), sink, path);

    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bitDepth;
    ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
    Check(spng_set_ihdr(ctx.get(), &ihdr), sink, path);

    // Large enough for 256 entries; the struct is too large for the stack
    // of every thread, so it lives on the heap.
    const auto plte = std::make_unique<spng_plte>();
    plte->n_entries = static_cast<std::uint32_t>(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        plte->entries[i].red = RedOf(palette[i]);
        plte->entries[i].green = GreenOf(palette[i]);
        plte->entries[i].blue = BlueOf(palette[i]);
    }
    Check(spng_set_plte(ctx.get(), plte.get()), sink, path);

    // No pixels are passed yet: progressive mode only prepares the encoder for spng_encode_row.
    // SPNG_FMT_PNG means that rows come in the PNG's own bit depth, which is why PackRow is
    // needed.
    Check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG,
                            SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE),
          sink, path);
    std::vector<std::uint8_t> pixels(width);
    // Rounded up to whole bytes: 5 pixels of 4 bits take 3. The product is made in size_t, as a
    // large width times 8 would not fit 32 bits.
    std::vector<std::uint8_t> packed((std::size_t{width} * bitDepth + 7) / 8);
    for (std::uint32_t y = 0; y < height; ++y) {
        // The stop is looked at once per row, and leaving here skips Commit.
        if (stop != nullptr && stop->load()) {
            return WriteOutcome::Stopped;
        }
        nextRow(pixels);
        PackRow(pixels, bitDepth, palette.size(), packed);
        const int status = spng_encode_row(ctx.get(), packed.data(), packed.size());
        // The last row ends the image; the encoder then writes the end.
        if (!(status == SPNG_EOI && y + 1 == height)) {
            // An SPNG_EOI before the last row also ends up here and is raised as an error, since
            // the rows left could no longer be written.
            Check(status, sink, path);
        }
    }
    file.Commit();
    return WriteOutcome::Written;
}

}  // namespace

// Entry b must stand for colour byte b, because WriteFramePng passes the bytes on as pixels. The
// table therefore runs without gaps up to the largest byte used: 40 gives 41 entries and an 8-bit
// picture, while a frame within the palette keeps 16 entries and 4 bits.
std::vector<Colour> FramePngPalette(const FrameRecord& frame, colour::Palette palette) {
    std::uint8_t largest = 15;
    // The runs are searched only when some lie outside the palette; otherwise 15 is already the
    // answer.
    if (frame.RunsOutsidePalette() > 0) {
        for (std::uint64_t i = 0; i < frame.RunCount(); ++i) {
            largest = std::max(largest, frame.RunAt(i).colour);
        }
    }
    const std::array<Colour, 16>& colours = colour::PaletteColours(palette);
    std::vector<Colour> entries(colours.begin(), colours.end());
    // The counter is wider than a byte: with a largest of 255, a std::uint8_t would wrap to 0 and
    // the loop would not end.
    for (unsigned b = 16; b <= largest; ++b) {
        entries.push_back(MakeColour(static_cast<std::uint8_t>(b), 0, 0));
    }
    return entries;
}

WriteOutcome WriteFramePng(const FrameRecord& frame, const FrameRunHeader& header,
                           const std::string& path, const std::atomic<bool>* stop,
                           colour::Palette palette) {
    // A PNG cannot have a side of 0, which WritePng would refuse, so such a frame becomes an empty
    // file.
    if (header.Pixels() == 0) {
        WriteEmptyFile(path);
        return WriteOutcome::Written;
    }
    const std::vector<Colour> entries = FramePngPalette(frame, palette);
    FrameRowDecoder rows(frame, header);
    // The result of NextRow can be ignored: WritePng asks for header.height rows at most, which is
    // what the decoder was made for.
    return WriteIndexedPng(
        path, header.width, header.height, entries,
        [&rows](std::span<std::uint8_t> row) { rows.NextRow(row); }, stop);
}

}  // namespace framerun::frame_run
