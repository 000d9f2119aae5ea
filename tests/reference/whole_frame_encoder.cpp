/*
 * Builds a frame record by translating the frame's indexes through keys made from its colour table
 * and passing the whole plane to a record builder; EncodeFrame does so in a fresh buffer and hands
 * that to the output file.
 */
#include "reference/whole_frame_encoder.h"

#include <algorithm>
#include <span>

namespace framerun::reference {

using frame_run::FrameRecordBuilder;
using frame_run::FrameRecordBytes;
using frame_run::MakeRunKeys;
using frame_run::RunKeys;
using job::OutputFile;

void AppendFrameRecord(const FrameImage& frame, FrameRecordBytes& record) {
    const RunKeys keys = MakeRunKeys(frame.Table());
    std::span<const std::uint8_t> plane = frame.Indexes();
    // Declared outside the branch because plane may point into it until the builder is done.
    std::vector<std::uint8_t> keyed;
    if (!keys.identity) {
        keyed.resize(plane.size());
        std::transform(plane.begin(), plane.end(), keyed.begin(),
                       [&](std::uint8_t v) { return keys.key[v]; });
        plane = keyed;
    }
    FrameRecordBuilder builder(record, keys.outputByte);
    builder.Add(plane);
    builder.Finish();
}

void EncodeFrame(const FrameImage& frame, OutputFile& out) {
    FrameRecordBytes record;
    AppendFrameRecord(frame, record);
    out.BlockWrite(record);
}

}  // namespace framerun::reference
