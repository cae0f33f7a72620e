/*
 * Sends HTTP/1.1 requests to a loopback port without blocking, with one thread serving many
 * connections. A request becomes a Call, which dispatch hands to an idle connection or a new one;
 * while it is in flight, the connection sits in the loop's busy list with a deadline. Loop::run
 * turns epoll events into steps of the connection's state (connecting, sending, receiving, idle),
 * and the bytes received are parsed again from the start after each read until the answer is
 * whole. A call then ends in answered or lost, which runs its callback, unless lost sends it once
 * more. Closed connections are kept until the end of the round, because events already fetched may
 * still point to them.
 */
#include "http_loop.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace bench {

using namespace std::chrono_literals;

namespace {

// Holds for the TCP connect alone; once connected, the deadline is replaced by the call's start
// plus kTotalTimeout.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kTotalTimeout = std::chrono::seconds(150);
constexpr auto kMaxIdle = std::chrono::seconds(118);  // libcurl's CURLOPT_MAXAGE_CONN

// At the end of the stream parse_response doesn't return incomplete, so a caller that waits on
// incomplete can't wait for bytes that will not come.
enum class Parse { incomplete, complete, malformed };

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A whole response in `in`? Content-Length, chunked, or (at the end of the
// stream) read to the close; interim 1xx answers are skipped.
Parse parse_response(std::string_view in, bool at_eof, Answer& a, bool& keep_alive) {
    // Each pass reads one head; a 1xx answer moves `in` past itself and the next pass reads the
    // answer behind it.
    for (;;) {
        auto end = in.find("\r\n\r\n");
        // The 1 MiB bound applies while the empty line after the headers has not been found; a
        // body may be larger.
        if (end == std::string_view::npos) return at_eof || in.size() > (1 << 20) ? Parse::malformed : Parse::incomplete;
        std::string_view head = in.substr(0, end);
        auto eol = head.find("\r\n");
        std::string_view status_line = head.substr(0, eol);
        // The shortest line accepted has the length of "HTTP/1.1 200": the version is at 5 to 7
        // and the status at 9 to 11.
        if (status_line.size() < 12 || status_line.substr(0, 5) != "HTTP/") return Parse::malformed;
        bool http11 = status_line.substr(5, 3) == "1.1";
        int status = 0;
        for (char ch : status_line.substr(9, 3)) {
            if (ch < '0' || ch > '9') return Parse::malformed;
            status = status * 10 + (ch - '0');
        }
        // -1 stands for no Content-Length, since 0 is a valid length that completes the answer at
        // once.
        long long length = -1;
        bool chunked = false, close = false, keep = false;
        std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
        while (!rest.empty()) {
            auto next = rest.find("\r\n");
            std::string_view line = rest.substr(0, next);
            rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string_view name = line.substr(0, colon), value = trim(line.substr(colon + 1));
            if (iequals(name, "content-length")) length = std::atoll(std::string(value).c_str());
            else if (iequals(name, "transfer-encoding")) chunked = value.find("chunked") != std::string_view::npos;
            else if (iequals(name, "connection")) {
                close = iequals(value, "close");
                keep = iequals(value, "keep-alive");
            }
        }
        std::string_view body = in.substr(end + 4);
        if (status >= 100 && status < 200) {
            in = body;
            continue;
        }
        a.status = status;
        // HTTP/1.1 keeps the connection unless told to close it; an older version closes it unless
        // told to keep it.
        keep_alive = http11 ? !close : keep;
        // These statuses have no body, whatever the headers say, so waiting for one would hang
        // until the time-out.
        if (status == 204 || status == 304) return Parse::complete;
        // Tested before the length, so chunked wins when both headers are present.
        if (chunked) {
            std::string out;
            std::size_t at = 0;
            for (;;) {
                auto line_end = body.find("\r\n", at);
                if (line_end == std::string_view::npos) return at_eof ? Parse::malformed : Parse::incomplete;
                // The size is hexadecimal, and strtoul stops at a ';', which drops chunk
                // extensions. For "5\r\nhello\r\n0\r\n\r\n": the size is 5, `at` becomes 3, 10
                // bytes are needed, "hello" is taken and `at` becomes 10; then the size is 0, `at`
                // becomes 13, and the body is whole at 15 bytes.
                std::size_t size = std::strtoul(std::string(body.substr(at, line_end - at)).c_str(), nullptr, 16);
                at = line_end + 2;
                if (size == 0) {
                    // No trailers are expected: the empty line ends the body.
                    if (body.size() < at + 2) return at_eof ? Parse::malformed : Parse::incomplete;
                    a.body = std::move(out);
                    return Parse::complete;
                }
                if (body.size() < at + size + 2) return at_eof ? Parse::malformed : Parse::incomplete;
                out.append(body.substr(at, size));
                at += size + 2;
            }
        }
        if (length >= 0) {
            if (body.size() < static_cast<std::size_t>(length)) return at_eof ? Parse::malformed : Parse::incomplete;
            a.body = std::string(body.substr(0, static_cast<std::size_t>(length)));
            return Parse::complete;
        }
        // With neither a length nor chunks, only the close marks the end of the body, so the
        // connection can't serve another request.
        keep_alive = false;
        if (!at_eof) return Parse::incomplete;
        a.body = std::string(body);
        return Parse::complete;
    }
}

}  // namespace

// A request on its way, moved from one connection to another when it is retried. `started` is set
// once, so both attempts share the same total time; `retried` limits them to two.
struct Call {
    std::string request;
    std::function<void(Answer)> done;
    bool retried = false;
    Clock::time_point started;
};

// Owned by its Peer's conns_ until close_conn hands it to the loop's closed_. The epoll data,
// busy_ and idle_ hold plain pointers to it, so it must stay at one address and leave those lists
// before it is freed.
struct Conn {
    enum class State { connecting, sending, receiving, idle };
    int fd = -1;
    State state = State::connecting;
    bool reused = false;  // has answered a request before
    Clock::time_point idle_since;
    Clock::time_point deadline;
    std::size_t sent = 0;
    // Bytes of the current answer. While it is empty nothing has been answered, which is what lost
    // requires for a retry.
    std::string in;
    std::unique_ptr<Call> call;
    std::size_t busy_at = SIZE_MAX;  // its place in Loop::busy_
    Peer* peer = nullptr;
};

// ---- Loop ---------------------------------------------------------------------

Loop::Loop() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {
    if (epfd_ < 0) throw std::runtime_error("epoll_create1");
}

// Peers must be destroyed before their Loop: closing their connections still uses epfd_, busy_ and
// closed_.
Loop::~Loop() { close(epfd_); }

void Loop::at(Clock::time_point when, std::function<void()> fn) {
    timers_.push_back({when, seq_++, std::move(fn)});
    // The standard heap puts the largest first, so the comparison is reversed to put the soonest
    // at the front. With equal times the lower seq wins, so such timers run in the order they were
    // added. Loop::run must pop with the same comparison.
    std::push_heap(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
        return a.when != b.when ? a.when > b.when : a.seq > b.seq;
    });
}

