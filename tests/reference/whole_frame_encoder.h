// Turns one reduced frame into its frame record: the counter width byte, then
// one run record (palette index, run length) per run of equal colours, rows
// top to bottom, runs continuing across row ends.
#pragma once

#include <cstdint>
#include <vector>

#include "conversion/frame_run/record_builder.h"
#include "conversion/job/output_file.h"
#include "reference/frame_image.h"

namespace framerun::reference {

// Appends the frame record of frame to record. A frame without pixels gets
// the counter width byte 1 and no run record.
void AppendFrameRecord(const FrameImage& frame, frame_run::FrameRecordBytes& record);

// Appends the frame record of frame to out.
void EncodeFrame(const FrameImage& frame, job::OutputFile& out);

}  // namespace framerun::reference
