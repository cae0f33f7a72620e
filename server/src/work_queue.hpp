// The HTTP server's connection queue: a fixed set of workers and a bounded
// wait. A connection that finds the wait full is still read, by a small
// overflow lane, and answered 503 with Retry-After instead of being dropped.
// A kept-alive connection holds its worker between requests, so while others
// wait, each answer asks its client to close and connect again: the workers
// then go round the waiting connections one request at a time, instead of one
// connection keeping a worker for all its requests while the others time out.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reveri {

class WorkQueue : public httplib::TaskQueue {
public:
    // max_waiting: connections that may wait for a busy worker.
    WorkQueue(std::size_t workers, std::size_t max_waiting, std::size_t overflow_workers = 2);
    ~WorkQueue() override;
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    // True on the overflow lane: the request being read there is to be refused.
    static bool overloaded();
    // True on a worker of a queue where connections are waiting for a worker.
    static bool others_waiting();

private:
    struct Lane {
        std::condition_variable cv;
        std::size_t idle = 0;  // threads waiting for a task
        std::deque<std::function<void()>> tasks;
        std::vector<std::thread> threads;
    };
    void run(Lane& lane, bool overflow);

    std::size_t max_waiting_;
    std::mutex mutex_;
    bool stopping_ = false;
    Lane main_, overflow_;
};

}  // namespace reveri
