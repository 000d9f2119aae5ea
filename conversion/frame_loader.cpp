#include "conversion/frame_loader.h"

#include "conversion/tbitmap.h"

namespace framerun {

std::string FrameFileName(std::int32_t number) {
    return std::to_string(number) + ".bmp";
}

FrameImage LoadFrame(std::int32_t number) {
    TBitmap bitmap;
    bitmap.LoadFromFile(FrameFileName(number));
    bitmap.SetPixelFormat(pf4bit);
    return bitmap.TakeFrame();
}

FrameSize LoadFrameSize(std::int32_t number) {
    TBitmap bitmap;
    bitmap.LoadFromFile(FrameFileName(number));
    FrameSize size;
    size.height = bitmap.Height();
    size.width = bitmap.Width();
    return size;
}

}  // namespace framerun
