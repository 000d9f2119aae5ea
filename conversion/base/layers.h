// The library's layers, one folder and one namespace each, from the bottom
// up. A layer uses only the layers below it and names what it uses by its
// namespace (colour::Colour in bmp/, bmp::BmpInfo in frame_run/); each is a
// library of its own that links only those below it (conversion/
// CMakeLists.txt), and tools/check-layers fails on an include that goes up.
//
//   job        a conversion job: frames in, output file out
//   readback   frame-run files read back for the viewers (decode, sheet,
//              info, play) (beside job: neither uses the other)
//   dos        the folder for a DOS PC: the player, the file, PLAY.BAT
//              (beside job and readback: none uses another)
//   frame_run  the frame-run format: encoder, reader, record builder
//   bmp        BMP files: reading headers and rows, writing pictures
//   clip       clips read through FFmpeg's libraries (beside bmp: neither
//              uses the other; job uses it)
//   colour     the 16-colour palette, the reduction to it, dithering
//
// Beneath them all, in framerun itself: failures, byte cursor and byte
// source, file descriptors and identities, files read and written (base/).
#pragma once

namespace framerun::colour {}
namespace framerun::bmp {}
namespace framerun::clip {}
namespace framerun::frame_run {}
namespace framerun::job {}
namespace framerun::readback {}
namespace framerun::dos {}
