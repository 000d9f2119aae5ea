// A few threads that work on parts of one job together and are kept from
// job to job: the rows of a large picture, split among them. The caller's
// own thread is one of them, so a group of one starts no thread at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "conversion/base/layers.h"

namespace framerun {

class WorkerGroup {
  public:
    // size threads in all, at least 1: the caller's and size - 1 more.
    explicit WorkerGroup(unsigned size);
    ~WorkerGroup();
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;

    unsigned Size() const noexcept { return size_; }

    // Calls part(k, Size()) for each k below Size() at once, part 0 on the
    // caller's thread, and returns when every part has returned. A part
    // that throws does not stop the others; the first failure is raised
    // here once all are done. Not to be called from within a part.
    void Run(const std::function<void(unsigned part, unsigned parts)>& part);

  private:
    void Serve(unsigned part);

    const unsigned size_;
    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    const std::function<void(unsigned, unsigned)>* job_ = nullptr;
    std::uint64_t round_ = 0;  // counts the jobs handed out
    unsigned running_ = 0;     // helper threads not done with the round
    bool closing_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace framerun
