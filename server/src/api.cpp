#include "api.hpp"

#include "routes.hpp"

namespace reveri {

using nlohmann::json;

namespace {

// The test build's clock, moved by the end-to-end tests.
void test_clock(Ctx& c) {
    const json& b = object_body(c);
    OffsetClock& clock = *c.app.test_clock;
    if (b.contains("set") && b["set"].is_string()) {
        auto t = parse_iso_utc(b["set"].get<std::string>());
        if (!t) invalid("Date invalide.");
        clock.set(*t);
    } else if (b.contains("advance_seconds") && b["advance_seconds"].is_number_integer()) {
        clock.advance(b["advance_seconds"].get<std::int64_t>());
    } else {
        invalid("set ou advance_seconds attendu.");
    }
    send(c, 200, {{"now", iso_utc(clock.now())}});
}

// A database that is down, frozen or full is a moment to wait out, not a fault of the request.
void database_failure(http::Response& res, const DbError& e) {
    if (e.fault == DbFault::full) {
        send_error(res, 507, "STORAGE_FULL", "Le serveur n’a plus de place pour enregistrer : réessaie plus tard.");
        res.set_header("Retry-After", "60");
    } else if (e.fault == DbFault::unavailable) {
        send_error(res, 503, "DATABASE_UNAVAILABLE", "Le serveur est momentanément indisponible : réessaie dans un instant.");
        res.set_header("Retry-After", "5");
    } else {
        send_error(res, 500, "INTERNAL", "Erreur interne du serveur.");
    }
}

}  // namespace

Api::Api(Config cfg, Store& store, const Clock& clock, OffsetClock* test_clock, std::string tmp_dir,
         std::unique_ptr<AssistantBackend> backend)
    : cfg_(std::move(cfg)), store_(store), clock_(clock), tmp_dir_(std::move(tmp_dir)), backend_(std::move(backend)),
      replies_(cfg_, store_, clock_, *backend_), services_{cfg_, store_, clock_, test_clock, tmp_dir_, replies_} {}

Api::~Api() { stop_workers(); }

void Api::serve(http::Exchange& ex, bool auth, const Handler& fn) {
    auto owned = std::make_shared<Ctx>(services_, ex.req, ex.res);
    ex.user = owned;  // the context lives as long as the exchange, across its waits
    Ctx* c = owned.get();
    c->suspend = [this, c, &ex](std::chrono::milliseconds limit, std::function<void(http::Exchange::Wake)> arm,
                                Handler then) {
        ex.suspend(limit, std::move(arm), [this, c, then = std::move(then)] { handle(*c, false, then, Step::resumed); });
    };
    handle(*c, auth, fn);
}

void Api::handle(Ctx& c, bool auth, const Handler& fn, Step step) {
    const http::Request& req = c.req;
    http::Response& res = c.res;
    try {
        if (step != Step::resumed) {
            c.now = clock_.now();
            check_request_text(c);
        }
        if (auth && step != Step::resumed) {
            std::string header = req.get_header_value("Authorization");
            std::string token = header.rfind("Bearer ", 0) == 0 ? trim(header.substr(7)) : std::string();
            Auth a = store_.authenticate(token);
            if (a.result == Auth::Result::unknown) fail(401, "UNAUTHENTICATED", "Authentification requise.");
            if (a.result == Auth::Result::revoked) fail(401, "DEVICE_REVOKED", "Cet appareil a été retiré du compte.");
            c.account = a.account;
            c.device = a.device;
        }
        // Read once the caller is known: a stranger's body costs no parsing.
        if (step == Step::request && !req.body.empty()) c.body = parse_body(req.body);
        if (step != Step::before_body) fn(c);
    } catch (const HttpError& e) {
        send_error(res, e.status, e.code, e.message);
    } catch (const DbError& e) {
        log_event("error", "request failed", {{"path", req.path}, {"error", e.what()}});
        database_failure(res, e);
    } catch (const std::exception& e) {
        log_event("error", "request failed", {{"path", req.path}, {"error", e.what()}});
        send_error(res, 500, "INTERNAL", "Erreur interne du serveur.");
    }
}

void Api::install(http::Server& s) {
    Routes routes;
    device_routes(routes);
    conversation_routes(routes);
    message_routes(routes);
    memory_routes(routes);
    life_routes(routes);
    settings_routes(routes);
    friend_routes(routes);
    if (services_.test_clock) routes.push_back({"POST", "/test/clock", false, test_clock});

    for (auto& r : routes) {
        http::Route route;
        route.method = r.method;
        route.pattern = r.pattern;
        route.body_limit = r.body_limit;
        // An upload's body is read only once its device is known.
        if (r.auth && r.body_limit > kJsonBodyLimit)
            route.before_body = [this](const http::Request& req, http::Response& res) {
                Ctx c(services_, req, res);
                handle(c, true, nullptr, Step::before_body);
            };
        route.handler = [this, auth = r.auth, fn = std::move(r.fn)](http::Exchange& ex) { serve(ex, auth, fn); };
        s.add(std::move(route));
    }

    // What the HTTP layer refuses by itself, before any handler.
    s.set_refusal([](const http::Request& req, http::Response& res, int status) {
        // A path that is not text names no route, but is refused as every other such text is.
        if (status == 404 && !is_valid_utf8(req.path)) send_error(res, 400, "INVALID_UTF8", kInvalidUtf8Message);
        else if (status == 404) send_error(res, 404, "NOT_FOUND", "Ressource introuvable.");
        else if (status == 413) send_error(res, 413, "TOO_LARGE", "Requête trop volumineuse.");
        else if (status == 431) send_error(res, 431, "HEADERS_TOO_LARGE", "En-têtes de la requête trop volumineux.");
        else if (status == 500) send_error(res, 500, "INTERNAL", "Erreur interne du serveur.");
        else if (status == 503) {
            // Every database worker busy and the wait full: an answer to retry on, never a dropped connection.
            send_error(res, 503, "SERVER_BUSY", "Le serveur est très occupé : réessaie dans un instant.");
            res.set_header("Retry-After", "1");
            res.set_header("Connection", "close");
        } else send_error(res, status, "BAD_REQUEST", "Requête invalide.");
    });
    s.set_logger([](const http::Request& req, const http::Response& res) {
        // The path only: queries and bodies may hold personal content; headers hold the token.
        log_event("info", "request", {{"method", req.method}, {"path", req.path}, {"status", res.status}});
    });
}

}  // namespace reveri
