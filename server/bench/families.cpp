// Open loop: each family does what a running companion does, on its own
// schedule, whether the server keeps up or not. A message every 30–60 s (its
// reply asked for every 1.2 s while it is being written, then the day's
// progress, and the memory suggestions 4 s later), the visits every 20 s, the
// heartbeat and the needs every 5 min. Every latency counts from the moment the
// request was due, so a server that falls behind shows it instead of slowing
// the clients down. A 503 is an error, as it is for the companion, which does
// not send again.
#include "families.hpp"

#include "http_loop.hpp"
#include "processes.hpp"
#include "util.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Defaults for a run, overwritten by parse(). Shard keeps a reference to the copy held by Bench,
// so that copy must not change while a step runs.
struct Options {
    std::string server;
    std::string families;  // a number, or "auto"
    // Where the auto search starts and the count it does not go beyond. In auto mode max also
    // sizes the open-file limit.
    int from = 100;
    int max = 40000;
    double window_s = 120;
    double ramp_s = 30;
    // Bounds of the random gap between two messages of a family, in seconds. Equal bounds give a
    // fixed rhythm.
    double message_min_s = 30, message_max_s = 60;
    std::string database;  // empty: SQLite; "postgresql": a private cluster; or a URL
    std::string config;
    int pg_max_connections = 0;  // the private cluster's; 0: PostgreSQL's default
    // Kept at 1 or more by parse(), since step() spreads the families with i % instances.
    int instances = 1;
    bool pin = true;
    int cpus_per_instance = 4;
    // 0 lets step() choose between 1 and 4 threads from the cores left for the load.
    int load_threads = 0;
    bool wrk = true;
    std::vector<int> wrk_connections = {50, 100, 1000};
    int wrk_seconds = 10;
    std::string wrk_path = "/api/v1/nothing-here";
    bool check = false;
};

// ---- the companion's requests -------------------------------------------------------

enum Kind { kChat, kVisits, kHeartbeat, kNeeds, kProgress, kCandidates, kKinds };
// Indexed by Kind, so the order must follow the enum. The names also start the error keys, as in
// "visits: status 503".
const char* kKindNames[kKinds] = {"message", "visits", "heartbeat", "needs", "progress", "memory-candidates"};

// Six texts, taken in turn by send_message() with % 6; that number must follow the size of this
// list.
const char* kTexts[] = {"bonjour !", "mets un minuteur de 10 minutes pour les pâtes", "je suis un peu triste aujourd'hui",
                        "retrouve ma facture d'électricité", "c'est quoi un trou noir ?", "merci, à plus tard"};
const std::string kHeartbeatBody = R"({"app_version":"1.0.0","platform_version":"Linux x86_64"})";

constexpr auto kReplyPoll = 1200ms;             // the page's REPLY_POLL_MS
constexpr auto kReplyWait = 60s;                // the page's REPLY_WAIT_MS
constexpr auto kCandidatesDelay = 4000ms;       // after a reply is shown
constexpr auto kVisitsEvery = 20s;
constexpr auto kHeartbeatEvery = 300s;
constexpr auto kNeedsEvery = 300s;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What a family needs to speak to the server: the full value of the Authorization header, "Bearer
// " included, and the uuid of its conversation, which goes into the message path. Both are filled
// by ensure_accounts().
struct Account {
    std::string authorization;
    std::string conversation;
};

// What one load thread saw, merged at the end of a step.
struct Tally {
    // One list of latencies per kind, holding only successful answers to requests due inside the
    // window. Failures go to errors instead.
    std::array<std::vector<float>, kKinds> ms;  // kChat: post to completed reply
    std::map<std::string, int> errors;
    // Messages due in the window, those that ended without a reply, and those whose reply was
    // already complete in the answer to the post.
    int sent = 0, lost = 0, inline_replies = 0;
    // Counted by the moment of sending, polls included, while the latencies are filed by the
    // moment a request was due.
    long requests = 0;
    std::vector<float> late_ms;  // how late the timers of due requests fired
    std::size_t connections = 0;  // held at the window's end
    // Requests due in the window and still in flight when run() gave up waiting.
    int unfinished = 0;

    // Called once the load threads are joined, so neither side needs a lock.
    void merge(Tally& o) {
        for (int k = 0; k < kKinds; ++k) ms[k].insert(ms[k].end(), o.ms[k].begin(), o.ms[k].end());
        for (auto& [e, n] : o.errors) errors[e] += n;
        sent += o.sent;
        lost += o.lost;
        inline_replies += o.inline_replies;
        requests += o.requests;
        late_ms.insert(late_ms.end(), o.late_ms.begin(), o.late_ms.end());
        connections += o.connections;
        unfinished += o.unfinished;
    }
};

