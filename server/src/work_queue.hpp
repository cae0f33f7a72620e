// A fixed set of threads for the requests' database work, with a bounded wait.
// A request that finds every thread busy and the wait full is refused by its
// caller (503) instead of queued; work already admitted (a request going on after
// a wait) is always taken.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reveri {

class WorkQueue {
public:
    // max_waiting: tasks that may wait for a busy thread.
    WorkQueue(std::size_t threads, std::size_t max_waiting);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // False, and fn dropped, when every thread is busy and max_waiting tasks wait.
    bool try_post(std::function<void()> fn);
    void post(std::function<void()> fn);
    // Runs what was queued, then ends the threads.
    void shutdown();

private:
    void run();

    std::size_t max_waiting_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t idle_ = 0;  // threads waiting for a task
    bool stopping_ = false;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
};

}  // namespace reveri
