// HTTP interface of the account server: installs the routes of every resource
// and runs each request over a request context (routes*.cpp hold the handlers).
#pragma once

#include "assistant.hpp"
#include "config.hpp"
#include "http_server.hpp"
#include "replies.hpp"
#include "request.hpp"
#include "store.hpp"

#include <memory>

namespace reveri {

class Api {
public:
    // test_clock is set only when the server runs with --test-clock.
    Api(Config cfg, Store& store, const Clock& clock, OffsetClock* test_clock, std::string tmp_dir,
        std::unique_ptr<AssistantBackend> backend);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    void install(http::Server& server);
    void start_workers() { replies_.start(); }
    void stop_workers() { replies_.stop(); }

private:
    // A request's first step reads its body and its caller; before_body only its caller
    // (an upload, before its body is read); resumed goes on after a wait.
    enum class Step { request, before_body, resumed };
    void handle(Ctx& c, bool auth, const Handler& fn, Step step = Step::request);
    void serve(http::Exchange& ex, bool auth, const Handler& fn);

    Config cfg_;
    Store& store_;
    const Clock& clock_;
    std::string tmp_dir_;
    std::unique_ptr<AssistantBackend> backend_;
    Replies replies_;
    Services services_;
};

}  // namespace reveri
