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

#include "conversion/job/conversion_job.h"

namespace framerun::gui {

using namespace job;

class JobRunner : public QObject {
    Q_OBJECT

  public:
    using JobFunction =
        std::function<JobResult(std::int32_t first, std::int32_t last,
                                const std::string& outputName, const JobOptions& options)>;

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
    bool Start(std::int32_t first, std::int32_t last, const std::string& outputName);

    // Asks the running job to stop after the frame in hand.
    void RequestStop();

  signals:
    // done of total frames are written. Reports may be merged: only the
    // latest count is delivered when several arrive at once.
    void Progress(qint64 done, qint64 total);
    // The job has ended; on a failure, message is the failure's message.
    void Finished(bool failed, const QString& message);

  private:
    // Both run on the job's thread.
    void Run(std::int32_t first, std::int32_t last, const std::string& outputName);
    void PostProgress(std::int64_t done, std::int64_t total);
    // Runs on the owner's thread once the job has ended.
    void Finish(bool failed, const QString& message);

    JobFunction job_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> latestDone_{0};
    std::atomic<bool> progressPosted_{false};
    bool running_ = false;
};

}  // namespace framerun::gui
