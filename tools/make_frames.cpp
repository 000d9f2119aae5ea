// Writes a numbered series of animation-like BMP frames (flat areas, a moving
// shape, a band of noise; or scrolling text) for trying out and measuring the
// converter.
//
//   framerun-make-frames [--scene shapes|text] [--bits 24|16|8|4] [--rle] [--size WxH]
//                        DIR FIRST COUNT
//
// --rle stores 8-bit frames RLE8-compressed. --scene text draws anti-aliased
// text in several colours on a dark background, scrolling up.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "tools/frame_maker.h"

namespace {

struct Options {
    framerun::tools::FrameOptions frame;
    std::string dir;
    long first = 10000;
    long count = 101;
};

int Usage() {
    std::cerr << "usage: framerun-make-frames [--scene shapes|text] [--bits 24|16|8|4] [--rle]\n"
                 "                            [--size WxH] DIR FIRST COUNT\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<std::string> operands;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--scene" && i + 1 < argc) {
            const std::string scene = argv[++i];
            if (scene == "text") {
                o.frame.scene = framerun::tools::SceneKind::kText;
            } else if (scene == "shapes") {
                o.frame.scene = framerun::tools::SceneKind::kShapes;
            } else {
                return Usage();
            }
        } else if (arg == "--bits" && i + 1 < argc) {
            o.frame.bits = std::atoi(argv[++i]);
        } else if (arg == "--rle") {
            o.frame.rle = true;
        } else if (arg == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &o.frame.width, &o.frame.height) != 2) {
                return Usage();
            }
        } else {
            operands.push_back(arg);
        }
    }
    if (operands.size() != 3 ||
        (o.frame.bits != 24 && o.frame.bits != 16 && o.frame.bits != 8 && o.frame.bits != 4) ||
        (o.frame.rle && o.frame.bits != 8) || o.frame.width <= 0 || o.frame.height <= 0 ||
        o.frame.width > 16384 || o.frame.height > 16384) {
        return Usage();
    }
    o.dir = operands[0];
    o.first = std::strtol(operands[1].c_str(), nullptr, 10);
    o.count = std::strtol(operands[2].c_str(), nullptr, 10);
    for (long t = 0; t < o.count; ++t) {
        const std::string path = o.dir + "/" + std::to_string(o.first + t) + ".bmp";
        const auto bytes = framerun::tools::MakeFrame(o.frame, t);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        if (!out) {
            std::cerr << "framerun-make-frames: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
