#include "api.hpp"

#include "routes.hpp"
#include "work_queue.hpp"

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
void database_failure(httplib::Response& res, const DbError& e) {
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

void Api::handle(const httplib::Request& req, httplib::Response& res, bool auth, const Handler& fn) {
    Ctx c(services_, req, res);
    try {
        c.now = clock_.now();
        check_request_text(c);
        if (!req.body.empty()) c.body = parse_body(req.body);
        if (auth) {
            std::string header = req.get_header_value("Authorization");
            std::string token = header.rfind("Bearer ", 0) == 0 ? trim(header.substr(7)) : std::string();
            Auth a = store_.authenticate(token);
            if (a.result == Auth::Result::unknown) fail(401, "UNAUTHENTICATED", "Authentification requise.");
            if (a.result == Auth::Result::revoked) fail(401, "DEVICE_REVOKED", "Cet appareil a été retiré du compte.");
            c.account = a.account;
            c.device = a.device;
        }
        fn(c);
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

void Api::install(httplib::Server& s) {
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
        auto h = [this, auth = r.auth, fn = std::move(r.fn)](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, auth, fn);
        };
        if (r.method == "GET") s.Get(r.pattern, h);
        else if (r.method == "POST") s.Post(r.pattern, h);
        else if (r.method == "PATCH") s.Patch(r.pattern, h);
        else if (r.method == "DELETE") s.Delete(r.pattern, h);
    }

    // A connection read by the overflow lane is answered at once and closed: the client
    // tries again after Retry-After instead of seeing its connection dropped.
    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!WorkQueue::overloaded()) return httplib::Server::HandlerResponse::Unhandled;
        send_error(res, 503, "SERVER_BUSY", "Le serveur est très occupé : réessaie dans un instant.");
        res.set_header("Retry-After", "1");
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.has_header("Connection") && WorkQueue::others_waiting()) res.set_header("Connection", "close");
    });
    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        // A path that is not text names no route, but is refused as every other such text is.
        if (res.status == 404 && !is_valid_utf8(req.path)) send_error(res, 400, "INVALID_UTF8", kInvalidUtf8Message);
        else if (res.status == 404) send_error(res, 404, "NOT_FOUND", "Ressource introuvable.");
        else if (res.status == 413) send_error(res, 413, "TOO_LARGE", "Requête trop volumineuse.");
        else send_error(res, res.status, "BAD_REQUEST", "Requête invalide.");
    });
    s.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The path only: queries and bodies may hold personal content; headers hold the token.
        log_event("info", "request", {{"method", req.method}, {"path", req.path}, {"status", res.status}});
    });
}

}  // namespace reveri
