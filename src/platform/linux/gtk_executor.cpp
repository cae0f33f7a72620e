#include "platform/linux/gtk_executor.h"

#include <memory>

namespace reveri::linux_desktop {
namespace {

using Work = std::function<void()>;

void runPooled(gpointer data, gpointer)
{
    std::unique_ptr<Work> work(static_cast<Work*>(data));
    (*work)();
}

gboolean runOnce(gpointer data)
{
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void deleteWork(gpointer data) { delete static_cast<Work*>(data); }

} // namespace

// -1: no upper bound on the threads; idle ones are reused, then reaped by GLib.
GtkExecutor::GtkExecutor() : pool_(g_thread_pool_new(runPooled, nullptr, -1, FALSE, nullptr)) {}

// Tasks still running at exit are abandoned: the pool is not waited for.
GtkExecutor::~GtkExecutor() = default;

void GtkExecutor::runInBackground(std::function<void()> work)
{
    g_thread_pool_push(pool_, new Work(std::move(work)), nullptr);
}

void GtkExecutor::runOnMain(std::function<void()> work)
{
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, runOnce, new Work(std::move(work)), deleteWork);
}

} // namespace reveri::linux_desktop
