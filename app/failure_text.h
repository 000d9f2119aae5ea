// The one place the window turns a failure into the text of its error box.
#pragma once

#include <QString>
#include <exception>

namespace framerun::gui {

// The text the window shows of failure (std::current_exception() in a catch
// block; not null): the failure's message, the library's or any other
// exception's, ended as a sentence (framerun::DisplayMessage): "Cannot open
// file 10000.bmp.", "I/O error 32."; "Unknown failure." for what is no
// std::exception.
QString FailureText(std::exception_ptr failure);

}  // namespace framerun::gui
