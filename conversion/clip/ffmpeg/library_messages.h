// What FFmpeg's libraries say while a clip is read. Nothing of it reaches
// the terminal: the program says what went wrong in one line of its own.
// The demuxer's own reports that a file ends before its end ("partial
// file", "File ended prematurely"), which come with no error code, are kept
// for the reader on whose thread they are made, as damage.
#pragma once

#include <string>

namespace framerun::clip {

// Sends the libraries' messages to the listener of the thread making them,
// if any, and nowhere else. Called once, when the module is loaded.
void InstallLibraryMessages();

// Keeps, while a Listening of it is in scope on a thread, the first report
// of an early end made there.
class EarlyEndReports {
  public:
    class Listening {
      public:
        explicit Listening(EarlyEndReports& reports) noexcept;
        ~Listening();
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;

      private:
        EarlyEndReports* previous_;
    };

    // The first such report, or empty.
    const std::string& First() const noexcept { return first_; }
    void Keep(const std::string& line) {
        if (first_.empty()) {
            first_ = line;
        }
    }

  private:
    std::string first_;
};

// Whether a message is a report that the file ends before its end.
bool IsEarlyEndReport(const std::string& line);

}  // namespace framerun::clip
