#include "platform/windows/desktop/message_loop_executor.h"

#include <thread>

namespace reveri::platform::windows {
namespace {
constexpr UINT kRunQueued = WM_APP + 1;
}

MessageLoopExecutor::MessageLoopExecutor() : pool_(std::max(4u, std::thread::hardware_concurrency())) {}

std::unique_ptr<MessageLoopExecutor> MessageLoopExecutor::create(std::string& failure)
{
    std::unique_ptr<MessageLoopExecutor> executor(new MessageLoopExecutor());
    executor->window_ = NativeWindow::create({.className = L"fr.reveri.desktop.main-thread", .parent = HWND_MESSAGE}, failure);
    if (!executor->window_) return nullptr;
    executor->window_->setHandler([self = executor.get()](UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != kRunQueued) return std::nullopt;
        self->runQueued();
        return 0;
    });
    return executor;
}

void MessageLoopExecutor::runOnMain(std::function<void()> work)
{
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
    }
    // One wake-up per item: a lost post would only delay, as the next one runs them all.
    PostMessageW(window_->handle(), kRunQueued, 0, 0);
}

void MessageLoopExecutor::runQueued()
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(queue_);
    }
    for (auto& work : batch) work();
}

} // namespace reveri::platform::windows
