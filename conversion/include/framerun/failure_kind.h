// What failed, as the front ends tell failures apart: every
// framerun::Exception carries one of these beside the message a user reads.
//
// A header of the library's public face (FRAMERUN_PUBLIC_HEADERS).
#pragma once

namespace framerun {

enum class FailureKind {
    Other,           // framerun::Exception itself: none of those below
    FrameOpen,       // a frame file could not be opened (EFOpenError)
    FrameRead,       // a frame file ended before its headers did (EReadError)
    InvalidPicture,  // a frame file is no picture this reader takes (EInvalidGraphic)
    System,          // the system refused the picture, with its code (EOSError)
    Output,          // an operation on the output file failed, with its code (EInOutError)
    OutputIsAFrame,  // the output is one of the job's frames (OutputIsAFrame)
    Directory,       // the job's folder cannot be worked in (job::DirectoryError)
    FileRead,        // a file a viewer reads could not be read (FileReadError)
    // A file read back cannot be worked as asked: it has no frames, changed
    // while it was read, would be written over, would give too large a sheet.
    FileRefused,
    Clip,             // a clip cannot be opened or read, or is damaged (clip::ClipError)
    ClipChanged,      // the clip's file changed while it was read (clip::ClipChanged)
    ClipReadsOutput,  // the clip is, or reads, the output (clip::ClipReadsOutput and the job's
                      // refusal)
    ClipStopped,      // reading the clip stopped at the stop request (clip::ClipStopped)
    WriteBmp,         // a BMP picture could not be written (bmp::BmpWriteError)
    WritePng,         // a PNG picture could not be written (frame_run::PngWriteError)
};

}  // namespace framerun
