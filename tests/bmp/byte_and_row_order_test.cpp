// The two orders every layer shares: numbers stored low byte first
// (little_endian.h, read back by ByteCursor), and the rows of a BMP stored
// bottom-up unless the picture is top-down (BmpInfo::StoredRow, PictureRow).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ios>
#include <vector>

#include "conversion/base/byte_cursor.h"
#include "conversion/base/little_endian.h"
#include "conversion/bmp/header.h"
#include "framerun/byte_source.h"
#include "support/bmp_writer.h"

namespace framerun {

using bmp::BmpInfo;
using bmp::ReadBmpInfo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Byte order

TEST(ByteOrder, StoresPutTheLowByteFirstAndTouchNothingElse) {
    // The filler 0xAA makes stray writes visible: a store at offset 1 may change bytes 1 to 4
    // only, so bytes 0 and 5 to 7 must still be 0xAA.
    Bytes bytes(8, 0xAA);
    StoreLe32(bytes.data() + 1, 0x12345678);
    EXPECT_EQ(bytes, (Bytes{0xAA, 0x78, 0x56, 0x34, 0x12, 0xAA, 0xAA, 0xAA}));

    bytes.assign(8, 0xAA);
    StoreLe16(bytes.data() + 5, 0xABCD);
    EXPECT_EQ(bytes, (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xCD, 0xAB, 0xAA}));

    // A 16-bit store keeps the low half of a wider value.
    bytes.assign(4, 0xAA);
    StoreLe16(bytes.data() + 1, 0x9876FEDC);
    EXPECT_EQ(bytes, (Bytes{0xAA, 0xDC, 0xFE, 0xAA}));
}

TEST(ByteOrder, AppendsAddTheStoredBytesAfterWhatIsThere) {
    Bytes bytes = {'B', 'M'};
    AppendLe32(bytes, 0x01020304);
    AppendLe16(bytes, 0x0506);
    AppendLe16(bytes, 0x70809);  // only the low 16 bits
    EXPECT_EQ(bytes, (Bytes{'B', 'M', 0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 0x09, 0x08}));
}

TEST(ByteOrder, CursorReadsBackWhatWasStored) {
    // Most values sit on either side of a byte or sign boundary, such as 0xFF and 0x100.
    // 0xDEADBEEF has four different bytes, so any swap of their order changes what is read back.
    const std::vector<std::uint32_t> values = {0,          1,          0xFF,       0x100,
                                               0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                               0xFFFFFFFF, 0xDEADBEEF, 0x00C0FFEE};
    for (const std::uint32_t value : values) {
        Bytes bytes;
        AppendLe32(bytes, value);
        // The same value goes in again cut to 16 bits: 0x10000 appends two zero bytes, which is
        // why the 16-bit read is compared with a cast of the value.
        AppendLe16(bytes, value);
        ByteCursor cursor(bytes);
        EXPECT_EQ(cursor.read_u32(), value);
        EXPECT_EQ(cursor.read_u16(), static_cast<std::uint16_t>(value));
        EXPECT_EQ(cursor.remaining(), 0u);

        // The stores write in place, so the buffer needs its full 4 + 2 bytes beforehand, where
        // the appends grow theirs. Both ways must give the same six bytes.
        Bytes stored(6, 0);
        StoreLe32(stored.data(), value);
        StoreLe16(stored.data() + 4, value);
        EXPECT_EQ(stored, bytes) << std::hex << value;
    }
}

// ---------------------------------------------------------------------------
// Row order, as ReadBmpInfo gives it for a file of each kind

BmpInfo InfoOf(int width, int height) {
    bmptest::BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.bitCount = 24;
    // Each row is rounded up to a multiple of 4 bytes: width 3 takes 9 bytes, and (9 + 3) / 4 * 4
    // gives 12; width 2 takes 6 and gives 8. A negative height only marks the row order, so its
    // sign is dropped for the size.
    fields.pixels.assign(static_cast<std::size_t>(width * 3 + 3) / 4 * 4 *
                             static_cast<std::size_t>(height < 0 ? -height : height),
                         0);
    const Bytes file = bmptest::WriteBmp(fields);
    SpanSource source(file);
    return ReadBmpInfo(source);
}

TEST(RowOrder, BottomUpPicturesStoreTheirLastRowFirst) {
    for (const int height : {1, 2, 5, 1080}) {
        const BmpInfo info = InfoOf(3, height);
        ASSERT_FALSE(info.topDown);
        const auto rows = static_cast<std::uint64_t>(height);
        for (std::uint64_t row = 0; row < rows; ++row) {
            // With height 5, picture row 0 is stored row 4 and row 2 stays at 2; with height 1 the
            // only row maps to itself.
            EXPECT_EQ(info.StoredRow(row), rows - 1 - row) << "height " << height;
            EXPECT_EQ(info.PictureRow(rows - 1 - row), row) << "height " << height;
        }
    }
}

TEST(RowOrder, TopDownPicturesStoreTheirRowsInPictureOrder) {
    for (const int height : {1, 2, 5, 1080}) {
        const BmpInfo info = InfoOf(3, -height);
        ASSERT_TRUE(info.topDown);
        // The header holds the negative height, but info gives it back positive, with topDown
        // carrying the order.
        ASSERT_EQ(info.height, height);
        for (std::uint64_t row = 0; row < static_cast<std::uint64_t>(height); ++row) {
            EXPECT_EQ(info.StoredRow(row), row) << "height " << height;
            EXPECT_EQ(info.PictureRow(row), row) << "height " << height;
        }
    }
}

TEST(RowOrder, PictureRowUndoesStoredRowAndEveryRowIsStoredOnce) {
    for (const int height : {7, -7}) {
        const BmpInfo info = InfoOf(2, height);
        std::vector<int> seen(7, 0);
        for (std::uint64_t row = 0; row < 7; ++row) {
            const std::uint64_t stored = info.StoredRow(row);
            // This must stop the test before the next line, because indexing the vector with a row
            // of 7 or more would be out of bounds.
            ASSERT_LT(stored, 7u);
            ++seen[stored];
            EXPECT_EQ(info.PictureRow(stored), row);
        }
        // Seven rows landing on seven places must leave a count of 1 in each; two rows sharing a
        // place would show as a 2 and a 0.
        EXPECT_EQ(seen, std::vector<int>(7, 1)) << "height " << height;
    }
}

}  // namespace
}  // namespace framerun
