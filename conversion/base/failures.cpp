/*
 * Builds the exceptions for system and I/O errors and the texts they carry. The EInOutError
 * constructors that take an InOutCode hand their number on to the one that also takes a kind, with
 * a text of the caller's or one from InOutMessage. DisplayMessage ends a text with a full stop
 * where it needs one.
 */
#include "framerun/failures.h"

namespace framerun {

EOSError::EOSError(int code, const std::string& systemText)
    : Exception(FailureKind::System,
                "System Error.  Code: " + std::to_string(code) + ".\n" + systemText),
      code_(code) {}

EInOutError::EInOutError(InOutCode code)
    : EInOutError(FailureKind::Output, static_cast<int>(code),
                  InOutMessage(static_cast<int>(code))) {}

EInOutError::EInOutError(InOutCode code, const std::string& message)
    : EInOutError(FailureKind::Output, static_cast<int>(code), message) {}

EInOutError::EInOutError(FailureKind kind, int code, const std::string& message)
    : Exception(kind, message), code_(code) {}

EInOutError EInOutError::SystemCode(int code) {
    // The system's number is not looked up in the table: an errno of 5
    // (EIO) is no "File access denied".
    return EInOutError(FailureKind::Output, code, "I/O error " + std::to_string(code));
}

// The code stays FileAccessDenied, so only the kind, the text and the frame's name tell this case
// from a plain denied file.
OutputIsAFrame::OutputIsAFrame(const std::string& frameName)
    : EInOutError(FailureKind::OutputIsAFrame, static_cast<int>(InOutCode::FileAccessDenied),
                  "Output file is one of the frames: " + frameName),
      frameName_(frameName) {}

std::string InOutMessage(int code) {
    switch (static_cast<InOutCode>(code)) {
        case InOutCode::InvalidFilename:
            return "Invalid filename";
        case InOutCode::TooManyOpenFiles:
            return "Too many open files";
        case InOutCode::FileAccessDenied:
            return "File access denied";
        case InOutCode::DiskFull:
            return "Disk full";
        case InOutCode::CloseFailed:
            break;
    }
    // CloseFailed and numbers outside the switch end here, so the text still gives the number.
    return "I/O error " + std::to_string(code);
}

EOSError NotEnoughMemory() {
    return EOSError(8, "Not enough memory resources are available to process this command.");
}

std::string DisplayMessage(const std::string& message) {
    // Compares character codes: letters, digits and UTF-8 bytes above 127 lie past '.', so "Disk
    // full" gains a full stop, while an ending of '.', '!' or ')' is left alone. Without the cast,
    // a signed char would make those high bytes negative.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

}  // namespace framerun
