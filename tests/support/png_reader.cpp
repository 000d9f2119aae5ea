#include "support/png_reader.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "conversion/base/byte_cursor.h"

namespace framerun::pngtest {

using namespace job;

namespace {

[[noreturn]] void Fail(const std::string& why) {
    throw std::runtime_error("PNG: " + why);
}

std::uint32_t BigEndian32(std::span<const std::uint8_t> b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
           std::uint32_t{b[3]};
}

std::span<const std::uint8_t> Take(ByteCursor& cursor, std::size_t count, const char* what) {
    const auto bytes = cursor.read_bytes(count);
    if (!bytes) {
        Fail(std::string("cut short in ") + what);
    }
    return *bytes;
}

int Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) {
        return a;
    }
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; rows keep their leading filter byte.
void Unfilter(std::vector<std::uint8_t>& data, std::size_t rowBytes, std::size_t height,
              std::size_t pixelBytes) {
    const std::size_t stride = rowBytes + 1;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t row = y * stride + 1;
        const std::size_t above = row - stride;  // only used when y > 0
        const std::uint8_t filter = data[row - 1];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= pixelBytes ? data[row + i - pixelBytes] : 0;
            const int b = y > 0 ? data[above + i] : 0;
            const int c = (y > 0 && i >= pixelBytes) ? data[above + i - pixelBytes] : 0;
            int predictor = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    predictor = a;
                    break;
                case 2:
                    predictor = b;
                    break;
                case 3:
                    predictor = (a + b) / 2;
                    break;
                case 4:
                    predictor = Paeth(a, b, c);
                    break;
                default:
                    Fail("unknown filter " + std::to_string(filter));
            }
            data[row + i] = static_cast<std::uint8_t>(data[row + i] + predictor);
        }
    }
}

}  // namespace

PngImage DecodePng(std::span<const std::uint8_t> bytes) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                               '\r', '\n', 0x1A, '\n'};
    ByteCursor cursor(bytes);
    const auto signature = Take(cursor, 8, "signature");
    if (!std::equal(signature.begin(), signature.end(), kSignature.begin())) {
        Fail("not a PNG file");
    }
    PngImage image;
    int depth = 0;
    int colourType = -1;
    std::vector<Colour> palette;
    std::vector<std::uint8_t> compressed;
    for (bool ended = false; !ended;) {
        const std::uint32_t length = BigEndian32(Take(cursor, 4, "chunk length"));
        const auto typeAndData = Take(cursor, 4 + std::size_t{length}, "chunk");
        const std::uint32_t crc = BigEndian32(Take(cursor, 4, "chunk CRC"));
        if (crc != ::crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size()))) {
            Fail("bad chunk CRC");
        }
        const std::string type(typeAndData.begin(), typeAndData.begin() + 4);
        const auto data = typeAndData.subspan(4);
        if (type == "IHDR") {
            if (data.size() != 13) {
                Fail("bad IHDR");
            }
            image.width = static_cast<int>(BigEndian32(data.subspan(0, 4)));
            image.height = static_cast<int>(BigEndian32(data.subspan(4, 4)));
            depth = data[8];
            colourType = data[9];
            if (data[12] != 0) {
                Fail("interlaced pictures are not read");
            }
        } else if (type == "PLTE") {
            for (std::size_t i = 0; i + 2 < data.size(); i += 3) {
                palette.push_back(MakeColour(data[i], data[i + 1], data[i + 2]));
            }
        } else if (type == "IDAT") {
            compressed.insert(compressed.end(), data.begin(), data.end());
        } else if (type == "IEND") {
            ended = true;
        }
    }
    int channels = 0;
    switch (colourType) {
        case 0:
        case 3:
            channels = 1;
            break;
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            Fail("unknown colour type " + std::to_string(colourType));
    }
    if (image.width <= 0 || image.height <= 0 || image.width > 65536 || image.height > 65536) {
        Fail("unexpected size");
    }
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    const std::size_t bitsPerPixel = static_cast<std::size_t>(channels * depth);
    const std::size_t rowBytes = (width * bitsPerPixel + 7) / 8;
    std::vector<std::uint8_t> raw(height * (rowBytes + 1));
    uLongf rawSize = static_cast<uLongf>(raw.size());
    if (::uncompress(raw.data(), &rawSize, compressed.data(),
                     static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        Fail("bad image data");
    }
    Unfilter(raw, rowBytes, height, std::max<std::size_t>(1, bitsPerPixel / 8));

    // Sample c of pixel x in row y, scaled to 8 bits.
    const auto sample = [&](std::size_t y, std::size_t x, int c) -> int {
        const std::size_t row = y * (rowBytes + 1) + 1;
        const std::size_t index =
            x * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        if (depth == 16) {
            const int value = raw[row + 2 * index] << 8 | raw[row + 2 * index + 1];
            return (value * 255 + 32767) / 65535;
        }
        if (depth == 8) {
            return raw[row + index];
        }
        const std::size_t bit = index * static_cast<std::size_t>(depth);
        const int shift = 8 - depth - static_cast<int>(bit % 8);
        const int value = (raw[row + bit / 8] >> shift) & ((1 << depth) - 1);
        return colourType == 3 ? value : value * 255 / ((1 << depth) - 1);
    };
    image.pixels.reserve(width * height);
    image.alpha.reserve(width * height);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const auto channel = [&](int c) { return static_cast<std::uint8_t>(sample(y, x, c)); };
            switch (colourType) {
                case 0:
                case 4:
                    image.pixels.push_back(MakeColour(channel(0), channel(0), channel(0)));
                    break;
                case 3: {
                    const std::size_t entry = channel(0);
                    if (entry >= palette.size()) {
                        Fail("palette index past the palette");
                    }
                    image.pixels.push_back(palette[entry]);
                    break;
                }
                default:
                    image.pixels.push_back(MakeColour(channel(0), channel(1), channel(2)));
                    break;
            }
            image.alpha.push_back(colourType == 4   ? channel(1)
                                  : colourType == 6 ? channel(3)
                                                    : std::uint8_t{255});
        }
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
