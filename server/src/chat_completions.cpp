/*
 * Sends one chat request per call and turns the outcome into either trimmed text or an error
 * string. The constructor splits the base URL into an origin to connect to and a path prefix, and
 * looks up the key. complete() builds a new HTTP client from these on each call and changes no
 * member.
 */
#include "chat_completions.hpp"

#include "util.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

namespace reveri {

using nlohmann::json;

ChatCompletions::ChatCompletions(OpenAIConfig cfg) : cfg_(std::move(cfg)) {
    static const std::regex url(R"(^(https?://[^/]+)(/.*)?$)");
    std::smatch m;
    if (std::regex_match(cfg_.base_url, m, url)) {
        origin_ = m[1];
        // Trailing slashes go because complete() appends a path that starts with one: "/v1/"
        // becomes "/v1". A URL that does not match leaves origin_ empty, which complete() reports.
        prefix_ = m[2].matched ? m[2].str() : "";
        while (!prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    }
    if (!cfg_.api_key_env.empty())
        if (const char* v = std::getenv(cfg_.api_key_env.c_str())) key_ = v;
    // The environment variable wins; the file is read only while the key is still empty, and only
    // its first line counts. With no key at all, the request carries no Authorization header.
    if (key_.empty() && !cfg_.api_key_file.empty()) {
        std::ifstream in(cfg_.api_key_file);
        std::getline(in, key_);
        key_ = trim(key_);
    }
}

Completion ChatCompletions::complete(const json& messages) const {
    Completion out;
    if (origin_.empty()) {
        out.error = "invalid base_url";
        return out;
    }
    json body = {{"model", cfg_.model}, {"messages", messages}, {"max_tokens", cfg_.max_tokens}, {"stream", false}};
    httplib::Client client(origin_);
    client.set_connection_timeout(std::min(10, cfg_.timeout_seconds));
    client.set_read_timeout(cfg_.timeout_seconds);
    client.set_write_timeout(cfg_.timeout_seconds);
    httplib::Headers headers;
    if (!key_.empty()) headers.emplace("Authorization", "Bearer " + key_);
    auto res = client.Post(prefix_ + "/chat/completions", headers, body.dump(), "application/json");
    if (!res) {
        out.error = "transport: " + httplib::to_string(res.error());
        return out;
    }
    if (res->status < 200 || res->status > 299) {
        out.error = "status " + std::to_string(res->status);
        return out;
    }
    // Exceptions are off here: a body that is not JSON gives a discarded value, fails is_object()
    // and ends as "no content in answer".
    json j = json::parse(res->body, nullptr, false);
    if (j.is_object() && j.contains("choices") && j["choices"].is_array() && !j["choices"].empty()) {
        const json& c = j["choices"][0];
        if (c.contains("message") && c["message"].is_object() && c["message"].contains("content") &&
            c["message"]["content"].is_string()) {
            std::string content = trim(c["message"]["content"].get<std::string>());
            if (!content.empty()) out.content = std::move(content);
        }
    }
    if (!out.content) out.error = "no content in answer";
    return out;
}

}  // namespace reveri
