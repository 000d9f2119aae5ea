// Runs one conversion job at a time on a thread of its own, so the window
// stays responsive, and reports its progress and its end on the thread that
// owns the runner.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "framerun/conversion_job.h"
#include "framerun/unique_fd.h"

namespace framerun::gui {

class JobRunner : public QObject {
    Q_OBJECT

  public:
    using JobFunction = std::function<job::JobResult(std::int32_t first, std::int32_t last,
                                                     const std::string& outputName,
                                                     const job::JobOptions& options)>;

    // The job that runs for Start: framerun::job::ConvertFrames.
    static JobFunction ConversionJob();

    explicit JobRunner(JobFunction job, QObject* parent = nullptr);
    // A job still running is asked to stop and waited for, so its output
    // file is closed with whole frame records.
    ~JobRunner() override;

    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    bool Running() const { return running_; }

    // Starts a job unless one is running; returns whether it started.
    // Raises std::system_error when the job's thread or its stop descriptor
    // cannot be made.
    bool Start(std::int32_t first, std::int32_t last, const std::string& outputName);

    // Asks the running job to stop after the frame in hand; a write that
    // waits for the output to take bytes (a pipe nobody reads) gives up at
    // once.
    void RequestStop();

  signals:
    // done of total frames are written. Reports may be merged: only the
    // latest count is delivered when several arrive at once.
    void Progress(qint64 done, qint64 total);
    // The job has ended; on a failure, message is the text the window shows
    // of it (FailureText).
    void Finished(bool failed, const QString& message);

  private:
    // Both run on the job's thread.
    void Run(std::int32_t first, std::int32_t last, const std::string& outputName, int stopWake);
    void PostProgress(std::int64_t done, std::int64_t total);
    // Runs on the owner's thread once the job has ended.
    void Finish(bool failed, const QString& message);

    JobFunction job_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // eventfd, one per job: readable from the moment stop_ is set, so that a
    // write waiting for the output gives up (JobOptions::stopWake). Made
    // anew by Start once the previous job's thread has ended.
    UniqueFd stopWake_;
    std::atomic<std::int64_t> latestDone_{0};
    std::atomic<bool> progressPosted_{false};
    bool running_ = false;
};

}  // namespace framerun::gui
