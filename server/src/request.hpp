// What every handler works with: the request, its caller, the server's shared
// parts, and the ways to answer (data, a page, an error).
#pragma once

#include "config.hpp"
#include "http_server.hpp"
#include "store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reveri {

class Replies;

// One structured line on standard error; callers never pass secrets.
void log_event(const std::string& level, const std::string& message, nlohmann::json fields = nlohmann::json::object());

struct HttpError {
    int status;
    std::string code;
    std::string message;
};

[[noreturn]] void fail(int status, const std::string& code, const std::string& message);
[[noreturn]] void not_found();
[[noreturn]] void invalid(const std::string& message);

// The parts of the server every handler may use; owned by Api.
struct Services {
    const Config& cfg;
    Store& store;
    const Clock& clock;
    OffsetClock* test_clock;  // set only under --test-clock
    const std::string& tmp_dir;
    Replies& replies;
};

struct Ctx;
using Handler = std::function<void(Ctx&)>;

struct Ctx {
    Ctx(Services& s, const http::Request& rq, http::Response& rs) : app(s), req(rq), res(rs) {}

    Services& app;
    const http::Request& req;
    http::Response& res;
    nlohmann::json body;
    Seconds now = 0;
    Account account;  // set on authenticated routes
    Device device;

    const Config& cfg() const { return app.cfg; }
    Store& store() { return app.store; }
    Database& db() { return app.store.db(); }  // this thread's connection
    std::string param(std::size_t i) const { return req.matches[i]; }
    std::string query(const char* key) const { return req.has_param(key) ? req.get_param_value(key) : std::string(); }

    // Answers later without holding a thread meanwhile: `then` runs (on the pool, with this
    // context) once the wake handed to `arm` is called or `limit` has passed.
    void wait_then(std::chrono::milliseconds limit, std::function<void(http::Exchange::Wake)> arm, Handler then) {
        suspend(limit, std::move(arm), std::move(then));
    }
    std::function<void(std::chrono::milliseconds, std::function<void(http::Exchange::Wake)>, Handler)> suspend;
};

// What a JSON body may weigh; an upload names its own limit, read only once its device is known.
inline constexpr std::size_t kJsonBodyLimit = 64 * 1024;

struct Route {
    std::string method;
    std::string pattern;
    bool auth;
    Handler fn;
    std::size_t body_limit = kJsonBodyLimit;
};
using Routes = std::vector<Route>;

// Route patterns.
inline const std::string kV1 = "/api/v1";
inline const std::string kUuid = "([0-9a-fA-F-]{36})";

// ---- answers ----
void send_error(http::Response& res, int status, const std::string& code, const std::string& message);
void send(Ctx& c, int status, const nlohmann::json& data);
void send_page(Ctx& c, nlohmann::json items, const Paging& p, bool has_more);
// Items were read with per_page + 1 rows: the extra one only tells that more follow.
void send_rows(Ctx& c, nlohmann::json items, const Paging& p);
void no_content(Ctx& c);
// Refuses the request (429, with Retry-After) while the caller has used up its failed attempts.
void refuse_if_throttled(Ctx& c, std::optional<Seconds> until);

// ---- reading the request's text ----
// Text that is not UTF-8 is refused with 400, a NUL character with 422: PostgreSQL
// would refuse the one and cut the other, SQLite would keep both.
inline constexpr const char* kInvalidUtf8Message = "La requête contient du texte qui n’est pas en UTF-8 valide.";
inline constexpr const char* kNulMessage = "Le texte ne peut pas contenir de caractère nul.";
void check_text(std::string_view text);
// The path, every query key and value, and the headers the server reads.
void check_request_text(const Ctx& c);
// The body as JSON; also refused when one of its strings or keys holds a NUL character.
nlohmann::json parse_body(const std::string& body);

const nlohmann::json& object_body(Ctx& c);
// A required text member, trimmed, 1..max characters.
std::string text_field(const nlohmann::json& body, const char* key, std::size_t max, const std::string& what);
// An appearance id from the body, or nothing when absent, null or malformed.
std::optional<std::string> appearance_field(const nlohmann::json& body, const char* key = "appearance");

nlohmann::json opt_time(const Stmt& s, int col);

}  // namespace reveri
