// The library's layers, one folder and one namespace each, from the bottom
// up. A layer uses only the layers below it, and sees their names:
//
//   job        a conversion job: frames in, output file out
//   frame_run  the frame-run format: encoder, reader, record builder
//   bmp        BMP files: reading headers and rows, writing pictures
//   colour     the 16-colour palette and the reduction to it
//
// Beneath them all, in framerun itself: failures, byte cursor and byte
// source, file descriptors and identities (base/).
#pragma once

namespace framerun::colour {}

namespace framerun::bmp {
using namespace colour;
}

namespace framerun::frame_run {
using namespace bmp;
}

namespace framerun::job {
using namespace frame_run;
}