// Sorts v in place, and step() relies on that: after a call, v.back() is the maximum. The index is
// p times the size, rounded down: 150 values at 0.99 give 148.5, so index 148. The min() keeps p =
// 1 inside the list, and an empty list gives 0.
double pct(std::vector<float>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The requests of one kind for one family: due times waiting in order, whether one is in flight,
// and the due time of that one, from which its latency is counted.
struct Stream {
    std::deque<Clock::time_point> due;
    bool busy = false;
    Clock::time_point current;
};

// One simulated companion. Timers and callbacks hold references to it, so it must stay at the same
// address until the loop has stopped.
struct Family {
    Family(Loop& loop, int port, const Account& a) : peer(loop, port), account(a) {}
    Peer peer;
    // Points into Bench::accounts_, which must not be resized while shards exist; step() calls
    // ensure_accounts() before building them.
    const Account& account;
    std::array<Stream, kKinds> streams;
    int messages = 0;
};

// One load thread: its families, its loop and what it saw.
class Shard {
public:
    // w0 and w1 bound the measured window. The seed sets the phases and message gaps, so shards
    // with different seeds do not move in step.
    Shard(const Options& o, unsigned seed, Clock::time_point w0, Clock::time_point w1)
        : o_(o), rng_(seed), w0_(w0), w1_(w1) {}

    // Called from the main thread before run(). The family is built at once but stays quiet until
    // start, when its first due times are drawn. It lives behind a unique_ptr so that &f stays
    // valid while the vector grows.
    void add(int port, const Account& a, Clock::time_point start) {
        families_.push_back(std::make_unique<Family>(loop_, port, a));
        Family& f = *families_.back();
        // A random phase for each rhythm: the families started at other times.
        loop_.at(start, [this, &f, start] {
            // Visits first fall due 0 to 20 s after start, heartbeats and needs 0 to 300 s after.
            // Without this spread the families would ask in bursts.
            schedule(f, kVisits, start + uniform(kVisitsEvery));
            schedule(f, kHeartbeat, start + uniform(kHeartbeatEvery));
            schedule(f, kNeeds, start + uniform(kNeedsEvery));
            schedule(f, kChat, start + uniform(std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(o_.message_max_s))));
        });
    }

    // Runs the loop on the calling thread until the window is over and the requests in flight have
    // ended, then files what never ended.
    void run() {
        bool counted = false;
        // Connections are counted when the window closes, before the drain lets them go idle. The
        // flag also tells the stop condition that the window is over.
        loop_.at(w1_, [this, &counted] {
            for (auto& f : families_) tally_.connections += f->peer.connections();
            counted = true;
        });
        // A limit on the drain: 60 s for a reply plus 160 s, so 220 s after the window, even if a
        // request never calls back.
        auto hard_end = w1_ + kReplyWait + 160s;
        // active_ alone would not do: it is also zero in the quiet moments between requests, long
        // before the window ends.
        loop_.run([&] { return (counted && active_ == 0) || Clock::now() >= hard_end; });
        for (auto& f : families_)
            for (int k = 0; k < kKinds; ++k)
                if (f->streams[k].busy && in_window(f->streams[k].current)) {
                    // A message left in flight counts twice, here as an error of the step and
                    // below as lost. Requests due outside the window are left out, as in the other
                    // figures.
                    ++tally_.unfinished;
                    if (k == kChat) ++tally_.lost;
                }
        // Closes the peers on the thread that ran the loop, while the loop still exists.
        families_.clear();
    }

    // To be read only after the thread in run() has been joined.
    Tally& tally() { return tally_; }

private:
    // Both ends are included, and the draw is made in the clock's own ticks.
    Clock::duration uniform(Clock::duration span) {
        std::uniform_int_distribution<Clock::rep> d(0, span.count());
        return Clock::duration(d(rng_));
    }
    // The gap to the next due time for the kinds that follow a timetable. Progress and candidates
    // are not scheduled here: follow() queues them after a reply.
    Clock::duration next_after(Kind k) {
        switch (k) {
        case kChat: {
            // Drawn anew for every message, so a family's messages do not settle into a fixed
            // beat.
            std::uniform_real_distribution<double> d(o_.message_min_s, o_.message_max_s);
            return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(d(rng_)));
        }
        case kVisits: return kVisitsEvery;
        case kHeartbeat: return kHeartbeatEvery;
        default: return kNeedsEvery;
        }
    }
    // Half open: a request due exactly at w0 counts and one due at w1 does not. It is nearly
    // always given the due time, so a request due during the ramp stays out even when answered
    // inside the window.
    bool in_window(Clock::time_point t) const { return t >= w0_ && t < w1_; }
    // Goes just before a request is sent, and looks at the time now rather than the due time.
    void counted() {
        auto now = Clock::now();
        if (in_window(now)) ++tally_.requests;
    }
    // Groups failures by text. A nonzero status gives "needs: status 503"; a zero status means
    // there is no HTTP status to show, so the error text of the answer is used.
    void error(Clock::time_point due, const std::string& what, const Answer& a) {
        if (!in_window(due)) return;
        ++tally_.errors[what + ": " + (a.status ? "status " + std::to_string(a.status) : a.error)];
    }

    // The next one is due a period after this one was due, not after it was answered.
    void schedule(Family& f, Kind k, Clock::time_point due) {
        // Ends the chain of timers: nothing new falls due once the window is over, which lets
        // active_ come down to zero.
        if (due >= w1_) return;
        loop_.at(due, [this, &f, k, due] {
            // The delay of the load generator itself. If this is large, the latencies include time
            // the server did not cause.
            if (in_window(due)) tally_.late_ms.push_back(static_cast<float>(ms(Clock::now() - due)));
            // Queued even when the previous request of this kind is still out; start() then leaves
            // it waiting and finish() picks it up.
            f.streams[k].due.push_back(due);
            start(f, k);
            // The next timer is set before the answer is known. Visits due at 12 s set the next
            // one for 32 s, even if this timer fired at 12.3 s.
            schedule(f, k, due + next_after(k));
        });
    }

    // One request of a kind at a time per family; a due one waits its turn, its latency running.
    void start(Family& f, Kind k) {
        Stream& s = f.streams[k];
        // Called both when a request falls due and when one ends, so finding nothing to do is
        // normal.
        if (s.busy || s.due.empty()) return;
        s.current = s.due.front();
        s.due.pop_front();
        s.busy = true;
        // Paired with the decrement in finish(). A path that ends a request without finish() would
        // block its stream and hold run() until the hard end.
        ++active_;
        if (k == kChat) send_message(f);
        else read(f, k);
    }

    // Must be called once for each request begun by start(), after success or failure alike. It
    // frees the stream and at once sends the next waiting request, if there is one.
    void finish(Family& f, Kind k) {
        f.streams[k].busy = false;
        --active_;
        start(f, k);
    }

    // Sends a request that is over after one answer: every kind but kChat, which may need several
    // exchanges and has its own path.
    void read(Family& f, Kind k) {
        // Copied into the callback, because streams[k].current is overwritten as soon as the next
        // request of this kind starts.
        Clock::time_point due = f.streams[k].current;
        counted();
        auto done = [this, &f, k, due](Answer a) {
            if (a.status == 200) {
                // Only a 200 gives a latency. A fast refusal would otherwise make the percentiles
                // look better.
                if (in_window(due)) tally_.ms[k].push_back(static_cast<float>(ms(Clock::now() - due)));
            } else {
                error(due, kKindNames[k], a);
            }
            // Last, as it may start the next request of this kind at once.
            finish(f, k);
        };
        const std::string& auth = f.account.authorization;
        switch (k) {
        case kVisits: f.peer.request("GET", "/api/v1/friends/visits?appearance=didi", auth, nullptr, done); break;
        case kHeartbeat: f.peer.request("POST", "/api/v1/device/heartbeat", auth, &kHeartbeatBody, done); break;
        case kNeeds: f.peer.request("GET", "/api/v1/companion/needs", auth, nullptr, done); break;
        case kProgress: f.peer.request("GET", "/api/v1/companion/progress", auth, nullptr, done); break;
        // Memory candidates, the one kind left, since start() sends kChat elsewhere.
        default: f.peer.request("GET", "/api/v1/memory-candidates", auth, nullptr, done); break;
        }
    }

    // Posts the message that start() took from the queue. The message ends in follow() or
    // message_lost(), and both free the chat stream, so a family has one message open at a time.
    void send_message(Family& f) {
        Clock::time_point due = f.streams[kChat].current;
        if (in_window(due)) ++tally_.sent;
        // The texts go round, so the seventh message repeats the first, while client_uuid is new
        // for each message.
        std::string body = json{{"content", kTexts[f.messages++ % 6]},
                                {"client_uuid", reveri::new_uuid()},
                                {"emotion",
                                 {{"emotion", "neutral"},
                                  {"intensity", "light"},
                                  {"support_level", "ordinary"},
                                  {"dialogue_stage", "none"},
                                  {"cause", nullptr}}},
                                {"appearance", "didi"}}
                               .dump();
        counted();
        f.peer.request("POST", "/api/v1/conversations/" + f.account.conversation + "/messages", f.account.authorization,
                       &body, [this, &f, due](Answer a) {
                           if (a.status != 201) return message_lost(f, due, "post message", a);
                           // Parsing without exceptions: broken JSON gives a value that is not an
                           // object, so m becomes null and follow() reports an unreadable reply.
                           json j = json::parse(a.body, nullptr, false);
                           json m = j.is_object() && j["data"].is_object() ? j["data"]["assistant_message"] : json();
                           // The 60 s of waiting start when the post is answered, not when the
                           // message was due, but the latency still counts from due.
                           follow(f, due, std::move(m), Clock::now() + kReplyWait, true);
                       });
    }

    // The common end of a failed message, whether the post, a poll or the reply itself went wrong.
    // Inside the window it counts as an error and as lost.
    void message_lost(Family& f, Clock::time_point due, const std::string& what, const Answer& a) {
        error(due, what, a);
        if (in_window(due)) ++tally_.lost;
        finish(f, kChat);
    }

    // Decides on the state of the reply: completed records the latency, processing asks again
    // later, and anything else loses the message. first is true only for the state that came with
    // the post.
    void follow(Family& f, Clock::time_point due, json m, Clock::time_point deadline, bool first) {
        // A missing or non-text status becomes an empty string, which is neither completed nor
        // processing, so it ends as unreadable.
        std::string status = m.is_object() && m["status"].is_string() ? m["status"].get<std::string>() : "";
        auto now = Clock::now();
        if (status == "completed") {
            if (in_window(due)) {
                // Checked before the deadline, so a reply found complete by the last poll counts
                // even if it came late.
                tally_.ms[kChat].push_back(static_cast<float>(ms(now - due)));
                if (first) ++tally_.inline_replies;
            }
            // What the page asks for once a reply is shown.
            if (now < w1_) {
                // Due now, so its latency starts here. It goes straight into the queue because it
                // follows a reply and not a timetable.
                f.streams[kProgress].due.push_back(now);
                start(f, kProgress);
                // The planned time is kept in at and used as the due time, so a timer that fires
                // late adds to the latency instead of hiding it.
                loop_.at(now + kCandidatesDelay, [this, &f, at = now + kCandidatesDelay] {
                    if (at >= w1_) return;
                    f.streams[kCandidates].due.push_back(at);
                    start(f, kCandidates);
                });
            }
            // Frees the chat stream; a message that fell due during the wait goes out now, with
            // its latency already running.
            finish(f, kChat);
            return;
        }
        Answer none;
        // The order matters: status is "processing" only when m is an object, so m["uuid"] is not
        // reached on a value of another type.
        if (status != "processing" || !m["uuid"].is_string()) {
            // Gives for example "reply: reply failed" for a status of "failed", once error() has
            // put its prefix in front.
            none.error = status.empty() ? "unreadable reply" : "reply " + status;
            return message_lost(f, due, "reply", none);
        }
        // Tested when an answer arrives, so a poll already sent is allowed to finish after the
        // deadline.
        if (now >= deadline) {
            none.error = "no reply within 60 s";
            return message_lost(f, due, "reply", none);
        }
        // Each round waits 1.2 s after the previous answer. With quick answers the polls fall near
        // 1.2, 2.4 and 3.6 s, so a reply ready at 3 s is seen at about 3.6 s. The uuid is copied
        // because m ends with this call.
        loop_.at(now + kReplyPoll, [this, &f, due, deadline, uuid = m["uuid"].get<std::string>()] {
            counted();
            f.peer.request("GET", "/api/v1/messages/" + uuid, f.account.authorization, nullptr,
                           [this, &f, due, deadline](Answer a) {
                               if (a.status != 200) return message_lost(f, due, "poll reply", a);
                               json j = json::parse(a.body, nullptr, false);
                               // Back to follow() with the same deadline, so polling does not
                               // extend the wait.
                               follow(f, due, j.is_object() ? j["data"] : json(), deadline, false);
                           });
        });
    }

    const Options& o_;
    std::mt19937_64 rng_;
    Clock::time_point w0_, w1_;
    // Declared before families_, so it is destroyed after them: their peers were built on this
    // loop.
    Loop loop_;
    std::vector<std::unique_ptr<Family>> families_;
    Tally tally_;
    // Requests and messages in progress, over all the families of this shard. A message counts as
    // one from its post to its end, including the pauses between polls. Only the loop's thread
    // touches it.
    int active_ = 0;
};

