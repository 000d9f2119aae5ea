/*
 * Runs one job in numbered parts on the calling thread, which takes part 0, and on threads that
 * wait between jobs. Run publishes the job and a new round under the mutex, Serve runs its part
 * unlocked, and the last thread to finish wakes Run. Calls to Run must not overlap, since they
 * share one job and one count.
 */
#include "conversion/base/worker_group.h"

#include <algorithm>

namespace framerun {

WorkerGroup::WorkerGroup(unsigned size) : size_(std::max(size, 1u)) {
    threads_.reserve(size_ - 1);
    for (unsigned k = 1; k < size_; ++k) {
        threads_.emplace_back([this, k] { Serve(k); });
    }
}

WorkerGroup::~WorkerGroup() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    started_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void WorkerGroup::Run(const std::function<void(unsigned, unsigned)>& part) {
    {
        const std::lock_guard lock(mutex_);
        job_ = &part;
        ++round_;
        running_ = size_ - 1;
        failure_ = nullptr;
    }
    started_.notify_all();
    std::exception_ptr own;
    try {
        part(0, size_);
    } catch (...) {
        // Held back until the threads are done, since they still use part through job_.
        own = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
    job_ = nullptr;
    const std::exception_ptr failure = own ? own : failure_;
    failure_ = nullptr;
    lock.unlock();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void WorkerGroup::Serve(unsigned part) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Comparing rounds keeps a thread from running one job twice, or missing one published
        // before it waits.
        started_.wait(lock, [&] { return closing_ || round_ != seen; });
        if (closing_) {
            return;
        }
        seen = round_;
        const auto* job = job_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*job)(part, size_);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !failure_) {
            failure_ = failure;
        }
        if (--running_ == 0) {
            finished_.notify_all();
        }
    }
}

}  // namespace framerun
