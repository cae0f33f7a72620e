/*
 * Serves HTTP/1.1, plain or over TLS, by passing each connection back and forth between one event
 * loop, which does its socket work, and a worker pool, which runs the routes' code.
 * Server::Impl::accept() hands a new socket to a loop and starts a Session there. The Session goes
 * through wait_request(), read_header(), on_header(), read_body(), dispatch() and write(), then
 * starts over, while refuse() leaves that path early with an error answer. Pool threads return to
 * the socket only by posting to its executor. Routes, callbacks and the TLS context are read
 * without a lock, so they must be set, and bind() must have succeeded, before run().
 */
#include "http_server.hpp"

#include "work_queue.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <limits>
#include <regex>
#include <thread>

namespace reveri::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// ASCII-style case folding for header names. The casts matter: std::tolower is undefined for a
// negative char, which a byte above 127 can be.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Gives 0 to 15, or -1 for a character that is no hexadecimal digit; for example 'b' gives 11.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so "%2F" becomes 2 * 16 + 15 = 47, a '/', while "%2541" becomes "%41"
// and is not decoded again. An escape that is cut short or malformed is kept as typed: "100%"
// stays "100%". '+' turns into a space only when asked, since that convention belongs to queries
// and not to paths.
std::string percent_decode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_digit(s[i + 1]), lo = hex_digit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_space && s[i] == '+' ? ' ' : s[i]);
    }
    return out;
}

// Splits before decoding, so an encoded '&' or '=' stays inside its key or value. "a=1&&b&a=2"
// gives a=1, b with an empty value, and a second entry a=2; the empty piece is skipped.
void parse_query(std::string_view q, std::multimap<std::string, std::string>& out) {
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key = percent_decode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
        out.emplace(std::move(key), std::move(value));
    }
}

// The first match wins when a name is repeated. An absent header and an empty one look the same
// here.
std::string header_value(const Headers& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return {};
}

}  // namespace

std::string Request::get_header_value(std::string_view name) const { return header_value(headers, name); }

// Gives an empty string both for a missing key and for an empty value; has_param() tells them
// apart.
std::string Request::get_param_value(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

// Replaces the first header of that name, whatever its case, instead of adding a second one.
void Response::set_header(const std::string& name, const std::string& value) {
    for (auto& [k, v] : headers)
        if (iequals(k, name)) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

bool Response::has_header(std::string_view name) const {
    for (const auto& h : headers)
        if (iequals(h.first, name)) return true;
    return false;
}

std::string Response::get_header_value(std::string_view name) const { return header_value(headers, name); }

void Response::set_content(std::string content, const std::string& content_type) {
    body = std::move(content);
    set_header("Content-Type", content_type);
}

// Only records the request to wait; nothing is armed here. Session::run() picks it up after the
// step returns, so a second call within the same step replaces the first.
void Exchange::suspend(std::chrono::milliseconds limit, std::function<void(Wake)> arm, std::function<void()> next) {
    suspension_ = Suspension{limit, std::move(arm), std::move(next)};
}

std::optional<Exchange::Suspension> Exchange::take_suspension() {
    std::optional<Suspension> s = std::move(suspension_);
    // Moving from an optional leaves it engaged with a moved-from value. Without the reset the
    // next step would seem to have suspended again.
    suspension_.reset();
    return s;
}

// The state shared by the sessions, the acceptor and the pool. Sessions hold a plain reference to
// it, so it has to outlive them.
class Server::Impl {
public:
    // The counts are clamped before the casts, since a negative int would become a huge size_t. At
    // least one loop must exist because the acceptor is built on ios[0]; a queue size of 0 is
    // accepted.
    explicit Impl(Options o)
        : options(std::move(o)),
          ios(make_ios(std::max(1, options.io_threads))),
          pool(static_cast<std::size_t>(std::max(1, options.pool_threads)), static_cast<std::size_t>(std::max(0, options.pool_queue))) {}

    // One event loop per I/O thread, each connection on one of them: a connection's
    // handlers never run at once (no strand needed) and the loops share no lock.
    static std::vector<std::unique_ptr<asio::io_context>> make_ios(int n) {
        std::vector<std::unique_ptr<asio::io_context>> v;
        for (int i = 0; i < n; ++i) v.push_back(std::make_unique<asio::io_context>(1));
        return v;
    }
    // Round robin: with 2 loops, connections go to 0, 1, 0, 1 and so on. Loop 0 serves connections
    // as well as accepting them.
    asio::io_context& next_io() { return *ios[next++ % ios.size()]; }

    void accept();
    // Called from the event loops and from pool threads, possibly at the same time, so the
    // callback must bear concurrent calls. When one is set, filling in the status is left to it.
    void refuse(const Request& req, Response& res, int status) const {
        if (refusal) refusal(req, res, status);
        else res.status = status;
    }

    // A route with its pattern compiled, and the pattern's literal start, which most
    // paths fail at once without running the expression.
    struct Entry {
        Route route;
        std::regex re;
        std::string prefix;
    };

    // The order of these members counts: the constructor reads options to build ios and pool, and
    // acceptor and accept_retry are built on ios[0].
    Options options;
    // Searched in the order of add(). Sessions keep pointers to the Route inside an entry, so the
    // vector must not grow while the server runs.
    std::vector<Entry> routes;
    Refusal refusal;
    Logger logger;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    std::size_t next = 0;  // the loop the next connection goes to (used by the acceptor's loop only)
    // Empty means plain connections: accept() picks the session type by it.
    std::optional<asio::ssl::context> tls;
    tcp::acceptor acceptor{*ios[0]};
    asio::steady_timer accept_retry{*ios[0]};
    std::atomic<bool> stopped{false};
    WorkQueue pool;
};

namespace {

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One connection, kept alive by the shared pointer that each pending handler or pool task
// captures; once none is left, it is destroyed. Its steps follow one another, so at most one read
// or write is under way, and the members need no lock.
template <class Stream>
class Session : public std::enable_shared_from_this<Session<Stream>> {
public:
    Session(Server::Impl& server, Stream stream, std::string peer)
        : server_(server), limits_(server.options.limits), stream_(std::move(stream)), peer_(std::move(peer)) {}

    void start() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // The handshake gets the same time limit as a request's headers, so a client that
            // connects and stays silent does not hold the socket.
            lowest().expires_after(limits_.header);
            stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
                if (ec) return self->close();
                self->wait_request();
            });
        } else {
            wait_request();
        }
    }

