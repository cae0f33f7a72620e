/*
 * Checks what a request carries and writes the JSON answers and the log lines. A check that
 * refuses its input throws HttpError through fail(), so the code after the call runs only on
 * accepted input. Successful bodies hold their content under "data", and send_error() puts a code
 * and a message under "error".
 */
#include "request.hpp"

#include <iostream>
#include <regex>

namespace reveri {

using nlohmann::json;

namespace {
std::mutex log_mutex;
}

// One JSON object per line; ts, level and msg overwrite fields of the same name. Invalid UTF-8, as
// an error text may hold, is replaced, since a strict dump would throw. The lock keeps lines from
// different threads whole.
void log_event(const std::string& level, const std::string& message, json fields) {
    fields["ts"] = iso_utc(SystemClock{}.now());
    fields["level"] = level;
    fields["msg"] = message;
    std::string line = fields.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(log_mutex);
    std::cerr << line << '\n' << std::flush;
}

void fail(int status, const std::string& code, const std::string& message) { throw HttpError{status, code, message}; }
void not_found() { fail(404, "NOT_FOUND", "Ressource introuvable."); }
void invalid(const std::string& message) { fail(422, "VALIDATION_ERROR", message); }

void send_error(http::Response& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", {{"code", code}, {"message", message}}}}.dump(), "application/json");
}

void send(Ctx& c, int status, const json& data) {
    c.res.status = status;
    c.res.set_content(json{{"data", data}}.dump(), "application/json");
}

void send_page(Ctx& c, json items, const Paging& p, bool has_more) {
    c.res.status = 200;
    c.res.set_content(
        json{{"data", std::move(items)}, {"meta", {{"page", p.page}, {"per_page", p.per_page}, {"has_more", has_more}}}}.dump(),
        "application/json");
}

// Expects rows fetched with one more than the page holds: with per_page 20, 21 rows mean has_more
// and the last is dropped, while 20 mean the end.
void send_rows(Ctx& c, json items, const Paging& p) {
    bool more = items.size() > static_cast<std::size_t>(p.per_page);
    if (more) items.erase(items.end() - 1);
    send_page(c, std::move(items), p, more);
}

void no_content(Ctx& c) { c.res.status = 204; }

void refuse_if_throttled(Ctx& c, std::optional<Seconds> until) {
    if (!until) return;
    // Seconds left to wait: until 1000 with now at 940 gives 60.
    c.res.set_header("Retry-After", std::to_string(*until - c.now));
    fail(429, "TOO_MANY_ATTEMPTS", kTooManyAttemptsMessage);
}

void check_text(std::string_view text) {
    if (!is_valid_utf8(text)) fail(400, "INVALID_UTF8", kInvalidUtf8Message);
    if (text.find('\0') != std::string_view::npos) invalid(kNulMessage);
}

void check_request_text(const Ctx& c) {
    check_text(c.req.path);
    for (const auto& [key, value] : c.req.params) {
        check_text(key);
        check_text(value);
    }
    for (const char* header : {"Authorization"}) check_text(c.req.get_header_value(header));
}

// Encoding is checked first, then syntax, then NUL. The callback only raises a flag and keeps
// every value, so a malformed body that also holds a NUL is answered as INVALID_JSON.
json parse_body(const std::string& body) {
    if (!is_valid_utf8(body)) fail(400, "INVALID_UTF8", kInvalidUtf8Message);
    // Only an escape (\u0000) puts a NUL in a JSON string: seen as each string is read.
    bool nul = false;
    json::parser_callback_t find_nul = [&nul](int, json::parse_event_t event, json& parsed) {
        if ((event == json::parse_event_t::key || event == json::parse_event_t::value) && parsed.is_string() &&
            parsed.get_ref<const std::string&>().find('\0') != std::string::npos)
            nul = true;
        return true;
    };
    json parsed = json::parse(body, find_nul, false);
    if (parsed.is_discarded()) fail(400, "INVALID_JSON", "Le corps de la requête n’est pas du JSON valide.");
    if (nul) invalid(kNulMessage);
    return parsed;
}

// The reference points into c.body and is valid only as long as the context.
const json& object_body(Ctx& c) {
    if (!c.body.is_object()) invalid("Le corps de la requête doit être un objet JSON.");
    return c.body;
}

std::string text_field(const json& body, const char* key, std::size_t max, const std::string& what) {
    // contains() comes first because operator[] on a const object needs the key to exist.
    if (!body.contains(key) || !body[key].is_string()) invalid(what + " est requis.");
    std::string v = trim(body[key].get<std::string>());
    if (v.empty()) invalid(what + " ne peut pas être vide.");
    // Measured after trimming, so surrounding spaces do not count towards max.
    if (utf8_length(v) > max) invalid(what + " est trop long (" + std::to_string(max) + " caractères au plus).");
    return v;
}

// Never refuses the request: a missing, non-string or ill-formed value gives nullopt, and the
// caller decides.
std::optional<std::string> appearance_field(const json& body, const char* key) {
    static const std::regex re("^[a-z0-9_-]{1,40}$");
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return std::nullopt;
    std::string a = body[key].get<std::string>();
    if (!std::regex_match(a, re)) return std::nullopt;
    return canonical_appearance(a);
}

json opt_time(const Stmt& s, int col) { return s.null(col) ? json(nullptr) : json(iso_utc(s.i64(col))); }

}  // namespace reveri
