#pragma once
// Where command work runs: the event-loop thread or the background pool.
#include <functional>

namespace reveri {

class Executor {
public:
    virtual ~Executor() = default;
    virtual void runInBackground(std::function<void()> work) = 0;
    virtual void runOnMain(std::function<void()> work) = 0;
};

// Runs everything at once on the calling thread (terminal tool, simple tests).
class InlineExecutor final : public Executor {
public:
    void runInBackground(std::function<void()> work) override { work(); }
    void runOnMain(std::function<void()> work) override { work(); }
};

} // namespace reveri