private:
    using Parser = bhttp::request_parser<bhttp::string_body>;

    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }

    // Between requests a connection costs its buffer: the header's time limit starts
    // with the next request's first byte.
    void wait_request() {
        // A client may send its next request without waiting for the answer. Those bytes were
        // already read into the buffer, and waiting on the socket for them could last until the
        // idle limit.
        if (buffer_.size() > 0) return read_header();
        buffer_.shrink_to_fit();
        lowest().expires_after(limits_.idle);
        stream_.async_read_some(buffer_.prepare(1024), [self = this->shared_from_this()](error_code ec, std::size_t n) {
            if (ec) return self->close();
            self->buffer_.commit(n);
            self->read_header();
        });
    }

    void read_header() {
        // A Beast parser handles one message only, so each request gets a new one.
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
        // The route's limit is known only once the headers are read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        lowest().expires_after(limits_.header);
        bhttp::async_read_header(stream_, buffer_, *parser_,
                                 [self = this->shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(error_code ec) {
        // Clears what the previous request left. The refusals just below run before anything is
        // copied from the message, so the callback sees only the peer address in them.
        head_ = Request{};
        head_.remote_addr = peer_;
        route_ = nullptr;
        admitted_ = false;
        if (ec == bhttp::error::header_limit) return refuse(431);
        if (ec == bhttp::error::body_limit) return refuse(413);
        // Compares categories to tell a malformed request, which gets a 400, from a lost
        // connection. A timeout or socket error has another category; end_of_stream and
        // partial_message are in the parser's own category but mean the client left. All of these
        // just close.
        if (ec && ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
            ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
            return refuse(400);
        if (ec) return close();

        const auto& msg = parser_->get();
        if (static_cast<std::size_t>(std::distance(msg.begin(), msg.end())) > limits_.header_fields) return refuse(431);
        version_ = msg.version();
        keep_alive_ = msg.keep_alive();
        head_.method = std::string(msg.method_string());
        // Split at the first '?' before decoding: "/a%3Fb?x=1" gives the path "/a?b" and the
        // parameter x=1.
        std::string_view target(msg.target().data(), msg.target().size());
        auto q = target.find('?');
        head_.path = percent_decode(target.substr(0, q), false);
        if (q != std::string_view::npos) parse_query(target.substr(q + 1), head_.params);
        for (const auto& f : msg)
            head_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));

        // A chunked body announces no length, so it counts as present here and its size is checked
        // only while it is read.
        auto length = parser_->content_length();
        bool has_body = parser_->chunked() || (length && *length > 0);
        // The first entry that fits in method and pattern wins, so a broad pattern added early
        // hides later ones. A known path with another method ends in the same 404 as an unknown
        // path.
        for (const auto& e : server_.routes) {
            std::smatch m;
            if (e.route.method != head_.method || head_.path.compare(0, e.prefix.size(), e.prefix) != 0 ||
                !std::regex_match(head_.path, m, e.re))
                continue;
            route_ = &e.route;
            for (const auto& g : m) head_.matches.push_back(g.str());
            break;
        }
        // Unread body bytes would be taken for the next request: such a refusal closes.
        if (!route_) return refuse(404, has_body);
        // Refused from the headers: nothing of the body is read.
        if (length && *length > route_->body_limit) return refuse(413);
        // before_body is consulted only when there is a body to hold back; other requests go
        // straight on.
        if (!has_body || !route_->before_body) return read_body();

        // While the check runs on the pool, this session has no read pending, so head_ can be used
        // there without a lock. The result is posted to the connection's loop, which is busy with
        // this function until it returns; admitted_ is therefore set before read_body() can lead
        // to dispatch().
        admitted_ = server_.pool.try_post([self = this->shared_from_this()] {
            Response pre;
            try {
                self->route_->before_body(self->head_, pre);
            } catch (const std::exception&) {
                self->server_.refuse(self->head_, pre, 500);
            }
            asio::post(self->stream_.get_executor(), [self, pre = std::move(pre)]() mutable {
                // Any status set by the check is the answer. The body is still unread, so the
                // connection closes after it.
                if (pre.status != 0) return self->write(self->head_, pre, true);
                self->read_body();
            });
        });
        if (!admitted_) refuse(503);
    }

    void read_body() {
        // Already done after the headers when the request has no body.
        if (parser_->is_done()) return dispatch();
        // The client is holding its body back until told to go on. This comes after the refusals
        // made from the headers, so a refused client gets its final answer instead of the
        // go-ahead.
        if (iequals(head_.get_header_value("Expect"), "100-continue")) {
            // Shared and captured by the handler because async_write keeps only a reference to the
            // message.
            auto go_on = std::make_shared<bhttp::response<bhttp::empty_body>>(bhttp::status::continue_, version_);
            lowest().expires_after(limits_.body);
            bhttp::async_write(stream_, *go_on, [self = this->shared_from_this(), go_on](error_code ec, std::size_t) {
                if (ec) return self->close();
                self->read_body_now();
            });
            return;
        }
        read_body_now();
    }

    void read_body_now() {
        // Replaces the unlimited value set in read_header(). This is what stops a chunked body
        // that grows past the route's limit.
        parser_->body_limit(static_cast<std::uint64_t>(route_->body_limit));
        // Set once for the whole body, so a client sending a byte now and then does not extend it.
        lowest().expires_after(limits_.body);
        bhttp::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](error_code ec, std::size_t) {
            if (ec == bhttp::error::body_limit) return self->refuse(413);
            if (ec) return self->close();
            self->dispatch();
        });
    }

    // Moves the request into an Exchange that the pool task shares, so the handler works on data
    // the session no longer touches. If the pool has no room, the request is moved back because
    // refuse() reports from head_.
    void dispatch() {
        auto ex = std::make_shared<Exchange>();
        ex->req = std::move(head_);
        ex->req.body = std::move(parser_->get().body());
        parser_.reset();
        const Route* route = route_;
        auto task = [self = this->shared_from_this(), ex, route] { self->run(ex, [route, ex] { route->handler(*ex); }); };
        // A request let in before its body was read is not refused after it.
        bool admitted = true;
        if (admitted_) server_.pool.post(std::move(task));
        else admitted = server_.pool.try_post(std::move(task));
        admitted_ = false;
        if (!admitted) {
            head_ = std::move(ex->req);
            refuse(503);
        }
    }

    // On a pool thread: runs one step of the exchange, then answers or waits for its wake.
    void run(const std::shared_ptr<Exchange>& ex, const std::function<void()>& step) {
        try {
            // A step is the route's handler at first, then the `next` of each suspension. A step
            // may suspend again, so an exchange can wait several times.
            step();
        } catch (const std::exception&) {
            // A step may suspend and then throw. The suspension is dropped so that the 500 is sent
            // at once, and the response is replaced so that nothing half filled goes out.
            ex->take_suspension();
            ex->res = Response{};
            server_.refuse(ex->req, ex->res, 500);
        }
        if (auto s = ex->take_suspension()) return suspend(ex, std::move(*s));
        // The stream belongs to its loop's thread, so the answer is posted there and not written
        // from the pool.
        asio::post(stream_.get_executor(), [self = this->shared_from_this(), ex] {
            self->write(ex->req, ex->res, false);
        });
    }

    // The timer ends the wait either way: when it runs out, or cancelled by the wake.
    void suspend(const std::shared_ptr<Exchange>& ex, Exchange::Suspension s) {
        // The wait is posted before arm() is called, and the wake posts its cancel to the same
        // single-threaded loop. Even a wake called from inside arm() therefore finds the wait
        // already started; a cancel that came first would be lost and the exchange would sleep for
        // the full limit.
        auto timer = std::make_shared<asio::steady_timer>(stream_.get_executor(), s.limit);
        auto next = std::make_shared<std::function<void()>>(std::move(s.next));
        auto self = this->shared_from_this();
        asio::post(stream_.get_executor(), [self, ex, timer, next] {
            // The error code is ignored because expiry and cancellation both lead to `next`. The
            // handler completes once, so `next` is queued once however often the wake is called.
            timer->async_wait([self, ex, timer, next](error_code) {
                self->server_.pool.post([self, ex, next] { self->run(ex, *next); });
            });
        });
        // A weak pointer lets the wake be kept long after the wait ended: the timer is gone by
        // then and the call does nothing.
        std::weak_ptr<asio::steady_timer> weak = timer;
        auto exec = stream_.get_executor();
        s.arm([weak, exec] {
            asio::post(exec, [weak] {
                if (auto t = weak.lock()) t->cancel();
            });
        });
    }

    // Closes by default, which suits callers that leave body bytes unread or could not parse the
    // request.
    void refuse(int status, bool close_after = true) {
        Response res;
        server_.refuse(head_, res, status);
        write(head_, res, close_after);
    }

    void write(const Request& req, Response& res, bool close_after) {
        // A handler that returned without setting a status or suspending is answered as an error.
        if (res.status == 0) server_.refuse(req, res, 500);
        if (!keep_alive_ || iequals(res.get_header_value("Connection"), "close")) close_after = true;
        // Called before the body is moved out below, so the logger sees the whole answer. It runs
        // on the connection's loop, and several loops may call it at once.
        if (server_.logger) server_.logger(req, res);
        auto msg = std::make_shared<bhttp::response<bhttp::string_body>>();
        msg->version(version_);
        msg->result(static_cast<unsigned>(res.status));
        // Connection and Content-Length are left to keep_alive() and prepare_payload(), which
        // derive them from what is really sent. set() replaces, so the last of several headers
        // with one name is the one sent.
        for (const auto& [k, v] : res.headers)
            if (!iequals(k, "Connection") && !iequals(k, "Content-Length")) msg->set(k, v);
        msg->body() = std::move(res.body);
        msg->keep_alive(!close_after);
        msg->prepare_payload();
        lowest().expires_after(limits_.body);
        // The handler captures msg to keep it alive until the write ends; only then may the next
        // request be read, which keeps answers in order.
        bhttp::async_write(stream_, *msg, [self = this->shared_from_this(), msg, close_after](error_code ec, std::size_t) {
            if (ec) return self->close();
            if (close_after) return self->shut_down();
            self->wait_request();
        });
    }

    // Ends the connection after an answer. What the client still sends (a body refused
    // from its headers) is read and dropped for a moment, so that closing with unread
    // bytes does not reset the connection before the client has read the answer.
    void shut_down() {
        lowest().expires_after(std::chrono::seconds(1));
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->close(); });
        } else {
            error_code ignored;
            // Closes the sending side only: the client sees the end of the answer while its own
            // bytes can still be read.
            lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            drain();
        }
    }

    // Loops until the client closes, an error occurs or the deadline set in shut_down() passes.
    // The deadline is not renewed here, so steady sending cannot prolong it.
    void drain() {
        lowest().async_read_some(asio::buffer(discard_), [self = this->shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            self->drain();
        });
    }

    // Errors are ignored since the peer may already be gone. No handler is started here, so the
    // session ends once its last reference is dropped.
    void close() {
        error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    Server::Impl& server_;
    const Limits& limits_;
    Stream stream_;
    std::string peer_;
    beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    // The request being read; dispatch() moves it into the Exchange.
    Request head_;
    const Route* route_ = nullptr;
    // HTTP/1.1 in Beast's notation, major times ten plus minor. It serves as the version of the
    // answer when the first request cannot be parsed.
    unsigned version_ = 11;
    bool keep_alive_ = true;
    bool admitted_ = false;  // the pool took this request's check before its body
    std::array<char, 4096> discard_{};
};

}  // namespace

