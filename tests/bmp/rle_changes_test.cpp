// RLE pixel data decoded as the changes of each row gives, row by row, the
// keys of decoding it into a plane of pixels: on every RLE variant cut at
// every length, and on random streams of every escape, with maps that give
// many values one key and pixels the data does not reach a key of their own.
#include "conversion/bmp/rle_changes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bmp/bmp_cases.h"
#include "conversion/bmp/rle.h"
#include "framerun/byte_source.h"
#include "support/bmp_writer.h"

namespace framerun::bmp {
namespace {

using Bytes = std::vector<std::uint8_t>;
using bmptest::BmpFields;
using bmptest::kRle4;
using bmptest::kRle8;
using bmptest::WriteBmp;

// Compares the two decoders on a file; "" when they agree, else where not.
std::string Compare(const Bytes& file, const ValueMap& map, RleRowChanges& changes) {
    SpanSource source(file);
    const BmpInfo info = ReadBmpInfo(source);
    if (!info.IsRle() || info.Empty()) {
        return "";
    }
    const std::span<const std::uint8_t> data = info.pixelOffset < file.size()
                                                   ? std::span<const std::uint8_t>(file).subspan(
                                                         static_cast<std::size_t>(info.pixelOffset))
                                                   : std::span<const std::uint8_t>();
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(info.Pixels()));
    DecodeRleValuesInto(info, data, map, plane);
    changes.Decode(info, data, map);
    const auto width = static_cast<std::size_t>(info.width);
    for (std::size_t y = 0; y < static_cast<std::size_t>(info.height); ++y) {
        const KeyChangesView row = changes.Row(y);
        if (row.width != width) {
            return "row " + std::to_string(y) + ": width " + std::to_string(row.width);
        }
        // The row's keys pixel by pixel, from its changes.
        std::vector<std::uint8_t> keys(width, row.first);
        for (std::size_t k = 0; k < row.count; ++k) {
            if (row.at[k] == 0 || row.at[k] >= width || (k > 0 && row.at[k] <= row.at[k - 1])) {
                return "row " + std::to_string(y) + ": change at " + std::to_string(row.at[k]);
            }
            const std::uint8_t before = k == 0 ? row.first : row.key[k - 1];
            if (row.key[k] == before) {
                return "row " + std::to_string(y) + ": no change at " + std::to_string(row.at[k]);
            }
            std::fill(keys.begin() + row.at[k], keys.end(), row.key[k]);
        }
        const std::vector<std::uint8_t> want(plane.begin() + static_cast<long>(y * width),
                                             plane.begin() + static_cast<long>((y + 1) * width));
        if (keys != want) {
            return "row " + std::to_string(y) + " differs";
        }
    }
    return "";
}

// A map of few keys, many values sharing one, and value 0 (pixels the data
// does not reach) with a key of its own.
ValueMap FewKeys(std::mt19937& random) {
    ValueMap map{};
    for (std::size_t v = 1; v < map.size(); ++v) {
        map[v] = static_cast<std::uint8_t>(1 + random() % 3);
    }
    map[0] = 9;
    return map;
}

TEST(RleRowChanges, GivesThePlanesKeysForEveryVariantCutAnywhere) {
    std::mt19937 random(71);
    RleRowChanges changes;  // one decoder for all: its buffers are reused
    for (const bmptest::Variant& v : bmptest::RleVariants()) {
        for (const ValueMap& map : {IdentityMap(), FewKeys(random)}) {
            for (std::size_t size = v.pixelStart; size <= v.file.size(); ++size) {
                EXPECT_EQ(Compare(bmptest::Cut(v.file, size), map, changes), "")
                    << v.name << " cut to " << size << " bytes";
            }
        }
    }
}

TEST(RleRowChanges, GivesThePlanesKeysForRandomStreams) {
    std::mt19937 random(73);
    RleRowChanges changes;
    for (int round = 0; round < 3000; ++round) {
        const bool rle4 = round % 2 == 0;
        BmpFields fields;
        fields.width = 1 + static_cast<std::int32_t>(random() % (round % 3 == 0 ? 300 : 40));
        fields.height = 1 + static_cast<std::int32_t>(random() % 6);
        fields.bitCount = rle4 ? 4 : 8;
        fields.compression = rle4 ? kRle4 : kRle8;
        fields.table.assign(rle4 ? 16 : 256, 0);
        // Runs short and long, of few values (so that runs meet with one
        // key), absolute runs, ends of line, deltas (some only to the right,
        // some past the row's end), an end of bitmap now and then, and bytes
        // of anything.
        Bytes& s = fields.pixels;
        const int tokens = 1 + static_cast<int>(random() % 40);
        for (int t = 0; t < tokens; ++t) {
            const unsigned kind = random() % 16;
            if (kind < 8) {
                const auto count =
                    static_cast<std::uint8_t>(kind < 6 ? 1 + random() % 16 : 1 + random() % 255);
                s.insert(s.end(), {count, static_cast<std::uint8_t>(random() % 5)});
            } else if (kind < 11) {
                const auto count = static_cast<std::uint8_t>(3 + random() % 30);
                s.insert(s.end(), {0, count});
                const std::size_t bytes = rle4 ? (count + 1u) / 2 : count;
                for (std::size_t i = 0; i < bytes + bytes % 2; ++i) {
                    s.push_back(static_cast<std::uint8_t>(random() % 6));
                }
            } else if (kind < 13) {
                s.insert(s.end(), {0, 0});
            } else if (kind < 15) {
                s.insert(s.end(), {0, 2, static_cast<std::uint8_t>(random() % 50),
                                   static_cast<std::uint8_t>(random() % 3)});
            } else if (random() % 4 == 0) {
                s.insert(s.end(), {0, 1});
            } else {
                s.push_back(static_cast<std::uint8_t>(random()));
            }
        }
        const ValueMap map = FewKeys(random);
        EXPECT_EQ(Compare(WriteBmp(fields), map, changes), "")
            << "round " << round << ", " << fields.width << " x " << fields.height;
    }
}

TEST(RleRowChanges, GivesThePlanesKeysForLongStringsOfShortRuns) {
    // Detailed RLE8 pictures: rows of tens or hundreds of short encoded
    // runs, taken many at a time, that end at the row's end or run past it,
    // with an escape now and then anywhere among them, and data that may
    // end anywhere.
    std::mt19937 random(79);
    // First rows where every pixel is a run of its own and a change: as
    // many changes as the row has pixels, the most a row can have.
    for (const std::int32_t width : {31, 32, 33, 63, 64, 65, 66, 96, 97, 128, 200}) {
        BmpFields fields;
        fields.width = width;
        fields.height = 1;
        fields.bitCount = 8;
        fields.compression = kRle8;
        fields.table.assign(256, 0);
        for (std::int32_t x = 0; x < width; ++x) {
            fields.pixels.insert(fields.pixels.end(), {1, static_cast<std::uint8_t>(1 + x % 2)});
        }
        fields.pixels.insert(fields.pixels.end(), {0, 1});
        RleRowChanges fresh;  // its buffers sized for this picture alone
        EXPECT_EQ(Compare(WriteBmp(fields), IdentityMap(), fresh), "") << width << " pixels";
    }
    RleRowChanges changes;
    for (int round = 0; round < 1500; ++round) {
        BmpFields fields;
        fields.width = 1 + static_cast<std::int32_t>(random() % 800);
        fields.height = 1 + static_cast<std::int32_t>(random() % 4);
        fields.bitCount = 8;
        fields.compression = kRle8;
        fields.table.assign(256, 0);
        const bool fewValues = round % 2 == 0;
        Bytes& s = fields.pixels;
        for (std::int32_t y = 0; y < fields.height; ++y) {
            const int runs = 1 + static_cast<int>(random() % 150);
            for (int r = 0; r < runs; ++r) {
                const unsigned kind = random() % 64;
                if (kind == 0) {
                    s.insert(s.end(), {0, 2, static_cast<std::uint8_t>(random() % 20), 0});
                } else if (kind == 1) {
                    s.insert(s.end(), {0, 3, 7, 8, 9, 0});
                } else {
                    const auto count = static_cast<std::uint8_t>(kind < 60 ? 1 + random() % 8
                                                                           : 1 + random() % 255);
                    const auto value =
                        static_cast<std::uint8_t>(fewValues ? random() % 4 : random());
                    s.insert(s.end(), {count, value});
                }
            }
            if (random() % 4 != 0) {
                s.insert(s.end(), {0, 0});
            }
        }
        if (random() % 2 == 0) {
            s.resize(random() % (s.size() + 1));
        }
        const ValueMap map = round % 3 == 0 ? IdentityMap() : FewKeys(random);
        EXPECT_EQ(Compare(WriteBmp(fields), map, changes), "")
            << "round " << round << ", " << fields.width << " x " << fields.height;
    }
}

}  // namespace
}  // namespace framerun::bmp
