/*
 * Turns PNG bytes into 8-bit colours and a separate alpha plane through libspng. ReadPng loads a
 * whole file and passes it to DecodePng, which sets the buffer, reads the header and only then
 * decodes, because the bit depth in the header chooses the sample type. The libspng statuses go
 * through Check, so a failed step ends in a std::runtime_error and no partly filled picture is
 * returned.
 */
#include "support/png_reader.h"

#include <spng.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace framerun::pngtest {

using colour::MakeColour;

namespace {

[[noreturn]] void Fail(const std::string& why) {
    throw std::runtime_error("PNG: " + why);
}

void Check(int status, const char* what) {
    if (status != 0) {
        Fail(std::string(what) + ": " + spng_strerror(status));
    }
}

struct ContextFree {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

// The picture decoded to 4 samples a pixel (red, green, blue, alpha) of
// Sample each, rows from top to bottom.
template <typename Sample>
std::vector<Sample> Decode(spng_ctx* ctx, int format) {
    std::size_t size = 0;
    Check(spng_decoded_image_size(ctx, format, &size), "image size");
    // libspng gives and takes the size in bytes, while the vector counts samples, so the size is
    // divided here and multiplied back for the decode call.
    std::vector<Sample> samples(size / sizeof(Sample));
    Check(spng_decode_image(ctx, samples.data(), samples.size() * sizeof(Sample), format, 0),
          "decode");
    return samples;
}

}  // namespace

PngImage DecodePng(std::span<const std::uint8_t> bytes) {
    const std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
    if (!ctx) {
        Fail("out of memory");
    }
    Check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), "buffer");
    spng_ihdr ihdr{};
    Check(spng_get_ihdr(ctx.get(), &ihdr), "header");
    // Bounds the two reserves below, which rest on the header alone, before any pixel is decoded.
    if (ihdr.width > 65536 || ihdr.height > 65536) {
        Fail("unexpected size");
    }
    PngImage image;
    image.width = static_cast<int>(ihdr.width);
    image.height = static_cast<int>(ihdr.height);
    const std::size_t count = std::size_t{ihdr.width} * std::size_t{ihdr.height};
    image.pixels.reserve(count);
    image.alpha.reserve(count);
    // Without SPNG_DECODE_TRNS only an alpha channel gives alpha; 16-bit
    // samples are rounded to 8 bits here rather than cut.
    if (ihdr.bit_depth == 16) {
        const std::vector<std::uint16_t> samples =
            Decode<std::uint16_t>(ctx.get(), SPNG_FMT_RGBA16);
        const auto eight = [](std::uint16_t value) {
            // Adding 32767, half the divisor, rounds to the nearest value: 255 gives (65025 +
            // 32767) / 65535 = 1, where dropping the low byte would give 0.
            return static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
        };
        for (std::size_t i = 0; i + 3 < samples.size(); i += 4) {
            image.pixels.push_back(
                MakeColour(eight(samples[i]), eight(samples[i + 1]), eight(samples[i + 2])));
            image.alpha.push_back(eight(samples[i + 3]));
        }
    } else {
        const std::vector<std::uint8_t> samples = Decode<std::uint8_t>(ctx.get(), SPNG_FMT_RGBA8);
        for (std::size_t i = 0; i + 3 < samples.size(); i += 4) {
            image.pixels.push_back(MakeColour(samples[i], samples[i + 1], samples[i + 2]));
            image.alpha.push_back(samples[i + 3]);
        }
    }
    // At and AlphaAt index without a bounds check, so both vectors must hold exactly width x
    // height entries.
    if (image.pixels.size() != count) {
        Fail("bad image data");
    }
    return image;
}

PngImage ReadPng(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot open " + path);
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return DecodePng(bytes);
}

}  // namespace framerun::pngtest
