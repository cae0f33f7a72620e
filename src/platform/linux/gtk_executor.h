#pragma once
// Background commands on GLib threads; replies back on the GTK main loop.
//
// No background command ever waits for a thread: the pool grows with the
// calls under way and keeps a few idle threads for the next ones. A request
// hanging on a silent server costs one sleeping thread until its own time-out,
// and never delays a search, a pairing or an unpairing; a fixed-size pool is
// what let a handful of hung requests starve everything else.
#include "lib/executor.h"

#include <glib.h>

namespace reveri::linux_desktop {

class GtkExecutor final : public Executor {
public:
    GtkExecutor();
    ~GtkExecutor() override;
    GtkExecutor(const GtkExecutor&) = delete;
    GtkExecutor& operator=(const GtkExecutor&) = delete;

    void runInBackground(std::function<void()> work) override;
    void runOnMain(std::function<void()> work) override;

private:
    GThreadPool* pool_;
};

} // namespace reveri::linux_desktop