// ---- the machine ---------------------------------------------------------------------

struct Plan {
    // Sized to the number of instances even without pinning, because start_servers() indexes it.
    std::vector<CpuSet> servers;  // one per instance; empty: not pinned
    CpuSet postgres;
    // Also the sign of pinning as a whole: when it is empty, run() reports the cores as not pinned
    // and step() assumes 4 threads.
    CpuSet load;
};

// Shares out the allowed cores as equal groups, one per server and one for a private PostgreSQL,
// and leaves the rest to the load, so that the load generator does not take time from what it
// measures.
Plan plan_cpus(const Options& o, bool private_postgres) {
    Plan p;
    p.servers.resize(static_cast<std::size_t>(o.instances));
    CpuSet all = allowed_cpus();
    if (!o.pin) return p;
    int groups = o.instances + (private_postgres ? 1 : 0);
    // With 8 cores, one instance and a private cluster, 4 per group would need 2 * 4 + 2 = 10, so
    // it drops to 3: three cores for the server, three for PostgreSQL, two for the load.
    int per = o.cpus_per_instance;
    // At least two cores left for the load; smaller groups on a smaller machine.
    while (per > 1 && static_cast<int>(all.size()) < groups * per + 2) --per;
    // Even at one core per group at least one must remain for the load; otherwise nothing is
    // pinned at all.
    if (static_cast<int>(all.size()) < groups * per + 1) return p;
    std::size_t at = 0;
    // Hands out consecutive cores of the list. The test above ensures the calls below stay inside
    // it.
    auto take = [&](int n) {
        CpuSet s(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at) + n);
        at += static_cast<std::size_t>(n);
        return s;
    };
    for (auto& s : p.servers) s = take(per);
    if (private_postgres) p.postgres = take(per);
    p.load.assign(all.begin() + static_cast<long>(at), all.end());
    return p;
}

