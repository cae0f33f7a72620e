#pragma once
// Runs a function on the GTK main loop from another thread and waits for its
// answer. The caller blocks until the main loop gets to it.
#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <type_traits>

namespace reveri::linux_desktop {

template <typename F>
auto callOnMainThread(F&& function) -> std::invoke_result_t<F&>
{
    using Result = std::invoke_result_t<F&>;
    struct Call {
        F& function;
        std::optional<Result> result;
        std::mutex lock;
        std::condition_variable done;
    } call{function, std::nullopt, {}, {}};

    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            Result value = c->function();
            // Notified under the lock: the waiter may return, and free `c`, as soon as it is released.
            std::lock_guard guard(c->lock);
            c->result.emplace(std::move(value));
            c->done.notify_one();
            return G_SOURCE_REMOVE;
        },
        &call);

    std::unique_lock guard(call.lock);
    call.done.wait(guard, [&] { return call.result.has_value(); });
    return std::move(*call.result);
}

} // namespace reveri::linux_desktop
