#include "reference/tbitmap.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "conversion/bmp/bmp_file.h"
#include "conversion/bmp/header.h"
#include "conversion/bmp/row_decoder.h"
#include "conversion/colour/reduction.h"
#include "framerun/byte_source.h"
#include "reference/whole_frame_decode.h"

namespace framerun::reference {

using bmp::BmpFile;
using bmp::IdentityMap;
using bmp::ReadBmpInfo;
using colour::OwnFrameTable;
using colour::ReduceTable;
using colour::SystemPalette16;

namespace {

// The bytes from begin up to end, or up to the end of the input.
std::vector<std::uint8_t> ReadRange(ByteSource& source, std::uint64_t begin, std::uint64_t end) {
    constexpr std::size_t kPiece = 1 << 20;
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, end - at));
        const std::size_t old = bytes.size();
        bytes.resize(old + want);
        const std::size_t got = source.ReadAt(at, std::span(bytes).subspan(old));
        bytes.resize(old + got);
        if (got < want) {
            break;
        }
        at += got;
    }
    return bytes;
}

}  // namespace

// Loading only reads and checks the file; the pixels are decoded on the first
// pixel query or at the reduction, whichever comes first. A direct picture
// reduced before any query is decoded straight to palette indexes.
struct TBitmap::Impl {
    BmpInfo info;
    std::vector<std::uint8_t> data;     // stored pixel data, until decoded
    std::vector<std::uint8_t> plane;    // table values, then palette indexes
    bool decoded = false;               // plane holds the values of a table picture
    bool reduced = false;               // plane holds indexes into frameTable
    std::array<Colour, 256> colours{};  // colour of each table value; black past the table
    std::array<Colour, 16> frameTable = SystemPalette16;
    TPixelFormat format = pfDevice;

    void Load(ByteSource& source) {
        info = ReadBmpInfo(source);
        if (info.Empty()) {
            return;
        }
        const std::uint64_t size = info.PixelDataSize();
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t end = size > limit - info.pixelOffset ? limit : info.pixelOffset + size;
        data = ReadRange(source, info.pixelOffset, end);
        std::copy(info.table.begin(), info.table.end(), colours.begin());
    }

    std::size_t At(int x, int y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(info.width) +
               static_cast<std::size_t>(x);
    }

    void DecodeValues() {
        if (!decoded) {
            plane = DecodeTableValues(info, data, IdentityMap());
            data = {};
            decoded = true;
        }
    }

    void Reduce() {
        if (reduced || info.Empty()) {
            reduced = true;
            return;
        }
        if (info.HasTable()) {
            if (info.KeepsOwnTable()) {
                DecodeValues();
                frameTable = OwnFrameTable(info.table);
            } else if (decoded) {
                // The values were read as loaded first; reduce them in place.
                const auto indexes = ReduceTable(info.table);
                for (auto& value : plane) {
                    value = indexes[value];
                }
            } else {
                // Straight to palette indexes, in one pass over the data.
                plane = DecodeTableValues(info, data, ReduceTable(info.table));
                data = {};
            }
        } else {
            plane = DecodeDirectIndexes(info, data);
            data = {};
        }
        reduced = true;
    }
};

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}
TBitmap::~TBitmap() = default;
TBitmap::TBitmap(TBitmap&&) noexcept = default;
TBitmap& TBitmap::operator=(TBitmap&&) noexcept = default;

void TBitmap::LoadFromFile(const std::string& fileName) {
    BmpFile file(fileName);
    auto loaded = std::make_unique<Impl>();
    loaded->Load(file);
    impl_ = std::move(loaded);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bytes) {
    SpanSource source(bytes);
    auto loaded = std::make_unique<Impl>();
    loaded->Load(source);
    impl_ = std::move(loaded);
}

TPixelFormat TBitmap::PixelFormat() const noexcept {
    return impl_ ? impl_->format : pfDevice;
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    if (format == pf4bit) {
        impl_->Reduce();
        impl_->format = pf4bit;
    }
}

int TBitmap::Width() const noexcept {
    return impl_ ? impl_->info.width : 0;
}

int TBitmap::Height() const noexcept {
    return impl_ ? impl_->info.height : 0;
}

Colour TBitmap::Pixels(int x, int y) const {
    if (!impl_ || x < 0 || y < 0 || x >= impl_->info.width || y >= impl_->info.height) {
        return 0;  // outside the picture, as for the empty one: black
    }
    Impl& image = *impl_;
    if (image.reduced) {
        return image.frameTable[image.plane[image.At(x, y)]];
    }
    if (image.info.HasTable()) {
        image.DecodeValues();
        return image.colours[image.plane[image.At(x, y)]];
    }
    return DirectColourAt(image.info, image.data, x, y);
}

FrameImage TBitmap::TakeFrame() {
    if (!impl_) {
        impl_ = std::make_unique<Impl>();
    }
    impl_->Reduce();
    auto taken = std::exchange(impl_, std::make_unique<Impl>());
    impl_->format = taken->format;
    if (taken->info.Empty()) {
        return FrameImage();
    }
    return FrameImage(taken->info.width, taken->info.height, taken->frameTable,
                      std::move(taken->plane));
}

}  // namespace framerun::reference