void Loop::sweep(Clock::time_point now) {
    // Copied: failing a call may close or reuse connections.
    std::vector<Conn*> late;
    for (Conn* c : busy_)
        if (c->deadline <= now) late.push_back(c);
    // Checked again because the callback of an earlier failure may have closed this connection (no
    // call left) or put a new request on it (a later deadline). The pointers stay valid, as closed
    // connections wait in closed_.
    for (Conn* c : late)
        if (c->call && c->deadline <= now) c->peer->lost(*c, "timed out", false);
}

void Loop::run(const std::function<bool()>& finished) {
    auto later = [](const Timer& a, const Timer& b) { return a.when != b.when ? a.when > b.when : a.seq > b.seq; };
    std::vector<epoll_event> events(1024);
    auto last_sweep = Clock::now();
    while (!finished()) {
        auto now = Clock::now();
        // The timer is moved out of the heap before it runs, since its function may call at() and
        // rearrange timers_. One added for a time not after `now` still runs in this pass.
        while (!timers_.empty() && timers_.front().when <= now) {
            std::pop_heap(timers_.begin(), timers_.end(), later);
            Timer t = std::move(timers_.back());
            timers_.pop_back();
            t.fn();
        }
        // A timer may have completed the work; without this check the loop could wait another 100
        // ms for nothing.
        if (finished()) break;
        now = Clock::now();
        // To the nanosecond: a millisecond's rounding would show in the timers' lateness.
        auto wait = std::chrono::nanoseconds(100ms);
        // An overdue timer gives 0, a poll that doesn't block. The 100 ms ceiling lets finished()
        // and the time-outs be looked at even when no event comes. A timer 2.5 ms away gives 0 s
        // and 2,500,000 ns.
        if (!timers_.empty()) wait = std::clamp(std::chrono::nanoseconds(timers_.front().when - now), 0ns, wait);
        timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000), static_cast<long>(wait.count() % 1'000'000'000)};
        int n = epoll_pwait2(epfd_, events.data(), static_cast<int>(events.size()), &ts, nullptr);
        for (int i = 0; i < n; ++i) {
            Conn* c = static_cast<Conn*>(events[static_cast<std::size_t>(i)].data.ptr);
            // An earlier event of the same batch may have closed this connection; its fd is then
            // -1 and its event is stale.
            if (c->fd >= 0) c->peer->on_event(*c, events[static_cast<std::size_t>(i)].events);
        }
        // Only now is the batch done with, and with it the last event that could point to these
        // connections.
        closed_.clear();
        now = Clock::now();
        // One scan every 250 ms or so replaces a timer per request; a time-out may be noticed that
        // much late.
        if (now - last_sweep >= std::chrono::milliseconds(250)) {
            sweep(now);
            last_sweep = now;
        }
    }
}