void Server::Impl::accept() {
    // The socket is tied to the loop chosen here, but this handler runs on loop 0. One accept is
    // pending at a time, and each outcome other than a stop leads to the next.
    acceptor.async_accept(next_io(), [this](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly rather than spin.
            accept_retry.expires_after(std::chrono::milliseconds(50));
            accept_retry.async_wait([this](error_code e) {
                if (!e) accept();
            });
            return;
        }
        error_code ignored;
        // An answer is written as headers then body: with Nagle's algorithm the body would
        // wait for the client's delayed acknowledgement of the headers.
        socket.set_option(tcp::no_delay(true), ignored);
        auto remote = socket.remote_endpoint(ignored);
        std::string peer = remote.address().to_string();
        // Started on the connection's own loop.
        auto exec = socket.get_executor();
        if (tls) {
            auto session =
                std::make_shared<Session<TlsStream>>(*this, TlsStream(beast::tcp_stream(std::move(socket)), *tls), std::move(peer));
            asio::post(exec, [session] { session->start(); });
        } else {
            auto session = std::make_shared<Session<PlainStream>>(*this, PlainStream(std::move(socket)), std::move(peer));
            asio::post(exec, [session] { session->start(); });
        }
        accept();
    });
}

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
    stop();
    impl_->pool.shutdown();
}

