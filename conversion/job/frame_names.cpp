#include "framerun/frame_names.h"

#include "conversion/bmp/bmp_file.h"
#include "conversion/bmp/header.h"

namespace framerun::job {

std::string FrameFileName(std::int32_t number) {
    return std::to_string(number) + ".bmp";
}

FrameSize LoadFrameSize(int directory, std::int32_t number) {
    // The headers and the colour table hold every reason a load can fail;
    // the pixel data is not read.
    bmp::BmpFile file(directory, FrameFileName(number));
    const bmp::BmpInfo info = bmp::ReadBmpInfo(file);
    return FrameSize{info.width, info.height};
}

}  // namespace framerun::job
