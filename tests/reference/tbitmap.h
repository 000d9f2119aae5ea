// The bitmap a frame is loaded into: reads a BMP file, reduces it to the 16
// palette colours and answers size and pixel queries. Used once per frame:
// create, LoadFromFile, SetPixelFormat(pf4bit), Height, Width, Pixels, release.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framerun/palette.h"
#include "reference/frame_image.h"

namespace framerun::reference {

enum class TPixelFormat {
    pfDevice,  // as loaded, with the file's own colours
    pf4bit,    // reduced to the 16 palette colours
};
inline constexpr TPixelFormat pfDevice = TPixelFormat::pfDevice;
inline constexpr TPixelFormat pf4bit = TPixelFormat::pf4bit;

class TBitmap {
  public:
    TBitmap();
    ~TBitmap();
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;

    // Reads a BMP file. A missing or unreadable file, or anything but a
    // regular file, raises EFOpenError "Cannot open file <fileName>"; a
    // file of 0 bytes loads as an empty picture. Other failures: those of
    // conversion/base/failures.h, as the BMP reader raises them.
    void LoadFromFile(const std::string& fileName);

    // The same as LoadFromFile on a file holding these bytes.
    void LoadFromBytes(std::span<const std::uint8_t> bytes);

    TPixelFormat PixelFormat() const noexcept;
    // pf4bit reduces the picture to the palette; an uncompressed 4-bit
    // picture keeps the colours of its own table. Setting pfDevice after
    // pf4bit changes nothing.
    void SetPixelFormat(TPixelFormat format);

    int Width() const noexcept;
    int Height() const noexcept;

    // The colour of column x, row y, (0, 0) top-left, 0 <= x < Width(),
    // 0 <= y < Height().
    colour::Colour Pixels(int x, int y) const;

    // Hands over the reduced frame (after SetPixelFormat(pf4bit)); the
    // bitmap is empty afterwards.
    FrameImage TakeFrame();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace framerun::reference
