/*
 * Each function loads a BMP into a TBitmap of its own, so no state passes between calls. Two of
 * them reduce the picture before taking the frame out; the third queries pixels without reducing,
 * which keeps the loaded colours.
 */
#include "reference/reference.h"

#include "framerun/frame_names.h"
#include "reference/tbitmap.h"
#include "reference/whole_frame_encoder.h"

namespace framerun::reference {

frame_run::FrameRecordBytes WholeFrameRecord(std::span<const std::uint8_t> bytes) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bytes);
    bitmap.SetPixelFormat(pf4bit);
    frame_run::FrameRecordBytes record;
    AppendFrameRecord(bitmap.TakeFrame(), record);
    return record;
}

std::vector<colour::Colour> ColoursAsLoaded(std::span<const std::uint8_t> bytes) {
    TBitmap bitmap;
    bitmap.LoadFromBytes(bytes);
    std::vector<colour::Colour> colours;
    colours.reserve(static_cast<std::size_t>(bitmap.Width()) *
                    static_cast<std::size_t>(bitmap.Height()));
    // Rows outermost, so the colour of (x, y) lands at y * Width() + x.
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            colours.push_back(bitmap.Pixels(x, y));
        }
    }
    return colours;
}

FrameImage LoadFrame(std::int32_t number) {
    TBitmap bitmap;
    bitmap.LoadFromFile(job::FrameFileName(number));
    bitmap.SetPixelFormat(pf4bit);
    return bitmap.TakeFrame();
}

}  // namespace framerun::reference
