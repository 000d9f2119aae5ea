// One conversion job: frames first..last of a folder (the current directory
// unless told otherwise) into one frame-run file.
//
// Part of the library's public face: the front ends (cli/, app/) start jobs here.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "framerun/directory_error.h"
#include "framerun/dither.h"
#include "framerun/frame_names.h"
#include "framerun/output_system.h"
#include "framerun/palette.h"

namespace framerun::job {

// The longest output name the job accepts, in bytes.
inline constexpr std::size_t kMaxOutputName = 259;

struct JobOptions {
    // The folder the frames are read from and a relative output name is
    // resolved against; an absolute output name stays where it says. Empty:
    // the process's current directory. The job opens the folder once, first
    // of all, and raises DirectoryError where changing to it would fail; it
    // never changes the current directory.
    std::filesystem::path directory;
    // Called after each frame record is written, with the frames done and
    // the frames in the job.
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // When set, the job stops after the frame in hand: the file keeps the
    // header and the complete records written so far.
    const std::atomic<bool>* stop = nullptr;
    // With stop: a descriptor that becomes readable when stop is set (an
    // eventfd, say). A write that waits for the output to take bytes (a
    // pipe nobody reads) then gives up at once instead of after the frame;
    // the bytes the pipe took stay taken, and only the records it took
    // whole are counted. -1: writes wait as long as they need.
    int stopWake = -1;
    // The system calls the output file goes through.
    OutputSystem* output = nullptr;
    // How frames are reduced to the palette: each pixel on its own (the
    // default), or dithered (colour/dither.h).
    colour::Dither dither = colour::Dither::None;
    // The colours frames are reduced to, each pixel's index its colour's
    // place (framerun/palette.h): the format's own by default.
    colour::Palette palette = colour::Palette::Format;
    // What the pixels of frames whose header has an alpha mask are laid on
    // by their alpha; nothing (the default): alpha is ignored.
    std::optional<colour::Colour> background;
    // Threads that load and encode frames ahead of the writer: 0 picks one
    // per CPU the process may use (base/usable_cpus.h: its affinity mask and
    // CPU quota), 1 does everything on the calling thread. The bytes
    // written and the failure reported are the same either way.
    int threads = 0;
};

// A frame of another size than the first, whose size the header keeps:
// players read every frame at the header's size.
struct OtherFrameSize {
    std::int32_t frame = 0;  // its number
    FrameSize size;
    FrameSize first;  // the first frame's
};

struct JobResult {
    // Complete frame records written (taken by the system, when stopped).
    std::int64_t framesWritten = 0;
    bool stopped = false;  // ended early at the request of options.stop
    // The first frame written whose size is not the first frame's, if any.
    std::optional<OtherFrameSize> otherSize;
};

// Writes the header (the first frame's width and height, low 16 bits each,
// little-endian) and one frame record per frame from first to last. The
// first failure ends the job: the file is flushed and closed with every
// byte written before it, and the failure is raised (base/failures.h).
void ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName);
JobResult ConvertFrames(std::int32_t first, std::int32_t last, const std::string& outputName,
                        const JobOptions& options);

// The number of frames a job from first to last writes: 0 when last < first.
constexpr std::int64_t FrameCount(std::int32_t first, std::int32_t last) {
    return last < first ? 0 : std::int64_t{last} - std::int64_t{first} + 1;
}

}  // namespace framerun::job
