#include "conversion/base/failures.h"

namespace framerun {

EOSError::EOSError(int code, const std::string& systemText)
    : Exception("System Error.  Code: " + std::to_string(code) + ".\n" + systemText), code_(code) {}

EInOutError::EInOutError(int code) : EInOutError(code, InOutMessage(code)) {}

EInOutError::EInOutError(int code, const std::string& message) : Exception(message), code_(code) {}

std::string InOutMessage(int code) {
    switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            return "I/O error " + std::to_string(code);
    }
}

EOSError NotEnoughMemory() {
    return EOSError(8, "Not enough memory resources are available to process this command.");
}

std::string DisplayMessage(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

}  // namespace framerun
