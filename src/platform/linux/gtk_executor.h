#pragma once
// Background commands on a GLib thread pool; replies back on the GTK main loop.
#include "lib/executor.h"

#include <glib.h>

namespace reveri::linux_desktop {

class GtkExecutor final : public Executor {
public:
    explicit GtkExecutor(int workers = 6);
    ~GtkExecutor() override;
    GtkExecutor(const GtkExecutor&) = delete;
    GtkExecutor& operator=(const GtkExecutor&) = delete;

    void runInBackground(std::function<void()> work) override;
    void runOnMain(std::function<void()> work) override;

private:
    GThreadPool* pool_;
};

} // namespace reveri::linux_desktop
