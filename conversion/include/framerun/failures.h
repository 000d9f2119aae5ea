// The failures the library raises. Every one is a framerun::Exception,
// which carries what failed (its FailureKind) and the message a user reads;
// each class below sets its kind, and the front ends map the kinds to what
// they show. This file holds the failures of a conversion job (opening a
// frame, reading it, its picture, the system, the output file) and of a file
// a viewer reads; the others are beside what raises them (clip_options.h,
// bmp_writer.h, png_writer.h, directory_error.h).
//
// Part of the library's public face: the front ends show these messages.
#pragma once

#include <stdexcept>
#include <string>

#include "framerun/failure_kind.h"

namespace framerun {

// Base of every failure the library raises. Defined here in full: the
// FFmpeg module raises clip failures without linking the library.
class Exception : public std::runtime_error {
  public:
    // A failure of no kind of its own (FailureKind::Other).
    explicit Exception(const std::string& message) : Exception(FailureKind::Other, message) {}
    Exception(FailureKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    FailureKind Kind() const noexcept { return kind_; }

  private:
    FailureKind kind_;
};

// A frame file could not be opened for reading.
class EFOpenError : public Exception {
  public:
    explicit EFOpenError(const std::string& message) : Exception(FailureKind::FrameOpen, message) {}
};

// A frame file ended before its headers or its colour table did.
class EReadError : public Exception {
  public:
    EReadError() : Exception(FailureKind::FrameRead, "Stream read error") {}
};

// A frame file is not a picture this reader accepts.
class EInvalidGraphic : public Exception {
  public:
    EInvalidGraphic() : Exception(FailureKind::InvalidPicture, "Bitmap image is not valid") {}
};

// The system refused the picture; carries the system's error code.
class EOSError : public Exception {
  public:
    EOSError(int code, const std::string& systemText);
    int Code() const noexcept { return code_; }

  private:
    int code_;
};

// The codes an output-file failure carries, each with the message a user
// reads (InOutMessage). Any other failure of the system carries the system's
// own error number and reads "I/O error N".
enum class InOutCode : int {
    CloseFailed = 1,       // "I/O error 1": the system refused to close the file
    InvalidFilename = 3,   // "Invalid filename"
    TooManyOpenFiles = 4,  // "Too many open files"
    FileAccessDenied = 5,  // "File access denied"
    DiskFull = 101,        // "Disk full"
};

// An operation on the output file failed; carries the I/O error code.
class EInOutError : public Exception {
  public:
    explicit EInOutError(InOutCode code);
    // The code with a message of its own.
    EInOutError(InOutCode code, const std::string& message);

    // A failure without a code of its own: the system's error number, which
    // reads "I/O error N" whatever the number.
    static EInOutError SystemCode(int code);

    int Code() const noexcept { return code_; }

  protected:
    EInOutError(FailureKind kind, int code, const std::string& message);

  private:
    int code_;
};

// The output would be written over a frame of the job, by any spelling or
// link: refused before anything is written. A kind of its own, though it
// carries the code of a refused access (5) as the window and the command
// line report it.
class OutputIsAFrame : public EInOutError {
  public:
    explicit OutputIsAFrame(const std::string& frameName);
    const std::string& FrameName() const noexcept { return frameName_; }

  private:
    std::string frameName_;
};

// The message of an I/O error code: "Disk full" for 101, "I/O error 7" for 7.
std::string InOutMessage(int code);

// A file a viewer reads could not be read: "cannot read a.frn: No such file
// or directory".
class FileReadError : public Exception {
  public:
    explicit FileReadError(const std::string& message)
        : Exception(FailureKind::FileRead, message) {}
};

// Raised when a picture claims more pixels than a frame may hold.
EOSError NotEnoughMemory();

// The text a front end shows for a failure: the message, with "." appended
// when it is not empty and its last character sorts after ".".
std::string DisplayMessage(const std::string& message);

}  // namespace framerun