// Rounds to a whole number, then puts a comma wherever the digits still to come are a multiple of
// three: in 12345 that is before the third digit, giving 12,345.
std::string thousands(double v) {
    auto n = static_cast<long long>(std::llround(v));
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Fewer decimals as values grow: 7.5 gives "7.50 ms", 42 gives "42.0 ms" and 1234 gives "1,234
// ms".
std::string fmt_ms(double v) {
    char b[32];
    if (v < 10) std::snprintf(b, sizeof b, "%.2f ms", v);
    else if (v < 100) std::snprintf(b, sizeof b, "%.1f ms", v);
    else return thousands(v) + " ms";
    return b;
}

// ---- a configuration: its servers, its accounts, its steps -----------------------------

class Bench {
public:
    Bench(Options o) : o_(std::move(o)) {}
    // Not copyable: the destructor stops processes and deletes the data directory, which must
    // happen for one owner only.
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;
    // Cleans up on every return from run(), early ones included. The servers go first, then the
    // cluster, and the directory last, when they no longer use it. The error_code keeps a failed
    // removal from throwing out of a destructor.
    ~Bench() {
        stop_servers();
        cluster_.stop();
        std::error_code ec;
        if (!data_.empty()) std::filesystem::remove_all(data_, ec);
    }
    int run();

private:
    // The verdict on one number of families. errors is -1 when the step could not be run, because
    // a server did not start or the pairing failed.
    struct Step {
        int families = 0;
        double chat_p99 = 0, reads_p99 = 0;
        int errors = 0, lost = 0;
        // A reply that has to be polled for takes at least 1.2 s, so the limit of 1000 ms holds
        // only if about 99% of the replies come with the post.
        bool ok() const { return chat_p99 <= 1000 && errors == 0 && lost == 0; }
    };
    bool start_servers();
    void stop_servers();
    std::vector<std::string> database_args() const;
    bool ensure_accounts(int n);
    Step step(int families);
    void reference();

    Options o_;
    Plan plan_;
    PostgresCluster cluster_;
    // Empty means SQLite; the database arguments and the report both go by that.
    std::string url_;  // the PostgreSQL URL, when on PostgreSQL
    std::string data_;
    std::vector<std::unique_ptr<Server>> servers_;
    // Kept from one step to the next, unlike servers_, which is filled and emptied by each step.
    std::vector<Account> accounts_;
};

// Shared by the servers and the pair-code command, so that a code is written to the same database
// the servers read.
std::vector<std::string> Bench::database_args() const {
    std::vector<std::string> a = {"--data", data_};
    if (!url_.empty()) a.insert(a.end(), {"--database", url_});
    if (!o_.config.empty()) a.insert(a.end(), {"--config", o_.config});
    return a;
}

bool Bench::start_servers() {
    // Port 0 lets the system pick a free port, so several instances can run side by side; port()
    // tells which one it was.
    std::vector<std::string> args = {o_.server, "--listen", "127.0.0.1:0"};
    auto db = database_args();
    args.insert(args.end(), db.begin(), db.end());
    for (int i = 0; i < o_.instances; ++i) {
        servers_.push_back(std::make_unique<Server>());
        // A false return leaves the servers already started in servers_, where stop_servers()
        // finds them.
        if (!servers_.back()->start(args, plan_.servers[static_cast<std::size_t>(i)])) {
            std::cerr << "server did not start\n";
            return false;
        }
    }
    return true;
}

// Harmless when the list is empty, so the destructor can call it whatever happened before.
void Bench::stop_servers() {
    for (auto& s : servers_) s->stop();
    servers_.clear();
}

// One account, device and conversation per family, made once and kept by the
// following steps (their servers share the database).
bool Bench::ensure_accounts(int n) {
    // Only the accounts from have to n - 1 are made: a step of 200 after one of 100 pairs a
    // hundred more.
    std::size_t have = accounts_.size();
    if (static_cast<int>(have) >= n) return true;
    // Done before the threads start. Each worker then writes only to its own element, and the
    // vector does not move under them.
    accounts_.resize(static_cast<std::size_t>(n));
    // The shared counter gives each index to one worker. One failure stops the others before they
    // take up another family.
    std::atomic<int> next{static_cast<int>(have)}, failed{0};
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&] {
            for (int i; (i = next++) < n && failed == 0;) {
                std::vector<std::string> cmd = {o_.server, "pair-code", "--account", "famille" + std::to_string(i)};
                auto db = database_args();
                cmd.insert(cmd.end(), db.begin(), db.end());
                // Setting up is not measured: what a busy database refuses is tried again
                // (the last try says why it failed).
                std::string code;
                for (int tries = 0; tries < 20 && code.empty(); ++tries) {
                    SpawnOptions quiet;
                    // The first 19 tries are silent; the twentieth leaves stderr alone.
                    quiet.stderr_fd = tries < 19 ? devnull : -1;
                    int status = 0;
                    code = capture(cmd, quiet, &status);
                    // Output from a command that failed is not taken for a code, so the loop tries
                    // again.
                    if (status != 0) code.clear();
                    if (code.empty()) std::this_thread::sleep_for(500ms);
                }
                // The same i % instances as in step(), so a family is paired through the instance
                // that is to serve it.
                httplib::Client c("127.0.0.1", servers_[static_cast<std::size_t>(i % o_.instances)]->port());
                c.set_read_timeout(std::chrono::seconds(60));
                // Sends again after 1 s on 503, 500 or 429, at most 31 times in all. Another
                // status, or no answer at all, is returned at once and the caller judges it.
                auto patiently = [&](auto send) {
                    for (int tries = 0;; ++tries) {
                        httplib::Result r = send();
                        // 429: more pairings in flight from this one address than the throttle lets through at once.
                        if (!r || (r->status != 503 && r->status != 500 && r->status != 429) || tries == 30) return r;
                        std::this_thread::sleep_for(1s);
                    }
                };
                auto r = patiently([&] {
                    return c.Post("/api/v1/pairing/exchange",
                                  json{{"code", code}, {"device", {{"name", "famille " + std::to_string(i)}}}}.dump(),
                                  "application/json");
                });
                if (!r || r->status != 201) {
                    ++failed;
                    break;
                }
                Account& a = accounts_[static_cast<std::size_t>(i)];
                // The account is stored in two parts, the token first, because making the
                // conversation already needs it.
                a.authorization = "Bearer " + json::parse(r->body)["data"]["token"].get<std::string>();
                httplib::Headers h = {{"Authorization", a.authorization}};
                auto conv = patiently(
                    [&] { return c.Post("/api/v1/conversations", h, R"({"title":null,"appearance":"didi"})", "application/json"); });
                if (!conv || conv->status != 201) {
                    ++failed;
                    break;
                }
                a.conversation = json::parse(conv->body)["data"]["uuid"].get<std::string>();
            }
        });
    }
    // The workers use devnull and accounts_, so both must wait for the join.
    for (auto& t : workers) t.join();
    close(devnull);
    if (failed) {
        std::cerr << "pairing the families failed\n";
        // Drops the half-made accounts, so that the size of the vector keeps telling how many are
        // usable.
        accounts_.resize(have);
        return false;
    }
    return true;
}

