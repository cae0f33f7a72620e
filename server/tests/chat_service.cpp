#include "chat_service.hpp"

#include <stdexcept>

namespace reveri::test {

using nlohmann::json;

ScriptedChatService::ScriptedChatService() {
    answer_content("Bonjour !");
    server_.Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
        Script script;
        {
            std::unique_lock lock(mutex_);
            seen_.push_back({req.path, req.get_header_value("Authorization"), json::parse(req.body, nullptr, false)});
            if (seen_.back().body.is_discarded()) seen_.back().body = nullptr;
            if (hanging_) {
                released_.wait(lock, [this] { return stopping_; });
                return;
            }
            script = script_;
        }
        script(req, res);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind the scripted chat service");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Connections already queue on the bound socket; waiting here only makes sure
    // that stopping later reaches a running accept loop.
    while (!server_.is_running()) std::this_thread::yield();
}

ScriptedChatService::~ScriptedChatService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedChatService::base_url(const std::string& prefix) const {
    return "http://127.0.0.1:" + std::to_string(port_) + prefix;
}

void ScriptedChatService::answer(Script script) {
    std::lock_guard lock(mutex_);
    hanging_ = false;
    script_ = std::move(script);
}

void ScriptedChatService::answer(int status, std::string body, std::string content_type) {
    answer([status, body = std::move(body), content_type = std::move(content_type)](const httplib::Request&,
                                                                                      httplib::Response& res) {
        res.status = status;
        res.set_content(body, content_type);
    });
}

void ScriptedChatService::answer_content(const std::string& content) {
    json completion = {{"id", "chatcmpl-test"},
                       {"object", "chat.completion"},
                       {"choices", json::array({{{"index", 0},
                                                 {"message", {{"role", "assistant"}, {"content", content}}},
                                                 {"finish_reason", "stop"}}})}};
    answer(200, completion.dump());
}

void ScriptedChatService::hang() {
    std::lock_guard lock(mutex_);
    hanging_ = true;
}

std::vector<SeenRequest> ScriptedChatService::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

}  // namespace reveri::test
