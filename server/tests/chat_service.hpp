// A scripted stand-in for an OpenAI-compatible chat completions service on
// 127.0.0.1: each request is recorded and answered by the current script.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reveri::test {

struct SeenRequest {
    std::string path;
    std::string authorization;  // empty when absent
    nlohmann::json body;        // null when not JSON
};

class ScriptedChatService {
public:
    using Script = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedChatService();
    ~ScriptedChatService();
    ScriptedChatService(const ScriptedChatService&) = delete;
    ScriptedChatService& operator=(const ScriptedChatService&) = delete;

    int port() const { return port_; }
    std::string base_url(const std::string& prefix = "/v1") const;

    void answer(Script script);
    // Answers with this status and body text.
    void answer(int status, std::string body, std::string content_type = "application/json");
    // A normal completion whose first choice says `content`.
    void answer_content(const std::string& content);
    // Holds every request without answering until the service is destroyed (a service that hangs).
    void hang();

    std::vector<SeenRequest> seen() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool stopping_ = false;
    bool hanging_ = false;
    Script script_;
    std::vector<SeenRequest> seen_;
};

}  // namespace reveri::test