// Measures one number of families from start to finish: fresh servers, enough accounts, the load
// threads through ramp, window and drain, then the merged figures, printed and judged. The main
// thread only sleeps and samples the processes at both ends of the window.
Bench::Step Bench::step(int families) {
    Step result;
    result.families = families;
    if (!start_servers() || !ensure_accounts(families)) {
        stop_servers();
        // Tells run() that there is nothing to judge, as opposed to a step that did not hold.
        result.errors = -1;
        return result;
    }
    int threads = o_.load_threads > 0 ? o_.load_threads
                                      : std::clamp(static_cast<int>(plan_.load.empty() ? 4 : plan_.load.size()), 1, 4);
    // A short lead, so that the shards are built and their threads running before the first family
    // is due.
    auto t0 = Clock::now() + 200ms;
    auto ramp = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.ramp_s));
    // The ramp's requests load the server but stay out of the figures.
    auto w0 = t0 + ramp;
    auto w1 = w0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o_.window_s));
    std::vector<std::unique_ptr<Shard>> shards;
    // Fixed seeds: with the same options and number of threads, the phases are drawn the same way
    // in each run.
    for (int t = 0; t < threads; ++t) shards.push_back(std::make_unique<Shard>(o_, 1234u + static_cast<unsigned>(t), w0, w1));
    for (int i = 0; i < families; ++i) {
        // The families come up one after the other through the ramp.
        auto start = t0 + ramp * i / std::max(1, families);
        shards[static_cast<std::size_t>(i % threads)]->add(servers_[static_cast<std::size_t>(i % o_.instances)]->port(),
                                                         accounts_[static_cast<std::size_t>(i)], start);
    }
    std::vector<std::thread> running;
    // From here until the join each shard belongs to its own thread.
    for (auto& s : shards) running.emplace_back([&s] { s->run(); });

    // User and system time of this whole process, all load threads together.
    auto load_cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    std::this_thread::sleep_until(w0);
    std::vector<double> cpu0;
    // Taken at the start of the window, so the cost of starting, pairing and the ramp is
    // subtracted below.
    for (auto& s : servers_) cpu0.push_back(cpu_seconds(s->pid()));
    double pg0 = url_.empty() ? 0 : cluster_.cpu_seconds(), load0 = load_cpu();
    std::this_thread::sleep_until(w1);
    std::vector<double> cpu;
    std::vector<Memory> mem;
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        // CPU seconds per second of window, that is cores: 240 s used over 120 s is 2.00 cores.
        cpu.push_back((cpu_seconds(servers_[i]->pid()) - cpu0[i]) / o_.window_s);
        mem.push_back(memory_of(servers_[i]->pid()));
    }
    double pg = url_.empty() ? 0 : (cluster_.cpu_seconds() - pg0) / o_.window_s;
    // Looked at before stop_servers(), so that only a server that ended by itself counts as an
    // error.
    std::vector<std::string> ended(servers_.size());
    for (std::size_t i = 0; i < servers_.size(); ++i)
        if (!servers_[i]->running(&ended[i])) ++result.errors;
    double load = (load_cpu() - load0) / o_.window_s;
    // The servers must stay up until here, as the shards are still waiting for the last replies.
    for (auto& t : running) t.join();
    std::map<std::string, int> server_errors;
    // Read before stop_servers(), which destroys the Server objects.
    for (auto& s : servers_)
        for (auto& [e, n] : s->errors()) server_errors[e] += n;
    stop_servers();

    Tally all;
    for (auto& s : shards) all.merge(s->tally());
    for (auto& [e, n] : all.errors) result.errors += n;
    // Requests that were never answered have no entry in all.errors, so they are added separately.
    result.errors += all.unfinished;
    result.lost = all.lost;
    result.chat_p99 = pct(all.ms[kChat], 0.99);
    std::vector<float> reads;
    // Starts at 1 to leave out kChat; all the other kinds are judged together as reads.
    for (int k = 1; k < kKinds; ++k) reads.insert(reads.end(), all.ms[k].begin(), all.ms[k].end());
    result.reads_p99 = pct(reads, 0.99);

    auto& chat = all.ms[kChat];
    std::printf("%s families: %s requests/s, %s connections held at the end of the window\n", thousands(families).c_str(),
                thousands(static_cast<double>(all.requests) / o_.window_s).c_str(),
                thousands(static_cast<double>(all.connections)).c_str());
    // Both lists are sorted by now, which is why back() can be printed as the maximum below.
    double chat_p50 = pct(chat, 0.5), reads_p50 = pct(reads, 0.5);
    std::printf("  chat   %6zu replies   p50 %10s   p99 %10s   max %10s   %d lost of %d sent, %d%% answered with the post\n",
                chat.size(), fmt_ms(chat_p50).c_str(), fmt_ms(result.chat_p99).c_str(),
                fmt_ms(chat.empty() ? 0 : chat.back()).c_str(), all.lost, all.sent,
                chat.empty() ? 0 : static_cast<int>(100.0 * all.inline_replies / static_cast<double>(chat.size())));
    std::printf("  reads  %6zu answers   p50 %10s   p99 %10s   max %10s  ", reads.size(), fmt_ms(reads_p50).c_str(),
                fmt_ms(result.reads_p99).c_str(), fmt_ms(reads.empty() ? 0 : reads.back()).c_str());
    for (int k = 1; k < kKinds; ++k)
        if (!all.ms[k].empty()) std::printf(" %s %s", kKindNames[k], fmt_ms(pct(all.ms[k], 0.99)).c_str());
    std::printf(" (p99)\n");
    std::printf("  errors %d", result.errors);
    if (all.unfinished) std::printf(" (%d still unanswered at the end)", all.unfinished);
    std::printf("\n");
    for (auto& [e, n] : all.errors) std::printf("    %-50s %d\n", e.c_str(), n);
    for (std::size_t i = 0; i < cpu.size(); ++i)
        std::printf("  server%s cpu %.2f cores, rss %s MiB (peak %s), %d threads\n",
                    cpu.size() > 1 ? (" " + std::to_string(i + 1)).c_str() : "", cpu[i],
                    thousands(static_cast<double>(mem[i].rss_kib) / 1024).c_str(),
                    thousands(static_cast<double>(mem[i].peak_kib) / 1024).c_str(), mem[i].threads);
    for (std::size_t i = 0; i < ended.size(); ++i)
        if (!ended[i].empty()) std::printf("  server %zu ended during the window (%s)\n", i + 1, ended[i].c_str());
    if (!url_.empty()) std::printf("  postgresql cpu %.2f cores\n", pg);
    for (auto& [e, n] : server_errors) std::printf("  server log: %s (%d)\n", e.c_str(), n);
    double late_p99 = pct(all.late_ms, 0.99);
    std::printf("  load generator cpu %.2f cores (%d threads), timers late p99 %s, max %s\n", load, threads,
                fmt_ms(late_p99).c_str(), fmt_ms(all.late_ms.empty() ? 0 : all.late_ms.back()).c_str());
    std::printf("  %s\n", result.ok() ? "held" : "not held");
    std::fflush(stdout);
    return result;
}

