// The frame records of a job going to its output in frame order: counted,
// reported as progress, and told apart into those the system has taken
// whole and the one a stop may have cut short in a pipe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "conversion/base/layers.h"
#include "conversion/frame_run/frame_record_bytes.h"
#include "conversion/job/output_file.h"

namespace framerun::job {

// Writes the records of the frames in order, counting them and reporting
// progress, and tells how many of them the system has taken whole: when a
// stop cuts short a write that waits for the output, only the records
// before what it took count. Regular files never wait.
class RecordWriter {
  public:
    RecordWriter(OutputFile& out, std::int64_t total,
                 std::function<void(std::int64_t, std::int64_t)> progress)
        : out_(out), total_(total), progress_(std::move(progress)) {}

    void operator()(std::int64_t, const frame_run::FrameRecordBytes& record) {
        out_.BlockWrite(record);
        recordEnds_.push_back(out_.Position());
        CountStored();
        ++written_;
        if (progress_) {
            progress_(written_, total_);
        }
    }

    std::int64_t Written() const noexcept { return written_; }
    std::int64_t Stored() {
        CountStored();
        return stored_;
    }

  private:
    void CountStored() {
        while (!recordEnds_.empty() && recordEnds_.front() <= out_.Stored()) {
            recordEnds_.pop_front();
            ++stored_;
        }
    }

    OutputFile& out_;
    const std::int64_t total_;
    std::function<void(std::int64_t, std::int64_t)> progress_;
    std::deque<std::uint64_t> recordEnds_;  // of the records not known to be taken whole
    std::int64_t written_ = 0;
    std::int64_t stored_ = 0;
};

}  // namespace framerun::job
