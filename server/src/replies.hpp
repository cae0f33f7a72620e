// The companion's replies: produced by worker threads from a queue, so that a
// slow assistant never holds a request's thread, and awaited a short while by
// the request that asked for them (a wait that holds no thread: it is woken).
// A reply being produced keeps its lease renewed, so that a short lease frees
// only the replies of an instance that died.
#pragma once

#include "assistant.hpp"
#include "config.hpp"
#include "store.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace reveri {

class Replies {
public:
    Replies(const Config& cfg, Store& store, const Clock& clock, AssistantBackend& backend)
        : cfg_(cfg), store_(store), clock_(clock), backend_(backend), instance_(new_uuid()) {}
    ~Replies() { stop(); }
    Replies(const Replies&) = delete;
    Replies& operator=(const Replies&) = delete;

    // This instance's name on the replies it leases, and when a lease taken now runs out
    // (wall-clock seconds, the same on every instance).
    const std::string& instance() const { return instance_; }
    Seconds lease_until() const;

    // Queues a reply this instance leased; `done`, when given, is called once the reply is
    // finished (on a reply worker; it must not block).
    void enqueue(std::int64_t message_id, std::function<void()> done = {});
    void start();
    void stop();

private:
    struct Queued {
        std::int64_t id;
        std::chrono::steady_clock::time_point at;
    };
    void worker_loop();
    void process(std::int64_t message_id);
    // A reply whose lease ran out (its instance died) or that nobody leased, leased now to this instance.
    std::optional<std::int64_t> take_abandoned();
    // A queued reply whose lease may have run out while it waited: leased again unless another took it.
    bool claim(std::int64_t message_id);
    // Marks a reply whose production failed; when even that cannot be written, its lease
    // runs out and the reply is produced again by whichever instance takes it.
    void mark_failed(std::int64_t message_id);
    void keep_leases();

    const Config& cfg_;
    Store& store_;
    const Clock& clock_;
    AssistantBackend& backend_;
    const std::string instance_;

    std::mutex queue_mutex_;
    std::condition_variable queue_cv_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::set<std::int64_t> working_;  // the replies being produced, whose leases are renewed
    std::condition_variable keeper_cv_;
    std::thread keeper_;

    std::mutex done_mutex_;
    std::multimap<std::int64_t, std::function<void()>> on_done_;
};

}  // namespace reveri