// The machine's reference: wrk on a 404, the cheapest answer there is.
void Bench::reference() {
    if (!o_.wrk) return;
    // The shell prints the path of wrk if there is one and nothing otherwise.
    if (capture({"sh", "-c", "command -v wrk"}).empty()) {
        std::printf("wrk is not installed (apt-get install wrk): no reference figure\n");
        return;
    }
    if (!start_servers()) return;
    int threads = std::clamp(static_cast<int>(plan_.load.empty() ? 4 : plan_.load.size()), 1, 4);
    std::printf("wrk GET %s (404), %d threads, %d s each:", o_.wrk_path.c_str(), threads, o_.wrk_seconds);
    for (int c : o_.wrk_connections) {
        SpawnOptions so;
        // wrk gets the cores that the load threads use in the steps, so the two figures compare.
        so.cpus = plan_.load;
        // wrk refuses fewer connections than threads, hence the min().
        std::string out = capture({"wrk", "-t", std::to_string(std::min(threads, c)), "-c", std::to_string(c), "-d",
                                   std::to_string(o_.wrk_seconds) + "s",
                                   "http://127.0.0.1:" + std::to_string(servers_[0]->port()) + o_.wrk_path},
                                  so);
        auto at = out.find("Requests/sec:");
        // 13 is the length of "Requests/sec:"; atof skips the spaces that follow. If the label is
        // not there, the rate is shown as 0.
        double rate = at == std::string::npos ? 0 : std::atof(out.c_str() + at + 13);
        std::printf("  %s connections %s/s", thousands(c).c_str(), thousands(rate).c_str());
        auto errors = out.find("Socket errors:");
        if (errors != std::string::npos)
            std::printf(" (%s)", out.substr(errors, out.find('\n', errors) - errors).c_str());
        std::printf(";");
        std::fflush(stdout);
    }
    std::printf("\n");
    stop_servers();
}

