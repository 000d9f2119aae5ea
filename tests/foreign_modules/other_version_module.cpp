// A stand-in for the FFmpeg module built for another version of the program:
// it exports the entry point, whose table says a version that is not this
// program's. The loader must refuse it from that alone, calling nothing in
// it (its entry points are left empty).
#include "conversion/clip/clip_backend.h"

extern "C" __attribute__((visibility("default"))) const framerun::clip::ClipModule*
framerun_clip_module() {
    static const framerun::clip::ClipModule module{framerun::clip::kClipModuleVersion + 1, nullptr,
                                                   nullptr, nullptr, nullptr};
    return &module;
}
