// A shared library that is not the FFmpeg module, to put in its place: it
// loads, but exports no framerun_clip_module.
extern "C" __attribute__((visibility("default"))) int framerun_test_foreign_library() {
    return 1;
}