// Sets up cores, data directory, database and file limit, in that order since each may serve the
// next, then prints the setting, takes the wrk reference and runs one step or the search for the
// capacity.
int Bench::run() {
    bool private_postgres = o_.database == "postgresql";
    plan_ = plan_cpus(o_, private_postgres);
    // Done before any load thread is made, as threads take over the affinity of the thread that
    // creates them. If it fails, a new plan without pinning replaces this one for the servers too.
    if (!plan_.load.empty() && !pin_self(plan_.load)) {
        Options unpinned = o_;
        unpinned.pin = false;
        plan_ = plan_cpus(unpinned, false);
    }

    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char tmpl[] = "/tmp/reveri-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    data_ = tmpl;
    if (private_postgres) {
        // An empty URL is the sign that the cluster did not start.
        url_ = cluster_.start(plan_.postgres, o_.pg_max_connections);
        if (url_.empty()) return 1;
    } else if (!o_.database.empty()) {
        url_ = o_.database;
    }
    // The largest number of families the run can reach. At 1000 the limit asked for is 3024 files.
    int most = o_.families == "auto" ? o_.max : std::atoi(o_.families.c_str());
    // Two connections a family at most, the servers' pipes, some spare.
    raise_file_limit(static_cast<unsigned long>(most) * 2 + 1024);

    std::string engine = "SQLite";
    if (private_postgres)
        engine = std::string("PostgreSQL (a private cluster, ") +
                 (o_.pg_max_connections > 0 ? "default settings but" : "default settings:") + " max_connections " +
                 cluster_.setting("max_connections") + ", fsync " + cluster_.setting("fsync") + ")";
    else if (!url_.empty())
        engine = "PostgreSQL";
    std::printf("reveri-server, open-loop families, on %s, %d instance%s%s\n", engine.c_str(), o_.instances,
                o_.instances > 1 ? "s" : "", o_.config.empty() ? "" : (", --config " + o_.config).c_str());
    if (plan_.load.empty()) {
        std::printf("cores: not pinned (%zu available)\n", allowed_cpus().size());
    } else {
        std::printf("cores:");
        for (std::size_t i = 0; i < plan_.servers.size(); ++i) std::printf(" server%s %s,", o_.instances > 1 ? (" " + std::to_string(i + 1)).c_str() : "", cpu_list(plan_.servers[i]).c_str());
        if (!plan_.postgres.empty()) std::printf(" postgresql %s,", cpu_list(plan_.postgres).c_str());
        std::printf(" load %s\n", cpu_list(plan_.load).c_str());
    }
    std::printf("each family: a message every %g–%g s (reply polled every 1.2 s), visits every 20 s, heartbeat and needs "
                "every 5 min; %g s ramp, then %g s measured; latency from when each request was due\n",
                o_.message_min_s, o_.message_max_s, o_.ramp_s, o_.window_s);
    std::fflush(stdout);
    reference();

    int status = 0;
    if (o_.families != "auto") {
        Step s = step(std::max(1, std::atoi(o_.families.c_str())));
        // A step that could not run always fails. Errors and lost messages change the exit status
        // only with --check, which has no effect on the auto search.
        if (s.errors < 0) status = 1;
        else if (o_.check && (s.errors > 0 || s.lost > 0)) status = 1;
    } else {
        // Doubling until a step does not hold, then halving the gap twice.
        int held = 0, failed = 0;
        Step last_failed;
        // From 100 this tries 100, 200, 400 and so on, each with new servers but the same database
        // and accounts.
        for (int n = o_.from; n <= o_.max; n *= 2) {
            Step s = step(n);
            if (s.errors < 0) return 1;
            if (s.ok()) held = n;
            else {
                failed = n;
                last_failed = s;
                break;
            }
        }
        if (held == 0 && failed > 0) {
            // Reached when even the first step failed: starting from 100 it goes down through 50,
            // 25 and 12, and stops there as 6 is below 10.
            for (int n = failed / 2; n >= std::min(10, o_.from) && held == 0; n /= 2) {
                Step s = step(n);
                if (s.ok()) held = n;
                else {
                    failed = n;
                    last_failed = s;
                }
            }
        }
        // At most two more steps, and none once failed is within 25% of held.
        for (int round = 0; round < 2 && held > 0 && failed > 0 && failed > held * 5 / 4; ++round) {
            // The geometric mean, rounded to a multiple of ten: between 400 and 800 it is 565.7,
            // so 570. If that holds, the next try is 680.
            int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(held) * failed) / 10.0) * 10);
            // Rounding can land on a bound when the two are close: 5 and 10 give 7.07, rounded to
            // 10, which is already known to fail.
            if (n <= held || n >= failed) break;
            Step s = step(n);
            if (s.ok()) held = n;
            else {
                failed = n;
                last_failed = s;
            }
        }
        std::printf("capacity at chat p99 ≤ 1 s, no error, nothing lost: %s families", thousands(held).c_str());
        if (failed > 0)
            std::printf(" (%s did not hold: chat p99 %s, %d errors, %d lost)", thousands(failed).c_str(),
                        fmt_ms(last_failed.chat_p99).c_str(), last_failed.errors, last_failed.lost);
        else
            std::printf(" (every step up to %s held)", thousands(o_.max).c_str());
        std::printf("\n");
    }
    return status;
}

