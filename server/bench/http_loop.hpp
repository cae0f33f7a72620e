// An event-driven HTTP/1.1 client for the benchmark: one thread runs a Loop
// (epoll and timers) for thousands of clients, so that the load generator is
// not what bounds the figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// What a request got: a status and a body, or why there was none.
struct Answer {
    int status = 0;     // 0: no answer
    std::string body;
    std::string error;  // when status is 0: "refused", "reset", "timed out"…
};

class Loop;
struct Conn;
struct Call;

// One client's connections to one server, held as the companion's libcurl holds
// them: an idle kept-alive connection is reused (the newest, while younger than
// 118 s and still open), a request made while the others are busy opens another,
// and a request that a reused connection loses before any answer is sent once
// more on a new one. 10 s to connect, 150 s in all, as the companion waits.
class Peer {
public:
    Peer(Loop& loop, int port);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // body: nullptr for none; JSON otherwise.
    void request(const std::string& method, const std::string& target, const std::string& authorization,
                 const std::string* body, std::function<void(Answer)> done);
    std::size_t connections() const { return conns_.size(); }

private:
    friend class Loop;
    void dispatch(std::unique_ptr<Call> call);
    void connect_new(std::unique_ptr<Call> call);
    void send_on(Conn& c, std::unique_ptr<Call> call);
    void on_event(Conn& c, std::uint32_t events);
    void on_readable(Conn& c);
    void write_some(Conn& c);
    void answered(Conn& c, Answer a, bool keep_alive);
    void lost(Conn& c, const std::string& why, bool may_retry);
    void close_conn(Conn& c);
    void leave_busy(Conn& c);
    void watch(Conn& c, std::uint32_t events);

    Loop& loop_;
    int port_;
    std::string host_;
    std::vector<std::unique_ptr<Conn>> conns_;
    std::vector<Conn*> idle_;  // oldest first
};

class Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void at(Clock::time_point when, std::function<void()> fn);
    // Runs events and timers until finished() holds (checked after each round).
    void run(const std::function<bool()>& finished);

private:
    friend class Peer;
    struct Timer {
        Clock::time_point when;
        std::uint64_t seq;
        std::function<void()> fn;
    };
    void sweep(Clock::time_point now);

    int epfd_ = -1;
    std::vector<Timer> timers_;  // a heap, soonest first
    std::uint64_t seq_ = 0;
    std::vector<Conn*> busy_;    // connections with a request in flight, for time-outs
    std::vector<std::unique_ptr<Conn>> closed_;  // freed after the round that closed them
};

}  // namespace bench
