#include "app/job_runner.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <QMetaObject>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "app/failure_text.h"

namespace framerun::gui {

using job::JobOptions;

JobRunner::JobFunction JobRunner::ConversionJob() {
    return
        [](std::int32_t first, std::int32_t last, const std::string& outputName,
           const JobOptions& options) { return ConvertFrames(first, last, outputName, options); };
}

JobRunner::JobRunner(JobFunction job, QObject* parent) : QObject(parent), job_(std::move(job)) {}

JobRunner::~JobRunner() {
    RequestStop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Making the eventfd or the thread may raise std::system_error; the caller
// handles it.
bool JobRunner::Start(std::int32_t first, std::int32_t last, const std::string& outputName) {
    if (running_) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    UniqueFd stopWake(::eventfd(0, EFD_CLOEXEC));
    if (!stopWake.Valid()) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    stopWake_ = std::move(stopWake);
    stop_.store(false);
    latestDone_.store(0);
    progressPosted_.store(false);
    thread_ = std::thread([this, first, last, outputName, wake = stopWake_.Get()] {
        Run(first, last, outputName, wake);
    });
    running_ = true;
    return true;
}

void JobRunner::RequestStop() {
    // The flag before the descriptor: a job the descriptor wakes finds the
    // stop request set.
    stop_.store(true);
    if (stopWake_.Valid()) {
        const std::uint64_t one = 1;
        // An eventfd takes 8 bytes at once or not at all; it only fails when
        // its counter is near overflow, and then it is readable anyway.
        [[maybe_unused]] const ssize_t n = ::write(stopWake_.Get(), &one, sizeof one);
    }
}

void JobRunner::Run(std::int32_t first, std::int32_t last, const std::string& outputName,
                    int stopWake) {
    JobOptions options;
    options.stop = &stop_;
    options.stopWake = stopWake;
    options.progress = [this](std::int64_t done, std::int64_t total) { PostProgress(done, total); };

    // Nothing thrown here may leave the thread: the failure travels to the
    // owner's thread as a message.
    bool failed = false;
    QString message;
    try {
        job_(first, last, outputName, options);
    } catch (...) {
        failed = true;
        message = FailureText(std::current_exception());
    }
    QMetaObject::invokeMethod(
        this, [this, failed, message] { Finish(failed, message); }, Qt::QueuedConnection);
}

void JobRunner::PostProgress(std::int64_t done, std::int64_t total) {
    latestDone_.store(done);
    if (progressPosted_.exchange(true)) {
        return;  // the report still on its way will carry this count
    }
    QMetaObject::invokeMethod(
        this,
        [this, total] {
            progressPosted_.store(false);
            emit Progress(latestDone_.load(), total);
        },
        Qt::QueuedConnection);
}

void JobRunner::Finish(bool failed, const QString& message) {
    if (thread_.joinable()) {
        thread_.join();
    }
    running_ = false;
    emit Finished(failed, message);
}

}  // namespace framerun::gui
