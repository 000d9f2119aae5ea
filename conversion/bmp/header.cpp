#include "conversion/bmp/header.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>

#include "conversion/base/byte_cursor.h"
#include "framerun/failures.h"

namespace framerun::bmp {

using colour::MakeColour;

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint64_t kHeaderSizeEnd = kFileHeaderSize + 4;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// Bit-field masks sit here whatever the header size: right after a 40-byte
// header, or inside a longer one, which keeps its own mask fields there.
constexpr std::uint64_t kMaskOffset = kFileHeaderSize + kInfoHeaderSize;

// What went wrong, kept apart from the message a user sees; Fail maps each to
// its one exception.
enum class Fault {
    ShortFile,  // the file ends inside its headers, masks or colour table
    Invalid,    // not a picture this reader takes
    TooLarge,   // more pixels than a frame may hold
};

[[noreturn]] void Fail(Fault fault) {
    switch (fault) {
        case Fault::ShortFile:
            throw EReadError();
        case Fault::Invalid:
            throw EInvalidGraphic();
        case Fault::TooLarge:
            throw NotEnoughMemory();
    }
    throw EInvalidGraphic();
}

// A cursor over the first count bytes of the source, which must all be there.
ByteCursor Need(ByteSource& source, std::uint64_t count, std::uint64_t at) {
    const auto head = source.Head(count);
    if (head.size() < count) {
        Fail(Fault::ShortFile);
    }
    ByteCursor cursor(head);
    cursor.seek(static_cast<std::size_t>(at));
    return cursor;
}

// Unwraps a read that Need has already made safe; should it fail anyway, the
// file was short.
template <typename T>
T Field(std::optional<T> value) {
    if (!value) {
        Fail(Fault::ShortFile);
    }
    return *value;
}

bool IsContiguous(std::uint32_t mask) {
    if (mask == 0) {
        return true;
    }
    const std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

bool IsValidBitCount(std::uint32_t bits) {
    switch (bits) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Whether the compression fits the bit count and the row order.
bool IsValidCompression(std::uint32_t compression, std::uint32_t bits, bool topDown) {
    switch (compression) {
        case static_cast<std::uint32_t>(BmpCompression::Rgb):
            return true;
        case static_cast<std::uint32_t>(BmpCompression::Rle8):
            return bits == 8 && !topDown;
        case static_cast<std::uint32_t>(BmpCompression::Rle4):
            return bits == 4 && !topDown;
        case static_cast<std::uint32_t>(BmpCompression::BitFields):
        case static_cast<std::uint32_t>(BmpCompression::AlphaBitFields):
            return bits == 16 || bits == 32;
        default:
            return false;
    }
}

// The file header of a source that is not empty: the "BM" signature, and
// the offset of the pixel data it gives. Nothing for an empty source.
std::optional<std::uint64_t> ReadFileHeader(ByteSource& source) {
    const auto head = source.Head(kFileHeaderSize);
    if (head.empty()) {
        return std::nullopt;
    }
    if (head.size() < kFileHeaderSize) {
        Fail(Fault::ShortFile);
    }
    ByteCursor fileHeader(head);
    if (Field(fileHeader.read_u8()) != 'B' || Field(fileHeader.read_u8()) != 'M') {
        Fail(Fault::Invalid);
    }
    fileHeader.skip(8);  // file size and reserved fields: not used
    return Field(fileHeader.read_u32());
}

// The fields of either header kind that the reader uses.
struct RawHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
};

RawHeader ReadRawHeader(ByteSource& source) {
    RawHeader header;
    header.size = Field(Need(source, kHeaderSizeEnd, kFileHeaderSize).read_u32());
    if (header.size != kCoreHeaderSize && header.size < kInfoHeaderSize) {
        Fail(Fault::Invalid);
    }
    ByteCursor cursor = Need(source, kFileHeaderSize + header.size, kHeaderSizeEnd);
    if (header.size == kCoreHeaderSize) {
        header.width = Field(cursor.read_u16());
        header.height = Field(cursor.read_u16());
        header.planes = Field(cursor.read_u16());
        header.bitCount = Field(cursor.read_u16());
        return header;
    }
    header.width = Field(cursor.read_i32());
    header.height = Field(cursor.read_i32());
    header.planes = Field(cursor.read_u16());
    header.bitCount = Field(cursor.read_u16());
    header.compression = Field(cursor.read_u32());
    cursor.skip(12);  // image size and resolution: not used
    header.clrUsed = Field(cursor.read_u32());
    return header;
}

// The size, row order, bit count and compression of the picture the header
// describes, checked; the pixel count last.
BmpInfo CheckedPicture(const RawHeader& header) {
    if (header.planes != 1) {
        Fail(Fault::Invalid);
    }
    // The height is widened to 64 bits before this test, so INT32_MIN is
    // caught here instead of overflowing when negated.
    if (header.width <= 0 || header.height == 0 ||
        header.height == std::numeric_limits<std::int32_t>::min()) {
        Fail(Fault::Invalid);
    }
    const bool topDown = header.height < 0;
    const std::uint64_t width = static_cast<std::uint64_t>(header.width);
    const std::uint64_t height =
        static_cast<std::uint64_t>(topDown ? -header.height : header.height);
    if (!IsValidBitCount(header.bitCount) ||
        !IsValidCompression(header.compression, header.bitCount, topDown)) {
        Fail(Fault::Invalid);
    }
    if (width > kMaxPicturePixels / height) {
        Fail(Fault::TooLarge);
    }

    BmpInfo info;
    info.width = static_cast<int>(width);
    info.height = static_cast<int>(height);
    info.topDown = topDown;
    info.bitCount = static_cast<int>(header.bitCount);
    info.compression = static_cast<BmpCompression>(header.compression);
    return info;
}

// The channel masks of a picture: read for BI_BITFIELDS and
// BI_ALPHABITFIELDS, the defaults of BI_RGB otherwise (none below 16 bits).
// headersEnd is where the headers end; returns where the masks end, or
// headersEnd when they lie inside the headers or are not stored. The alpha
// mask is read where one is stored, never beyond what the masks and headers
// need anyway.
std::uint64_t ReadChannelMasks(ByteSource& source, BmpInfo& info, std::uint64_t headersEnd) {
    if (info.compression == BmpCompression::BitFields ||
        info.compression == BmpCompression::AlphaBitFields) {
        const std::uint64_t maskCount = info.compression == BmpCompression::AlphaBitFields ? 4 : 3;
        const std::uint64_t masksEnd = kMaskOffset + 4 * maskCount;
        // An alpha mask follows the colour masks: the fourth mask of
        // BI_ALPHABITFIELDS, or a field of a header long enough to hold it.
        const bool alphaStored = maskCount == 4 || headersEnd >= kMaskOffset + 16;
        ByteCursor masks = Need(source, masksEnd, kMaskOffset);
        info.redMask = Field(masks.read_u32());
        info.greenMask = Field(masks.read_u32());
        info.blueMask = Field(masks.read_u32());
        if (!IsContiguous(info.redMask) || !IsContiguous(info.greenMask) ||
            !IsContiguous(info.blueMask) || (info.redMask & info.greenMask) != 0 ||
            (info.redMask & info.blueMask) != 0 || (info.greenMask & info.blueMask) != 0) {
            Fail(Fault::Invalid);
        }
        if (alphaStored) {
            // Within what Need has read already: the fourth mask, or the
            // header itself. An alpha mask that cannot be one (odd, over a
            // colour's bits, past a 16-bit pixel's) is ignored.
            const std::uint32_t alpha =
                Field(Need(source, kMaskOffset + 16, kMaskOffset + 12).read_u32());
            const std::uint32_t colours = info.redMask | info.greenMask | info.blueMask;
            const std::uint32_t pixelBits = info.bitCount == 16 ? 0xFFFF : 0xFFFFFFFF;
            if (alpha != 0 && IsContiguous(alpha) && (alpha & colours) == 0 &&
                (alpha & ~pixelBits) == 0) {
                info.alphaMask = alpha;
            }
        }
        return std::max(headersEnd, masksEnd);
    }
    if (info.bitCount == 16) {
        info.redMask = 0x7C00;
        info.greenMask = 0x03E0;
        info.blueMask = 0x001F;
    } else if (info.bitCount > 16) {
        info.redMask = 0xFF0000;
        info.greenMask = 0x00FF00;
        info.blueMask = 0x0000FF;
    }
    return headersEnd;
}

// The colour table of a picture of 1 to 8 bits, which starts at tableStart;
// returns where it ends.
std::uint64_t ReadColourTable(ByteSource& source, const RawHeader& header, BmpInfo& info,
                              std::uint64_t tableStart) {
    const bool core = header.size == kCoreHeaderSize;
    const std::uint32_t room = std::uint32_t{1} << header.bitCount;
    const std::uint32_t entries =
        (core || header.clrUsed == 0 || header.clrUsed > room) ? room : header.clrUsed;
    const std::uint64_t entrySize = core ? 3 : 4;
    const std::uint64_t tableEnd = tableStart + entries * entrySize;
    ByteCursor table = Need(source, tableEnd, tableStart);
    info.table.reserve(entries);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::uint8_t blue = Field(table.read_u8());
        const std::uint8_t green = Field(table.read_u8());
        const std::uint8_t red = Field(table.read_u8());
        if (!core) {
            table.skip(1);  // reserved
        }
        info.table.push_back(MakeColour(red, green, blue));
    }
    return tableEnd;
}

}  // namespace

std::uint64_t BmpInfo::PixelDataSize() const noexcept {
    if (IsRle()) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return RowStride() * static_cast<std::uint64_t>(height);
}

BmpInfo ReadBmpInfo(ByteSource& source) {
    const std::optional<std::uint64_t> bfOffBits = ReadFileHeader(source);
    if (!bfOffBits) {
        return BmpInfo{};  // the empty picture
    }
    const RawHeader header = ReadRawHeader(source);
    BmpInfo info = CheckedPicture(header);
    // End of the headers and masks: where a colour table starts, and the
    // earliest place pixel data can.
    std::uint64_t dataStart = ReadChannelMasks(source, info, kFileHeaderSize + header.size);
    if (info.HasTable()) {
        dataStart = ReadColourTable(source, header, info, dataStart);
    }
    info.pixelOffset = std::max(*bfOffBits, dataStart);
    return info;
}

}  // namespace framerun::bmp
