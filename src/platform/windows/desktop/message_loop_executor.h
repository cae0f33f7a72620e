#pragma once
// Command work on Windows: the background pool, and the main thread reached
// through a hidden window's message (its queue is ours, under a lock; the
// message only wakes the loop).
#include "lib/executor.h"
#include "lib/thread_pool_executor.h"
#include "platform/windows/desktop/native_window.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace reveri::platform::windows {

class MessageLoopExecutor final : public Executor {
public:
    // Built on the main thread; null, with `failure` set, without its window.
    static std::unique_ptr<MessageLoopExecutor> create(std::string& failure);

    void runInBackground(std::function<void()> work) override { pool_.runInBackground(std::move(work)); }
    // Queued in order; runs from the main thread's message loop.
    void runOnMain(std::function<void()> work) override;

private:
    MessageLoopExecutor();
    void runQueued();

    ThreadPoolExecutor pool_;
    std::unique_ptr<NativeWindow> window_;
    std::mutex lock_;
    std::deque<std::function<void()>> queue_;
};

} // namespace reveri::platform::windows
