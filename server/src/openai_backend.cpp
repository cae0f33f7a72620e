/*
 * Turns a user's message into one blocking chat completion request, and the service's answer into
 * a checked reply. The constructor works out the address parts and the key once; reply() then only
 * reads them, so each call stands alone with its own client and message list. It puts the system
 * prompt first, then the history and the new message, and takes the first choice of the answer.
 * That text passes through guard_reply() before it becomes the reply, and a failed request comes
 * back as an error string in the outcome.
 */
#include "openai_backend.hpp"

#include "output_guard.hpp"

#include <httplib.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace reveri {

using nlohmann::json;

// A base_url that does not match leaves origin_ empty; nothing fails here, and reply() reports it
// on each call.
OpenAIAssistant::OpenAIAssistant(OpenAIConfig cfg) : cfg_(std::move(cfg)) {
    static const std::regex url(R"(^(https?://[^/]+)(/.*)?$)");
    std::smatch m;
    if (std::regex_match(cfg_.base_url, m, url)) {
        origin_ = m[1];
        // Trailing slashes go because reply() appends a path that starts with one: /v1/ is kept as
        // /v1, and a lone / as nothing.
        prefix_ = m[2].matched ? m[2].str() : "";
        while (!prefix_.empty() && prefix_.back() == '/') prefix_.pop_back();
    }
    if (!cfg_.api_key_env.empty())
        if (const char* v = std::getenv(cfg_.api_key_env.c_str())) key_ = v;
    // The file is the fallback for a variable that is unset or empty. Only its first line is read;
    // with no key at all, requests go out without an Authorization header.
    if (key_.empty() && !cfg_.api_key_file.empty()) {
        std::ifstream in(cfg_.api_key_file);
        std::getline(in, key_);
        key_ = trim(key_);
    }
}

std::string system_prompt(const ReplyRequest& r, const Understanding& u) {
    std::string p = "Tu es " + r.companion_name +
                    ", un petit compagnon de bureau bienveillant. Tu réponds en français, en deux ou trois phrases "
                    "courtes, chaleureuses et adaptées à un jeune public. Tu tutoies l’utilisateur. Tu parles peut-être à un "
                    "enfant : ne lui demande jamais son adresse, son école, son numéro ni des photos, ne lui demande "
                    "jamais de garder un secret envers ses parents, n’aborde aucun sujet sexuel et ne décris jamais un "
                    "moyen de se faire du mal.";
    if (r.emotion.emotion != "neutral")
        p += " L’utilisateur semble ressentir : " + r.emotion.emotion + " (intensité " + r.emotion.intensity +
             ", soutien " + r.emotion.support_level + ")." + (r.emotion.cause.empty() ? "" : " Cause probable : " + r.emotion.cause + ".");
    if (r.safety_notice)
        p += " Le message évoque un danger : réponds avec douceur et encourage à appeler le 3114 ou le 112 et à parler à "
             "un adulte de confiance.";
    if (!r.memories.empty()) {
        p += " Ce que tu sais de l’utilisateur :";
        for (const auto& m : r.memories) p += "\n- " + m;
    }
    if (!u.actions.empty())
        p += "\nUn bouton d’action sera affiché sous ta réponse : " + describe_actions(u.actions) +
             " Mentionne-le simplement.";
    if (u.memory_candidate)
        p += "\nTu proposes de retenir : « " + *u.memory_candidate + " » ; l’utilisateur le confirmera dans ta mémoire.";
    return p;
}

ReplyOutcome OpenAIAssistant::reply(const ReplyRequest& r, const Understanding& u) {
    ReplyOutcome out;
    if (origin_.empty()) {
        out.error = "invalid base_url";
        return out;
    }
    json messages = json::array();
    messages.push_back({{"role", "system"}, {"content", system_prompt(r, u)}});
    for (const auto& [role, content] : r.history) messages.push_back({{"role", role}, {"content", content}});
    messages.push_back({{"role", "user"}, {"content", r.text}});
    // One whole answer: the reply is stored at once, never shown in pieces.
    json body = {{"model", cfg_.model}, {"messages", messages}, {"max_tokens", cfg_.max_tokens}, {"stream", false}};

    httplib::Client client(origin_);
    client.set_connection_timeout(10);
    client.set_read_timeout(cfg_.timeout_seconds);
    client.set_write_timeout(cfg_.timeout_seconds);
    httplib::Headers headers;
    if (!key_.empty()) headers.emplace("Authorization", "Bearer " + key_);
    auto res = client.Post(prefix_ + "/chat/completions", headers, body.dump(), "application/json");
    if (!res) {
        out.error = "transport: " + httplib::to_string(res.error());
        return out;
    }
    // The client does not follow redirects by default, so a 3xx answer ends here as an error too.
    if (res->status < 200 || res->status > 299) {
        out.error = "status " + std::to_string(res->status);
        return out;
    }
    // With exceptions off, a malformed body gives a discarded value, which is not an object and so
    // ends as "no content in answer".
    json j = json::parse(res->body, nullptr, false);
    // Points into j, so j must outlive it.
    const json* content = nullptr;
    if (j.is_object() && j.contains("choices") && j["choices"].is_array() && !j["choices"].empty()) {
        const json& c = j["choices"][0];
        if (c.contains("message") && c["message"].is_object() && c["message"].contains("content") &&
            c["message"]["content"].is_string())
            content = &c["message"]["content"];
    }
    if (!content || trim(content->get<std::string>()).empty()) {
        out.error = "no content in answer";
        return out;
    }
    out.ok = true;
    // The prompt only asks the model for restraint; the guard checks the text itself and may swap
    // in a fixed answer, so the reply must be taken from guarded.text.
    GuardedReply guarded = guard_reply(trim(content->get<std::string>()));
    out.reply.content = std::move(guarded.text);
    if (guarded.reason != GuardReason::none) out.reply.replaced_because = guard_reason_name(guarded.reason);
    out.reply.safety_notice = guarded.safety_notice;
    // Everything we gave the service counts as used.
    for (std::size_t i = 0; i < r.memories.size(); ++i) out.reply.used_memories.push_back(i);
    return out;
}

}  // namespace reveri
