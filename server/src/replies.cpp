/*
 * Produces the assistant's replies on worker threads. The work itself is a messages row in status
 * 'processing'; the in-memory queue only says which rows this instance should take first, and a
 * worker whose wait ends with nothing queued looks in the table for a row with no running lease.
 * process() reads the question and its context, calls the backend and writes the outcome, then
 * worker_loop() calls what enqueue() registered for that id. A keeper thread renews the leases of
 * the ids in working_. queue_mutex_ guards the queue, stopping_ and working_, done_mutex_ the
 * callbacks; neither is held during a database or backend call.
 */
#include "replies.hpp"

#include "request.hpp"

#include <algorithm>
#include <chrono>

namespace reveri {

using nlohmann::json;

void Replies::enqueue(std::int64_t id, std::function<void()> done) {
    // Registered before the id is queued: the other way round, a worker could finish the reply
    // before its callback was there, and nothing would call it.
    if (done) {
        std::lock_guard lock(done_mutex_);
        on_done_.emplace(id, std::move(done));
    }
    {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back({id, std::chrono::steady_clock::now()});
    }
    queue_cv_.notify_one();
}

// Leases are written and compared with SystemClock throughout, while clock_ gives updated_at and
// the local hour.
Seconds Replies::lease_until() const { return SystemClock{}.now() + cfg_.reply_lease_seconds; }

void Replies::start() {
    // Replies interrupted by a stop (leases given back) or left by an instance that died
    // are found by the workers' first look.
    for (int i = 0; i < cfg_.reply_workers; ++i) workers_.emplace_back([this] { worker_loop(); });
    keeper_ = std::thread([this] { keep_leases(); });
}

void Replies::stop() {
    {
        std::lock_guard lock(queue_mutex_);
        // A second call, such as the destructor's after an explicit stop(), finds the flag set and
        // no worker left.
        if (stopping_ && workers_.empty()) return;
        stopping_ = true;
    }
    queue_cv_.notify_all();
    keeper_cv_.notify_all();
    // A worker tests stopping_ only between replies, so this waits for the replies in production
    // to end. Ids still queued are not produced.
    for (auto& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    if (keeper_.joinable()) keeper_.join();
    {
        // Their requests end with the server that would have answered them.
        std::lock_guard lock(done_mutex_);
        on_done_.clear();
    }
    // What this instance leased and did not finish is free for any instance at once.
    try {
        // The workers are joined by now, so the rows still 'processing' under this name are no
        // longer worked on here. A NULL lease_until is what take_abandoned() matches without
        // waiting for an expiry.
        store_.db()
            .prepare("UPDATE messages SET lease_owner = NULL, lease_until = NULL WHERE lease_owner = ? AND status = 'processing'")
            .bind(instance_)
            .run();
    } catch (const std::exception& e) {
        log_event("warning", "reply leases not given back", {{"error", e.what()}});
    }
}

std::optional<std::int64_t> Replies::take_abandoned() {
    auto& db = store_.db();
    // PostgreSQL: instances looking at once skip the row another one is taking.
    std::string pick = "SELECT id FROM messages WHERE status = 'processing' AND role = 'assistant' "
                       "AND (lease_until IS NULL OR lease_until < ?) ORDER BY id LIMIT 1";
    if (db.engine() == Engine::postgresql) pick += " FOR UPDATE SKIP LOCKED";
    // Choosing and leasing are one statement, and RETURNING gives the id taken, or no row when
    // nothing is free. The bound values follow the text: owner, new expiry, then the current time
    // compared in the subquery.
    auto s = db.prepare("UPDATE messages SET lease_owner = ?, lease_until = ? WHERE id = (" + pick + ") RETURNING id");
    s.bind(instance_, lease_until(), SystemClock{}.now());
    if (!s.step()) return std::nullopt;
    return s.i64(0);
}

bool Replies::claim(std::int64_t id) {
    Seconds now = SystemClock{}.now();
    auto& db = store_.db();
    db.prepare("UPDATE messages SET lease_owner = ?, lease_until = ? WHERE id = ? AND status = 'processing' "
               "AND (lease_owner = ? OR lease_until IS NULL OR lease_until < ?)")
        .bind(instance_, lease_until(), id, instance_, now)
        .run();
    // No row changed means that the reply is already finished or that another instance holds a
    // lease still running.
    return db.changes() > 0;
}

// The status test protects a finished reply: if process() throws after writing 'completed', for
// instance while counting the memories used, this matches no row and the answer stands.
void Replies::mark_failed(std::int64_t id) {
    try {
        store_.db()
            .prepare("UPDATE messages SET status = 'failed', updated_at = ? WHERE id = ? AND status = 'processing'")
            .bind(clock_.now(), id)
            .run();
    } catch (const std::exception& e) {
        log_event("warning", "reply left to its lease", {{"message_id", id}, {"error", e.what()}});
    }
}

// Renews every quarter of a lease: 60 seconds give 60 * 1000 / 4 = 15000 ms, and the period never
// goes below 250 ms.
void Replies::keep_leases() {
    // A few renewals per lease: one that fails (the database restarting) is not yet a lost lease.
    auto period = std::chrono::milliseconds(std::max(250, cfg_.reply_lease_seconds * 1000 / 4));
    std::unique_lock lock(queue_mutex_);
    for (;;) {
        if (keeper_cv_.wait_for(lock, period, [this] { return stopping_; })) return;
        // Copied so that the updates run without the mutex, which the workers need to take their
        // next reply. An id finished in between is harmless: its row is no longer 'processing' and
        // the update matches nothing.
        std::vector<std::int64_t> ids(working_.begin(), working_.end());
        lock.unlock();
        for (std::int64_t id : ids) {
            try {
                store_.db()
                    .prepare("UPDATE messages SET lease_until = ? WHERE id = ? AND lease_owner = ? AND status = 'processing'")
                    .bind(lease_until(), id, instance_)
                    .run();
            } catch (const std::exception& e) {
                log_event("warning", "reply lease not renewed", {{"message_id", id}, {"error", e.what()}});
            }
        }
        lock.lock();
    }
}

void Replies::worker_loop() {
    // A reply that waited in the queue for more than half its lease may have been taken meanwhile.
    const auto fresh = std::chrono::milliseconds(cfg_.reply_lease_seconds * 500);
    for (;;) {
        std::int64_t id = 0;
        bool late = false;
        {
            std::unique_lock lock(queue_mutex_);
            // False when reply_poll_ms passed with an empty queue: id then stays 0, which below
            // means looking in the table for a free reply.
            bool mine = queue_cv_.wait_for(lock, std::chrono::milliseconds(cfg_.reply_poll_ms),
                                           [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            if (mine) {
                id = queue_.front().id;
                // With a 60-second lease, fresh is 60 * 500 = 30000 ms: an id queued 31 seconds
                // ago must be claimed again, one queued 10 seconds ago is produced at once.
                late = std::chrono::steady_clock::now() - queue_.front().at > fresh;
                queue_.pop_front();
            }
        }
        bool produce = true;
        if (!id) {
            try {
                auto taken = take_abandoned();
                if (!taken) continue;
                id = *taken;
                log_event("info", "reply taken over", {{"message_id", id}});
            } catch (const std::exception& e) {
                log_event("warning", "looking for abandoned replies failed", {{"error", e.what()}});
                continue;
            }
        } else if (late) {
            try {
                // When the claim fails production is skipped, but the callbacks below are still
                // called, so that the request waiting here is woken.
                produce = claim(id);
            } catch (const std::exception& e) {
                log_event("warning", "reply left to its lease", {{"message_id", id}, {"error", e.what()}});
                produce = false;
            }
        }
        if (produce) {
            {
                std::lock_guard lock(queue_mutex_);
                // From here until the erase below, the keeper renews this lease, however long the
                // assistant takes.
                working_.insert(id);
            }
            try {
                process(id);
            } catch (const std::exception& e) {
                log_event("error", "reply failed", {{"message_id", id}, {"error", e.what()}});
                mark_failed(id);
            }
            std::lock_guard lock(queue_mutex_);
            working_.erase(id);
        }
        // The callbacks are moved out under the lock and called after it is released: one that
        // enqueued another reply with a callback would otherwise block on done_mutex_ for good.
        std::vector<std::function<void()>> wake;
        {
            std::lock_guard lock(done_mutex_);
            auto [from, to] = on_done_.equal_range(id);
            for (auto it = from; it != to; ++it) wake.push_back(std::move(it->second));
            on_done_.erase(from, to);
        }
        for (auto& w : wake) w();
    }
}

// Returns quietly when the row is gone or already finished. An exception goes to worker_loop(),
// which marks the reply failed.
void Replies::process(std::int64_t id) {
    ReplyRequest rq;
    std::vector<std::string> memory_uuids;
    // Read what the reply needs, then call the assistant outside any transaction.
    {
        auto& db = store_.db();
        std::int64_t conv = 0, account = 0;
        {
            auto s = db.prepare("SELECT status, conversation_id, account_id FROM messages WHERE id = ?");
            s.bind(id);
            if (!s.step() || s.text(0) != "processing") return;
            conv = s.i64(1);
            account = s.i64(2);
        }
        std::int64_t user_id = 0;
        {
            auto s = db.prepare("SELECT id, content, emotion, safety_notice FROM messages WHERE reply_id = ?");
            s.bind(id);
            if (!s.step()) throw std::runtime_error("reply without question");
            user_id = s.i64(0);
            rq.text = s.text(1);
            // A NULL emotion is read as the JSON text "null", and malformed text gives a discarded
            // value instead of an exception.
            rq.emotion = parse_emotion(json::parse(s.opt_text(2).value_or("null"), nullptr, false));
            rq.safety_notice = s.i64(3) != 0;
        }
        auto acc = store_.account_by_id(account);
        rq.companion_name = acc ? acc->companion_name : cfg_.companion_name;
        {
            auto s = db.prepare("SELECT uuid, content FROM memories WHERE account_id = ? "
                                "ORDER BY pinned DESC, use_count DESC, updated_at DESC LIMIT 20");
            s.bind(account);
            while (s.step()) {
                // Both lists grow together, so that an index into rq.memories also finds the uuid
                // when uses are counted at the end.
                memory_uuids.push_back(s.text(0));
                rq.memories.push_back(s.text(1));
            }
        }
        {
            // The 20 latest messages before the question are read newest first, then reversed into
            // the order of the conversation. The question itself is left out by id < ?, since it
            // travels in rq.text.
            auto s = db.prepare("SELECT role, content FROM messages WHERE conversation_id = ? AND id < ? AND "
                                "status = 'completed' AND role IN ('user', 'assistant') ORDER BY id DESC LIMIT 20");
            s.bind(conv, user_id);
            while (s.step()) rq.history.emplace_back(s.text(0), s.text(1));
            std::reverse(rq.history.begin(), rq.history.end());
        }
        rq.local_hour = local_hour(clock_.now());
    }
    Understanding u = understand(rq.text);
    ReplyOutcome out = backend_.reply(rq, u);

    auto& db = store_.db();
    Seconds now = clock_.now();
    // The backend reports a failure through ok; returning normally still lets the worker call the
    // callbacks.
    if (!out.ok) {
        log_event("warning", "assistant reply failed", {{"message_id", id}, {"error", out.error}});
        mark_failed(id);
        return;
    }
    if (!out.reply.replaced_because.empty())
        log_event("warning", "assistant reply replaced", {{"message_id", id}, {"reason", out.reply.replaced_because}});
    // The notice goes on the question's row, the one whose reply_id is this id, and is written
    // before the reply becomes 'completed'.
    if (out.reply.safety_notice) db.prepare("UPDATE messages SET safety_notice = 1 WHERE reply_id = ?").bind(id).run();
    json actions = json::array();
    for (const auto& a : u.actions) actions.push_back(a);
    // The status test lets the first finished answer win: if the reply was completed or failed
    // meanwhile, this text is not written over it.
    db.prepare("UPDATE messages SET status = 'completed', content = ?, actions = ?, updated_at = ? "
               "WHERE id = ? AND status = 'processing'")
        .bind(out.reply.content, actions.dump(), now, id)
        .run();
    // The indexes come from the backend's answer: with 3 memories sent, an index of 3 or more is
    // ignored.
    for (std::size_t i : out.reply.used_memories)
        if (i < memory_uuids.size())
            db.prepare("UPDATE memories SET use_count = use_count + 1 WHERE uuid = ?").bind(memory_uuids[i]).run();
}

}  // namespace reveri
