// Writes a numbered series of animation-like BMP frames (flat areas, a moving
// shape, a band of noise) for trying out and measuring the converter.
//
//   framerun-make-frames [--bits 24|8|4] [--size WxH] DIR FIRST COUNT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

struct Options {
    int bits = 24;
    int width = 320;
    int height = 200;
    std::string dir;
    long first = 10000;
    long count = 101;
};

void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

struct Rgb {
    std::uint8_t r, g, b;
};

// The colour of pixel (x, y), row 0 at the top, in frame t.
Rgb Scene(int x, int y, int width, int height, long t, std::uint32_t& noise) {
    const int band = height * 3 / 4;
    if (y >= band && y < band + height / 10) {
        noise = noise * 1664525u + 1013904223u;
        return {static_cast<std::uint8_t>(noise >> 24), static_cast<std::uint8_t>(noise >> 16),
                static_cast<std::uint8_t>(noise >> 8)};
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

std::vector<std::uint8_t> MakeFrame(const Options& o, long t) {
    const int bits = o.bits;
    const std::uint32_t stride = ((static_cast<std::uint32_t>(o.width) * bits + 31) / 32) * 4;
    const std::uint32_t tableEntries = bits <= 8 ? (1u << bits) : 0;
    const std::uint32_t offset = 14 + 40 + tableEntries * 4;
    const std::uint32_t imageSize = stride * static_cast<std::uint32_t>(o.height);
    std::vector<std::uint8_t> f;
    f.reserve(offset + imageSize);
    f.push_back('B');
    f.push_back('M');
    Put32(f, offset + imageSize);
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 40);
    Put32(f, static_cast<std::uint32_t>(o.width));
    Put32(f, static_cast<std::uint32_t>(o.height));
    Put16(f, 1);
    Put16(f, static_cast<std::uint32_t>(bits));
    Put32(f, 0);
    Put32(f, imageSize);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, tableEntries);
    Put32(f, 0);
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
            const Rgb c = Scene(x, y, o.width, o.height, t, noise);
            const auto ux = static_cast<std::size_t>(x);
            if (bits == 24) {
                row[ux * 3] = c.b;
                row[ux * 3 + 1] = c.g;
                row[ux * 3 + 2] = c.r;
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
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

int Usage() {
    std::cerr << "usage: framerun-make-frames [--bits 24|8|4] [--size WxH] DIR FIRST COUNT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--bits" && i + 1 < argc) {
            o.bits = std::atoi(argv[++i]);
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &o.width, &o.height) != 2) {
                return Usage();
            }
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 3 || (o.bits != 24 && o.bits != 8 && o.bits != 4) || o.width <= 0 ||
        o.height <= 0 || o.width > 16384 || o.height > 16384) {
        return Usage();
    }
    o.dir = operands[0];
    o.first = std::strtol(operands[1].c_str(), nullptr, 10);
    o.count = std::strtol(operands[2].c_str(), nullptr, 10);
    for (long t = 0; t < o.count; ++t) {
        const std::string path = o.dir + "/" + std::to_string(o.first + t) + ".bmp";
        const auto bytes = MakeFrame(o, t);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        if (!out) {
            std::cerr << "framerun-make-frames: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
