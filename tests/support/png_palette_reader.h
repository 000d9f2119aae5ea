// A palette PNG read back as the tests of the PNG writers need it:
// its header, its palette and one palette entry per pixel.
#pragma once

#include <spng.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framerun/palette.h"

namespace framerun::testkit {

struct IndexedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<colour::Colour> palette;
    std::vector<std::uint8_t> entries;  // rows from top to bottom

    std::uint8_t At(std::uint64_t x, std::uint64_t y) const { return entries.at(y * width + x); }
};

// Decodes a palette PNG of 1, 2, 4 or 8 bits; raises std::runtime_error when
// the bytes are not a valid PNG or the picture is not a palette picture.
inline IndexedPicture ReadIndexedPng(const std::vector<std::uint8_t>& bytes) {
    struct Free {
        void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
    };
    const std::unique_ptr<spng_ctx, Free> ctx(spng_ctx_new(0));
    const auto check = [](int status, const char* what) {
        if (status != 0) {
            throw std::runtime_error(std::string(what) + ": " + spng_strerror(status));
        }
    };
    check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()), "buffer");
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr), "ihdr");
    if (ihdr.color_type != SPNG_COLOR_TYPE_INDEXED) {
        throw std::runtime_error("not a palette picture");
    }
    IndexedPicture picture;
    picture.width = ihdr.width;
    picture.height = ihdr.height;
    picture.bitDepth = ihdr.bit_depth;
    picture.colourType = ihdr.color_type;
    const auto plte = std::make_unique<spng_plte>();
    check(spng_get_plte(ctx.get(), plte.get()), "plte");
    for (std::uint32_t i = 0; i < plte->n_entries; ++i) {
        const spng_plte_entry& e = plte->entries[i];
        picture.palette.push_back(colour::MakeColour(e.red, e.green, e.blue));
    }
    std::size_t size = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size), "size");
    std::vector<std::uint8_t> packed(size);
    check(spng_decode_image(ctx.get(), packed.data(), packed.size(), SPNG_FMT_PNG, 0), "decode");
    const std::size_t stride = size / ihdr.height;
    const int depth = ihdr.bit_depth;
    const auto perByte = static_cast<std::uint32_t>(8 / depth);
    const unsigned mask = (1U << depth) - 1;
    picture.entries.reserve(std::size_t{ihdr.width} * ihdr.height);
    for (std::uint32_t y = 0; y < ihdr.height; ++y) {
        for (std::uint32_t x = 0; x < ihdr.width; ++x) {
            const std::uint8_t byte = packed[y * stride + x / perByte];
            const int shift = 8 - depth * (static_cast<int>(x % perByte) + 1);
            picture.entries.push_back(static_cast<std::uint8_t>((byte >> shift) & mask));
        }
    }
    return picture;
}

}  // namespace framerun::testkit
