#include "work_queue.hpp"

namespace reveri {

WorkQueue::WorkQueue(std::size_t threads, std::size_t max_waiting) : max_waiting_(max_waiting) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkQueue::~WorkQueue() { shutdown(); }

bool WorkQueue::try_post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        // Idle threads take a task at once; beyond them, max_waiting may wait.
        if (stopping_ || tasks_.size() >= idle_ + max_waiting_) return false;
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_one();
    return true;
}

void WorkQueue::post(std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(fn));
    }
    cv_.notify_one();
}

void WorkQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void WorkQueue::run() {
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            cv_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
            --idle_;
            if (tasks_.empty()) return;
            fn = std::move(tasks_.front());
            tasks_.pop_front();
        }
        fn();
    }
}

}  // namespace reveri
