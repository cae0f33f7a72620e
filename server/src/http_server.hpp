// The HTTP/1.1 server: Boost.Beast on Asio. A few I/O threads accept, read and
// write every connection; a connection between its requests costs a socket and a
// buffer, never a thread. Handlers run on a bounded pool (they do database work);
// a request that finds the pool and its queue full is answered 503 at once.
// Each step of a connection has its time limit (idle, headers, body, answer), so
// a slow client is closed instead of waited for, and a route's body limit is
// checked against the headers before any of the body is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reveri::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string path;  // the target without its query, percent-decoded
    Headers headers;
    std::multimap<std::string, std::string> params;  // the query's, decoded
    std::vector<std::string> matches;                // the route pattern's groups; [0] is the whole path
    std::string body;
    std::string remote_addr;

    // Case-insensitive; empty when absent.
    std::string get_header_value(std::string_view name) const;
    bool has_param(const std::string& key) const { return params.count(key) > 0; }
    std::string get_param_value(const std::string& key) const;
};

struct Response {
    int status = 0;  // 0 until answered
    Headers headers;
    std::string body;

    void set_header(const std::string& name, const std::string& value);
    bool has_header(std::string_view name) const;
    std::string get_header_value(std::string_view name) const;
    void set_content(std::string content, const std::string& content_type);
};

// One request, from the end of its body until its answer is written. A handler
// answers by filling `res` and returning; or it suspends the exchange, which then
// holds no thread until it goes on.
class Exchange {
public:
    Request req;
    Response res;
    std::shared_ptr<void> user;  // kept as long as the exchange (the handler's context)

    using Wake = std::function<void()>;
    // `next` runs on the pool once the `wake` handed to `arm` has been called (from any
    // thread, at most once counts) or once `limit` has passed, whichever comes first.
    // `arm` runs right after the handler returns.
    void suspend(std::chrono::milliseconds limit, std::function<void(Wake)> arm, std::function<void()> next);

    struct Suspension {
        std::chrono::milliseconds limit{0};
        std::function<void(Wake)> arm;
        std::function<void()> next;
    };
    std::optional<Suspension> take_suspension();

private:
    std::optional<Suspension> suspension_;
};

struct Route {
    std::string method;
    std::string pattern;  // a regular expression (ECMAScript) of the whole path
    std::size_t body_limit = 0;
    // Runs on the pool before the body is read, when set; an answer it gives
    // (a status) refuses the request without reading the body.
    std::function<void(const Request&, Response&)> before_body;
    std::function<void(Exchange&)> handler;  // runs on the pool
};

struct Limits {
    std::size_t header_bytes = 16 * 1024;  // the request line and every header line
    std::size_t header_fields = 100;
    std::chrono::milliseconds idle{60'000};    // a kept-alive connection between requests
    std::chrono::milliseconds header{10'000};  // from a request's first byte to its blank line
    std::chrono::milliseconds body{30'000};    // the whole body, and the whole answer
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::optional<std::string> tls_cert, tls_key;  // PEM files; both or none
    int io_threads = 2;
    int pool_threads = 16;
    int pool_queue = 1024;  // requests that may wait for a pool thread; beyond, 503
    Limits limits;
};

// The answers the layer gives by itself (404, 400, 413, 431, 503), filled by the application;
// the request holds what was read of it (nothing for a request that could not be parsed).
using Refusal = std::function<void(const Request&, Response&, int status)>;
using Logger = std::function<void(const Request&, const Response&)>;

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    void add(Route r);
    void set_refusal(Refusal r);
    void set_logger(Logger l);

    // The options' certificate and key; false when either is unreadable.
    bool load_tls();
    // Gives the bound port, or nothing.
    std::optional<int> bind();
    // Serves until stop(); then lets the running handlers end.
    void run();
    void stop();  // from any thread

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace reveri::http