// Must be called before run(). The prefix is the text before the first special character:
// "/items/(\d+)" gives "/items/". For "/items?" the 's' is optional, so it is taken back and
// "/item" is left. '+' needs at least one occurrence, so the character before it stays.
void Server::add(Route r) {
    std::string prefix;
    for (char c : r.pattern) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
            // A quantifier applies to the character before it.
            if (std::string_view("?*{").find(c) != std::string_view::npos && !prefix.empty()) prefix.pop_back();
            break;
        }
        prefix.push_back(c);
    }
    // Compiled before r is moved away. A malformed pattern throws std::regex_error, and no route
    // is added.
    std::regex re(r.pattern);
    impl_->routes.push_back({std::move(r), std::move(re), std::move(prefix)});
}
void Server::set_refusal(Refusal r) { impl_->refusal = std::move(r); }
void Server::set_logger(Logger l) { impl_->logger = std::move(l); }

// On failure the context is removed, and accept() would then start plain sessions, so the caller
// has to act on the result.
bool Server::load_tls() {
    Impl& s = *impl_;
    if (!s.options.tls_cert || !s.options.tls_key) return false;
    error_code ec;
    s.tls.emplace(asio::ssl::context::tls_server);
    // Leaves TLS 1.2 and later.
    s.tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                       asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    s.tls->use_certificate_chain_file(*s.options.tls_cert, ec);
    if (!ec) s.tls->use_private_key_file(*s.options.tls_key, asio::ssl::context::pem, ec);
    if (ec) s.tls.reset();
    return !ec;
}

