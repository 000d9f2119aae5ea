#include "conversion/frame_loader.h"

#include "conversion/bmp_header.h"
#include "conversion/frame_file.h"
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
    // The headers and the colour table hold every reason a load can fail;
    // the pixel data is not read.
    FrameFile file(FrameFileName(number));
    const BmpInfo info = ReadBmpInfo(file);
    return FrameSize{info.width, info.height};
}

}  // namespace framerun
