#include "tools/frame_maker.h"

#include <algorithm>
#include <cstring>

#include "conversion/base/little_endian.h"

namespace framerun::tools {

namespace {

struct Rgb {
    std::uint8_t r, g, b;
};

// The colour of pixel (x, y), row 0 at the top, in frame t.
Rgb Scene(int x, int y, int width, int height, long t, std::uint32_t* noise) {
    const int band = height * 3 / 4;
    if (noise != nullptr && y >= band && y < band + height / 10) {
        *noise = *noise * 1664525u + 1013904223u;
        return {static_cast<std::uint8_t>(*noise >> 24), static_cast<std::uint8_t>(*noise >> 16),
                static_cast<std::uint8_t>(*noise >> 8)};
    }
    const int radius = std::max(4, height / 6);
    const int cx = static_cast<int>((t * 7) % width);
    const int cy = height / 3;
    const long dx = x - cx;
    const long dy = y - cy;
    if (dx * dx + dy * dy <= long{radius} * radius) {
        return {255, 255, 0};
    }
    if (y < height / 2) {
        return {0, 0, 128};  // sky
    }
    return x < width / 2 ? Rgb{0, 128, 0} : Rgb{128, 128, 128};
}

}  // namespace

std::vector<std::uint8_t> MakeFrame(const FrameOptions& o, long t) {
    const int bits = o.bits;
    const std::uint32_t stride = ((static_cast<std::uint32_t>(o.width) * bits + 31) / 32) * 4;
    const std::uint32_t tableEntries = bits <= 8 ? (1u << bits) : 0;
    const std::uint32_t offset = 14 + 40 + tableEntries * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(o.height);
    std::vector<std::uint8_t> f;
    f.reserve(offset + imageSize);
    f.push_back('B');
    f.push_back('M');
    AppendLe32(f, offset + imageSize);
    AppendLe32(f, 0);
    AppendLe32(f, offset);
    AppendLe32(f, 40);
    AppendLe32(f, static_cast<std::uint32_t>(o.width));
    AppendLe32(f, static_cast<std::uint32_t>(o.height));
    AppendLe16(f, 1);
    AppendLe16(f, static_cast<std::uint32_t>(bits));
    AppendLe32(f, 0);
    AppendLe32(f, imageSize);
    AppendLe32(f, 2835);
    AppendLe32(f, 2835);
    AppendLe32(f, tableEntries);
    AppendLe32(f, 0);
    // Colour tables: a 6x7x6 colour cube for 8 bits, the text palette for 4.
    static const Rgb kText[16] = {{0, 0, 0},       {0, 0, 128},   {0, 128, 0},   {0, 128, 128},
                                  {128, 0, 0},     {128, 0, 128}, {128, 128, 0}, {192, 192, 192},
                                  {128, 128, 128}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                  {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
    for (std::uint32_t i = 0; i < tableEntries; ++i) {
        Rgb c{};
        if (bits == 4) {
            c = kText[i];
        } else {
            c = {static_cast<std::uint8_t>(i % 6 * 51), static_cast<std::uint8_t>(i / 6 % 7 * 42),
                 static_cast<std::uint8_t>(i / 42 % 6 * 51)};
        }
        f.push_back(c.b);
        f.push_back(c.g);
        f.push_back(c.r);
        f.push_back(0);
    }
    std::uint32_t noise = static_cast<std::uint32_t>(t) * 2654435761u;
    std::vector<std::uint8_t> row(stride);
    for (int y = o.height - 1; y >= 0; --y) {  // bottom-up
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < o.width; ++x) {
            const Rgb c = Scene(x, y, o.width, o.height, t, o.noise ? &noise : nullptr);
            const auto ux = static_cast<std::size_t>(x);
            if (bits == 24) {
                row[ux * 3] = c.b;
                row[ux * 3 + 1] = c.g;
                row[ux * 3 + 2] = c.r;
            } else if (bits == 16) {
                const unsigned word = (c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3);
                row[ux * 2] = static_cast<std::uint8_t>(word);
                row[ux * 2 + 1] = static_cast<std::uint8_t>(word >> 8);
            } else if (bits == 8) {
                row[ux] = static_cast<std::uint8_t>((c.r + 25) / 51 + (c.g + 21) / 42 * 6 +
                                                    (c.b + 25) / 51 * 42);
            } else {
                // Nearest text colour by squared distance.
                int best = 0;
                long bestD = -1;
                for (int i = 0; i < 16; ++i) {
                    const long dr = c.r - kText[i].r;
                    const long dg = c.g - kText[i].g;
                    const long db = c.b - kText[i].b;
                    const long d = dr * dr + dg * dg + db * db;
                    if (bestD < 0 || d < bestD) {
                        best = i;
                        bestD = d;
                    }
                }
                row[ux / 2] |= static_cast<std::uint8_t>(ux % 2 == 0 ? best << 4 : best);
            }
        }
        if (o.rle) {
            // Encoded runs only, then end of line: valid RLE8 at any content.
            for (std::size_t x = 0; x < static_cast<std::size_t>(o.width);) {
                std::size_t n = 1;
                while (n < 255 && x + n < static_cast<std::size_t>(o.width) &&
                       row[x + n] == row[x]) {
                    ++n;
                }
                f.push_back(static_cast<std::uint8_t>(n));
                f.push_back(row[x]);
                x += n;
            }
            f.push_back(0);
            f.push_back(0);
        } else {
            f.insert(f.end(), row.begin(), row.end());
        }
    }
    if (o.rle) {
        f.push_back(0);
        f.push_back(1);
        // Patch the file size, the compression and the image size.
        const auto patch = [&f](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) {
                f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
            }
        };
        patch(2, static_cast<std::uint32_t>(f.size()));
        patch(30, 1);
        patch(34, static_cast<std::uint32_t>(f.size() - offset));
    }
    return f;
}

}  // namespace framerun::tools