// ---- Peer ---------------------------------------------------------------------

Peer::Peer(Loop& loop, int port) : loop_(loop), port_(port), host_("127.0.0.1:" + std::to_string(port)) {}

// Calls still in flight are dropped without running their callbacks. close_conn takes each
// connection out of conns_, which ends the loop.
Peer::~Peer() {
    while (!conns_.empty()) close_conn(*conns_.back());
}

// `done` may run before this returns, for instance when the connect is refused at once. The body
// is copied into the request, so the pointer need not outlive the call.
void Peer::request(const std::string& method, const std::string& target, const std::string& authorization,
                   const std::string* body, std::function<void(Answer)> done) {
    auto call = std::make_unique<Call>();
    std::string& r = call->request;
    r = method + " " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nAccept: */*\r\n";
    if (!authorization.empty()) r += "Authorization: " + authorization + "\r\n";
    // An empty body still gets its headers, with Content-Length: 0; a null one gets none.
    if (body) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n" + *body;
    else r += "\r\n";
    call->done = std::move(done);
    call->started = Clock::now();
    dispatch(std::move(call));
}

void Peer::dispatch(std::unique_ptr<Call> call) {
    auto now = Clock::now();
    while (!idle_.empty()) {
        Conn* c = idle_.back();
        idle_.pop_back();
        char byte;
        // Peeks without consuming. "Would block" is the one good result: 0 means that the server
        // has closed, and a byte means data that no request asked for.
        ssize_t r = recv(c->fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        bool open = r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!open || now - c->idle_since > kMaxIdle) {
            close_conn(*c);
            continue;
        }
        send_on(*c, std::move(call));
        return;
    }
    connect_new(std::move(call));
}

void Peer::connect_new(std::unique_ptr<Call> call) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Answer a;
        a.error = std::string("socket: ") + std::strerror(errno);
        call->done(std::move(a));
        return;
    }
    int one = 1;
    // Sends small requests at once instead of holding them back to be merged with later data.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal result on a non-blocking socket; on_event learns the outcome when
    // the socket becomes writable. Other errors are answered here directly, as no Conn exists yet.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        Answer a;
        a.error = errno == ECONNREFUSED ? "refused" : std::string("connect: ") + std::strerror(errno);
        close(fd);
        call->done(std::move(a));
        return;
    }
    auto owned = std::make_unique<Conn>();
    Conn& c = *owned;
    c.fd = fd;
    c.peer = this;
    c.state = Conn::State::connecting;
    c.deadline = Clock::now() + kConnectTimeout;
    c.call = std::move(call);
    conns_.push_back(std::move(owned));
    // Listed as busy while still connecting, so that sweep applies the connect deadline too.
    c.busy_at = loop_.busy_.size();
    loop_.busy_.push_back(&c);
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.ptr = &c;
    epoll_ctl(loop_.epfd_, EPOLL_CTL_ADD, fd, &ev);
}

// Replaces the events waited for; the descriptor must already have been added by connect_new.
void Peer::watch(Conn& c, std::uint32_t events) {
    epoll_event ev{};
    ev.events = events;
    ev.data.ptr = &c;
    epoll_ctl(loop_.epfd_, EPOLL_CTL_MOD, c.fd, &ev);
}

// For a connection that is already open. It writes at once rather than waiting for an event, and
// falls back to EPOLLOUT only if the socket's buffer is full.
void Peer::send_on(Conn& c, std::unique_ptr<Call> call) {
    c.call = std::move(call);
    c.state = Conn::State::sending;
    c.sent = 0;
    c.in.clear();
    c.deadline = c.call->started + kTotalTimeout;
    c.busy_at = loop_.busy_.size();
    loop_.busy_.push_back(&c);
    write_some(c);
}

void Peer::write_some(Conn& c) {
    const std::string& r = c.call->request;
    while (c.sent < r.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; the SIGPIPE sent otherwise
        // would end the process by default.
        ssize_t n = send(c.fd, r.data() + c.sent, r.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                watch(c, EPOLLOUT);
                return;
            }
            lost(c, errno == EPIPE || errno == ECONNRESET ? "reset" : std::string("send: ") + std::strerror(errno), true);
            return;
        }
        c.sent += static_cast<std::size_t>(n);
    }
    c.state = Conn::State::receiving;
    // epoll is level-triggered here, so an answer that came before this call is still reported.
    // The same events stay set while the connection is idle, which is how a close by the server is
    // noticed.
    watch(c, EPOLLIN | EPOLLRDHUP);
}

void Peer::on_event(Conn& c, std::uint32_t events) {
    switch (c.state) {
    case Conn::State::connecting: {
        int err = 0;
        socklen_t len = sizeof err;
        // The socket becomes writable whether the connect succeeded or failed; SO_ERROR tells
        // which.
        getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            lost(c, err == ECONNREFUSED ? "refused" : std::string("connect: ") + std::strerror(err), false);
            return;
        }
        c.state = Conn::State::sending;
        c.deadline = c.call->started + kTotalTimeout;
        write_some(c);
        return;
    }
    case Conn::State::sending:
        if (events & (EPOLLERR | EPOLLHUP)) lost(c, "reset", true);
        else write_some(c);
        return;
    case Conn::State::receiving:
        on_readable(c);
        return;
    case Conn::State::idle:
        // The server closed it (or sent what nobody asked for).
        idle_.erase(std::remove(idle_.begin(), idle_.end(), &c), idle_.end());
        close_conn(c);
        return;
    }
}

void Peer::on_readable(Conn& c) {
    char buf[16384];
    bool eof = false;
    for (;;) {
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.append(buf, static_cast<std::size_t>(n));
            // A short read means the socket is most likely empty. If more has come since, epoll
            // reports it again, so stopping here loses nothing.
            if (static_cast<std::size_t>(n) < sizeof buf) break;
            continue;
        }
        if (n == 0) {
            eof = true;
            break;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EINTR) continue;
        lost(c, c.in.empty() && errno == ECONNRESET ? "reset" : std::string("recv: ") + std::strerror(errno), true);
        return;
    }
    // Typical of a server that closes a kept-alive connection just as the next request goes out,
    // hence a retry is allowed.
    if (eof && c.in.empty()) {
        lost(c, "closed without an answer", true);
        return;
    }
    Answer a;
    bool keep_alive = false;
    switch (parse_response(c.in, eof, a, keep_alive)) {
    case Parse::incomplete:
        return;
    case Parse::malformed:
        lost(c, eof ? "closed during the answer" : "malformed answer", false);
        return;
    case Parse::complete:
        // After the end of the stream the connection is of no more use, even if the headers would
        // keep it.
        answered(c, std::move(a), keep_alive && !eof);
        return;
    }
}

// The connection is filed as idle or closed before the callback runs, because the callback often
// makes the next request and should find this connection ready to reuse.
void Peer::answered(Conn& c, Answer a, bool keep_alive) {
    std::unique_ptr<Call> call = std::move(c.call);
    leave_busy(c);
    if (keep_alive) {
        c.state = Conn::State::idle;
        c.reused = true;
        c.idle_since = Clock::now();
        c.in.clear();
        idle_.push_back(&c);
    } else {
        close_conn(c);
    }
    call->done(std::move(a));
}

void Peer::lost(Conn& c, const std::string& why, bool may_retry) {
    std::unique_ptr<Call> call = std::move(c.call);
    // All must hold: the caller allows it, the connection had worked before, no byte of the answer
    // came, and this is the first attempt. A new connection that fails is reported, not retried.
    bool retry = may_retry && c.reused && c.in.empty() && call && !call->retried;
    close_conn(c);
    if (!call) return;
    if (retry) {
        call->retried = true;
        // Goes through the idle list again before a new connection is opened.
        dispatch(std::move(call));
        return;
    }
    Answer a;
    a.error = why;
    call->done(std::move(a));
}

// Out of the loop's list of connections waiting for an answer (swap with the last: O(1)).
void Peer::leave_busy(Conn& c) {
    auto& busy = loop_.busy_;
    if (c.busy_at < busy.size()) {
        // Removing A from [A, B, C] puts C in place 0, sets C's busy_at to 0 and drops the last
        // place. SIZE_MAX is written last, so it also holds when the connection is itself the
        // last.
        busy[c.busy_at] = busy.back();
        busy[c.busy_at]->busy_at = c.busy_at;
        busy.pop_back();
        c.busy_at = SIZE_MAX;
    }
}

void Peer::close_conn(Conn& c) {
    leave_busy(c);
    if (c.fd >= 0) {
        epoll_ctl(loop_.epfd_, EPOLL_CTL_DEL, c.fd, nullptr);
        close(c.fd);
        c.fd = -1;
    }
    idle_.erase(std::remove(idle_.begin(), idle_.end(), &c), idle_.end());
    auto it = std::find_if(conns_.begin(), conns_.end(), [&](const auto& p) { return p.get() == &c; });
    if (it != conns_.end()) {
        // Moved, not freed: the callers up the stack, the current batch of events and sweep may
        // still use this Conn.
        loop_.closed_.push_back(std::move(*it));
        conns_.erase(it);
    }
}

}  // namespace bench
