#include "work_queue.hpp"

namespace reveri {

namespace {
thread_local bool on_overflow_lane = false;
thread_local WorkQueue* worker_of = nullptr;
}  // namespace

bool WorkQueue::overloaded() { return on_overflow_lane; }

bool WorkQueue::others_waiting() {
    if (!worker_of) return false;
    std::lock_guard lock(worker_of->mutex_);
    // A task an idle worker is about to take is not waiting.
    return worker_of->main_.tasks.size() > worker_of->main_.idle;
}

WorkQueue::WorkQueue(std::size_t workers, std::size_t max_waiting, std::size_t overflow_workers)
    : max_waiting_(max_waiting) {
    for (std::size_t i = 0; i < workers; ++i) main_.threads.emplace_back([this] { run(main_, false); });
    for (std::size_t i = 0; i < overflow_workers; ++i) overflow_.threads.emplace_back([this] { run(overflow_, true); });
}

WorkQueue::~WorkQueue() { shutdown(); }

void WorkQueue::enqueue(std::function<void()> fn) {
    Lane* lane = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Idle workers take a connection at once; beyond them, max_waiting may wait.
        lane = main_.tasks.size() < main_.idle + max_waiting_ ? &main_ : &overflow_;
        lane->tasks.push_back(std::move(fn));
    }
    lane->cv.notify_one();
}

void WorkQueue::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ && main_.threads.empty()) return;
        stopping_ = true;
    }
    main_.cv.notify_all();
    overflow_.cv.notify_all();
    for (Lane* lane : {&main_, &overflow_}) {
        for (auto& t : lane->threads)
            if (t.joinable()) t.join();
        lane->threads.clear();
    }
}

void WorkQueue::run(Lane& lane, bool overflow) {
    on_overflow_lane = overflow;
    worker_of = this;
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock lock(mutex_);
            ++lane.idle;
            lane.cv.wait(lock, [&] { return stopping_ || !lane.tasks.empty(); });
            --lane.idle;
            // Connections already accepted are still served when the server stops.
            if (lane.tasks.empty()) return;
            fn = std::move(lane.tasks.front());
            lane.tasks.pop_front();
        }
        fn();
    }
}

}  // namespace reveri
