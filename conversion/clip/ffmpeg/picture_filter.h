// The FFmpeg module's filters that make a frame of a decoded picture:
// scaled by the area filter to the frames' size (scale), as RGBA (format),
// and, where the picture's pixel format can be transparent, laid on a
// picture of the background's colour (overlay); RGB rows out. Every picture
// a filter writes is in a buffer the library allocates, with the room its
// vector code writes past a row's end.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/clip/ffmpeg/filter_graph.h"
#include "framerun/clip_options.h"
#include "framerun/palette.h"

namespace framerun::clip {

class PictureFilter {
  public:
    // For pictures like first (later ones may change size and pixel
    // format), into frames of size laid on background. Raises FilterError.
    PictureFilter(const AVFrame& first, FrameSize size, colour::Colour background);

    // The frame of picture as width x height red, green, blue bytes, rows
    // top to bottom, into rgb (resized), leaving picture empty. Its colours
    // are read as the scaler reads a picture of its pixel format alone
    // (BT.601; full range only for the JPEG formats), whatever it is tagged
    // with. Raises FilterError.
    void Make(AVFrame& picture, std::vector<std::uint8_t>& rgb);

  private:
    // The graph for pictures like picture: with the background when they
    // can be transparent.
    void Build(const AVFrame& picture);

    FrameSize size_;
    colour::Colour background_;
    bool laid_ = false;  // whether the graph lays pictures on the background
    FilterGraph graph_;
    FramePointer frame_;                 // the frame taken from the graph last
    AVFilterContext* source_ = nullptr;  // the graph's own, as is sink_
    AVFilterContext* sink_ = nullptr;
    std::int64_t made_ = 0;
};

}  // namespace framerun::clip
