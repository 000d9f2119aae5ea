#include "app/failure_text.h"

#include <string>
#include <utility>

#include "framerun/failures.h"

namespace framerun::gui {

QString FailureText(std::exception_ptr failure) {
    std::string message;
    try {
        std::rethrow_exception(std::move(failure));
    } catch (const std::exception& e) {
        // framerun::Exception among them: its message is what it says.
        message = e.what();
    } catch (...) {
        message = "Unknown failure";
    }
    return QString::fromStdString(DisplayMessage(message));
}

}  // namespace framerun::gui