// Tries only the first address the host resolves to, and each step is skipped once one has failed.
// The port is read back from the socket because port 0 lets the system choose it.
std::optional<int> Server::bind() {
    Impl& s = *impl_;
    error_code ec;
    tcp::resolver resolver(*s.ios[0]);
    auto found = resolver.resolve(s.options.host, std::to_string(s.options.port), tcp::resolver::passive, ec);
    if (ec || found.empty()) return std::nullopt;
    tcp::endpoint at = found.begin()->endpoint();
    s.acceptor.open(at.protocol(), ec);
    if (!ec) s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(at, ec);
    // A wide backlog: bursts of new connections wait in the kernel instead of being dropped.
    if (!ec) s.acceptor.listen(4096, ec);
    if (ec) return std::nullopt;
    return s.acceptor.local_endpoint().port();
}

// Uses the calling thread for loop 0 and one more thread for each other loop, and returns when all
// of them have stopped. It must have returned before the Server is destroyed, since these threads
// use impl_.
void Server::run() {
    Impl& s = *impl_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
    // Without a guard, run() on a loop that has no connection yet would return at once for lack of
    // work.
    for (auto& io : s.ios) busy.push_back(asio::make_work_guard(*io));
    s.accept();
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < s.ios.size(); ++i) threads.emplace_back([&s, i] { s.ios[i]->run(); });
    s.ios[0]->run();
    for (auto& t : threads) t.join();
}

void Server::stop() {
    Impl& s = *impl_;
    // Only the first call does the work, so the destructor may call it again; later calls return
    // without waiting for the first.
    if (s.stopped.exchange(true)) return;
    // Handlers already running end (their database work is not cut short); what they
    // answer after the stop is not written.
    asio::post(*s.ios[0], [&s] {
        error_code ignored;
        s.acceptor.close(ignored);
        s.accept_retry.cancel();
    });
    s.pool.shutdown();
    // Ends the loops in spite of the work guards held by run().
    for (auto& io : s.ios) io->stop();
}

}  // namespace reveri::http
