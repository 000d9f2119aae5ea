#include "conversion/clip/ffmpeg/library_messages.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace framerun::clip {
namespace {

// The listener of each thread. The libraries' message callback is one for
// the whole process, so which reader a message belongs to can only be told
// by the thread it is made on: a reader listens on its own thread while it
// demuxes.
thread_local EarlyEndReports* tListener = nullptr;

void Deliver(void* /*context*/, int level, const char* format, va_list args) {
    if (tListener == nullptr || level > AV_LOG_WARNING) {
        return;
    }
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    std::string line(text.data());
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    if (IsEarlyEndReport(line)) {
        tListener->Keep(line);
    }
}

}  // namespace

void InstallLibraryMessages() {
    av_log_set_callback(&Deliver);
}

EarlyEndReports::Listening::Listening(EarlyEndReports& reports) noexcept : previous_(tListener) {
    tListener = &reports;
}

EarlyEndReports::Listening::~Listening() {
    tListener = previous_;
}

bool IsEarlyEndReport(const std::string& line) {
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::array<std::string_view, 3> kSigns = {"partial file", "ended prematurely",
                                                        "premature end"};
    return std::any_of(kSigns.begin(), kSigns.end(), [&](std::string_view sign) {
        return lower.find(sign) != std::string::npos;
    });
}

}  // namespace framerun::clip