// Fills o from the command line. Unknown options, missing values and unreadable numbers throw, and
// families_main() turns that into a message.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the loop goes on with the next option. Call it once per
        // option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--families") o.families = value();
        else if (a == "--server") o.server = value();
        else if (a == "--from") o.from = std::stoi(value());
        else if (a == "--max") o.max = std::stoi(value());
        else if (a == "--window") o.window_s = std::stod(value());
        else if (a == "--ramp") o.ramp_s = std::stod(value());
        else if (a == "--message-every") {
            std::string v = value();
            // "30-60" gives both bounds; "45" has no dash, so both become 45.
            auto dash = v.find('-');
            o.message_min_s = std::stod(v.substr(0, dash));
            o.message_max_s = dash == std::string::npos ? o.message_min_s : std::stod(v.substr(dash + 1));
        } else if (a == "--database") o.database = value();
        else if (a == "--config") o.config = value();
        else if (a == "--pg-max-connections") o.pg_max_connections = std::stoi(value());
        else if (a == "--instances") o.instances = std::max(1, std::stoi(value()));
        else if (a == "--pin") o.pin = value() != "off";
        else if (a == "--cpus-per-instance") o.cpus_per_instance = std::max(1, std::stoi(value()));
        else if (a == "--load-threads") o.load_threads = std::stoi(value());
        else if (a == "--no-wrk") o.wrk = false;
        else if (a == "--wrk-seconds") o.wrk_seconds = std::stoi(value());
        else if (a == "--wrk-path") o.wrk_path = value();
        else if (a == "--wrk-connections") {
            // A given list replaces the default connections instead of adding to them.
            o.wrk_connections.clear();
            std::stringstream in(value());
            for (std::string c; std::getline(in, c, ',');) o.wrk_connections.push_back(std::stoi(c));
        } else if (a == "--check") o.check = true;
        else throw std::invalid_argument("unknown option " + a);
    }
    // atoi gives 0 for text that is not a number, so a mistyped --families is refused here.
    return o.families == "auto" || std::atoi(o.families.c_str()) > 0;
}

}  // namespace

// Returns 2 for bad options; otherwise the status of the run, 0 or 1.
int families_main(int argc, char** argv, const std::string& default_server) {
    Options o;
    o.server = default_server;
    try {
        if (!parse(argc, argv, o)) throw std::invalid_argument("--families takes a number or auto");
        // The window is a divisor in the report, and the random gap between messages needs its
        // lower bound not to exceed the upper one.
        if (o.message_min_s <= 0 || o.message_max_s < o.message_min_s || o.window_s <= 0 || o.ramp_s < 0)
            throw std::invalid_argument("bad --message-every, --window or --ramp");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 2;
    }
    // Writing to a connection the server has closed then fails with an error instead of ending the
    // whole process.
    signal(SIGPIPE, SIG_IGN);
    // The Bench is a temporary, so its cleanup is done before this function returns.
    return Bench(std::move(o)).run();
}

}  // namespace bench
