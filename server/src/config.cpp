#include "config.hpp"

#include "logic.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace reveri {

using nlohmann::json;

namespace {

template <typename T>
void take(const json& j, const char* key, T& out) {
    if (j.contains(key) && !j[key].is_null()) out = j[key].get<T>();
}

const std::map<std::string, std::string>& default_voices() {
    static const std::map<std::string, std::string> v = {
        {"didi", "fr-fr+f3"}, {"ruzo", "fr-fr+m3"},  {"vuzor", "fr-fr+m7"}, {"football", "fr-fr+m1"},
        {"voru", "fr-fr+f2"}, {"feuille", "fr-fr+f5"}, {"derur", "fr-fr+f4"},
    };
    return v;
}

}  // namespace

ConfigResult parse_config(const std::string& text) {
    json j = json::parse(text, nullptr, false, true);
    if (!j.is_object()) return {std::nullopt, "le fichier de configuration n’est pas un objet JSON valide"};
    Config c;
    c.voices = default_voices();
    try {
        take(j, "listen", c.listen);
        if (j.contains("database") && j["database"].is_string()) c.database = j["database"].get<std::string>();
        if (j.contains("minimum_desktop_version") && j["minimum_desktop_version"].is_string())
            c.minimum_desktop_version = j["minimum_desktop_version"].get<std::string>();
        take(j, "database_connections", c.database_connections);
        take(j, "database_timeout_ms", c.database_timeout_ms);
        take(j, "database_connect_timeout_seconds", c.database_connect_timeout_seconds);
        take(j, "companion_name", c.companion_name);
        take(j, "reply_wait_ms", c.reply_wait_ms);
        take(j, "reply_workers", c.reply_workers);
        take(j, "reply_lease_seconds", c.reply_lease_seconds);
        take(j, "reply_poll_ms", c.reply_poll_ms);
        take(j, "http_threads", c.http_threads);
        take(j, "http_queue", c.http_queue);
        take(j, "http_io_threads", c.http_io_threads);
        take(j, "http_idle_seconds", c.http_idle_seconds);
        take(j, "http_header_seconds", c.http_header_seconds);
        take(j, "http_body_seconds", c.http_body_seconds);
        if (j.contains("assistant") && j["assistant"].is_object()) {
            const json& a = j["assistant"];
            take(a, "backend", c.assistant);
            if (a.contains("openai") && a["openai"].is_object()) {
                const json& o = a["openai"];
                take(o, "base_url", c.openai.base_url);
                take(o, "model", c.openai.model);
                take(o, "api_key_env", c.openai.api_key_env);
                take(o, "api_key_file", c.openai.api_key_file);
                take(o, "timeout_seconds", c.openai.timeout_seconds);
                take(o, "max_tokens", c.openai.max_tokens);
            }
            if (a.contains("moderation") && a["moderation"].is_object()) {
                const json& o = a["moderation"];
                OpenAIConfig m;
                m.model = "llama-guard3";
                m.timeout_seconds = 10;  // the child waits for it: shorter than the chat model's
                m.max_tokens = 10;
                take(o, "base_url", m.base_url);
                take(o, "model", m.model);
                take(o, "api_key_env", m.api_key_env);
                take(o, "api_key_file", m.api_key_file);
                take(o, "timeout_seconds", m.timeout_seconds);
                if (m.base_url.empty()) return {std::nullopt, "assistant.moderation.base_url est requis pour le modèle de modération"};
                if (m.timeout_seconds < 1) return {std::nullopt, "assistant.moderation.timeout_seconds doit valoir au moins 1"};
                c.moderation = std::move(m);
            }
        }
        if (j.contains("life") && j["life"].is_object()) {
            const json& l = j["life"];
            take(l, "hunger_per_hour", c.life.hunger_per_hour);
            take(l, "boredom_per_hour", c.life.boredom_per_hour);
            take(l, "pantry_capacity", c.life.pantry_capacity);
            take(l, "max_bonus_per_day", c.life.max_bonus_per_day);
            take(l, "night_start_hour", c.life.night_start_hour);
            take(l, "night_end_hour", c.life.night_end_hour);
        }
        if (j.contains("speech") && j["speech"].is_object()) {
            const json& s = j["speech"];
            take(s, "espeak", c.espeak);
            take(s, "lame", c.lame);
            if (s.contains("voices") && s["voices"].is_object())
                for (auto& [k, v] : s["voices"].items()) {
                    // An old file's `byte` voice is Ruzo's, unless the file names Ruzo's own.
                    if (k == "byte" && s["voices"].contains("ruzo")) continue;
                    c.voices[canonical_appearance(k)] = v.get<std::string>();
                }
        }
        if (j.contains("transcription") && j["transcription"].is_object()) {
            const json& t = j["transcription"];
            take(t, "command", c.transcription_command);
            take(t, "timeout_seconds", c.transcription_timeout_seconds);
        }
        if (j.contains("limits") && j["limits"].is_object()) {
            const json& l = j["limits"];
            if (l.contains("friend_code") && l["friend_code"].is_object()) {
                const json& f = l["friend_code"];
                take(f, "per_device", c.limits.friend_code_per_device.max_failures);
                take(f, "per_account", c.limits.friend_code_per_account.max_failures);
                take(f, "window_seconds", c.limits.friend_code_per_device.window);
                c.limits.friend_code_per_account.window = c.limits.friend_code_per_device.window;
            }
            if (l.contains("pairing") && l["pairing"].is_object()) {
                take(l["pairing"], "per_address", c.limits.pairing_per_address.max_failures);
                take(l["pairing"], "window_seconds", c.limits.pairing_per_address.window);
            }
            take(l, "visits_per_friend_per_hour", c.limits.visits_per_friend_per_hour);
        }
        if (j.contains("tls") && j["tls"].is_object()) {
            if (j["tls"].contains("cert")) c.tls_cert = j["tls"]["cert"].get<std::string>();
            if (j["tls"].contains("key")) c.tls_key = j["tls"]["key"].get<std::string>();
        }
    } catch (const json::exception& e) {
        return {std::nullopt, std::string("valeur invalide dans la configuration : ") + e.what()};
    }
    if (c.assistant != "rules" && c.assistant != "openai")
        return {std::nullopt, "assistant.backend doit valoir rules ou openai"};
    if (c.assistant == "openai" && c.openai.base_url.empty())
        return {std::nullopt, "assistant.openai.base_url est requis pour le moteur openai"};
    if (c.database_connections < 1) c.database_connections = 1;
    if (c.database_timeout_ms < 0) c.database_timeout_ms = 0;
    if (c.database_connect_timeout_seconds < 1) c.database_connect_timeout_seconds = 1;
    if (c.reply_workers < 1) c.reply_workers = 1;
    if (c.reply_lease_seconds < 1) c.reply_lease_seconds = 1;
    if (c.reply_poll_ms < 10) c.reply_poll_ms = 10;
    if (c.http_threads < 4) c.http_threads = 4;
    if (c.http_queue < 0) c.http_queue = 0;
    if (c.http_io_threads < 0) c.http_io_threads = 0;
    for (int* seconds : {&c.http_idle_seconds, &c.http_header_seconds, &c.http_body_seconds})
        if (*seconds < 1) *seconds = 1;
    return {c, {}};
}

ConfigResult load_config(const std::optional<std::string>& path) {
    if (!path) return parse_config("{}");
    std::ifstream in(*path);
    if (!in) return {std::nullopt, "configuration illisible : " + *path};
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_config(ss.str());
}

std::string voice_for(const Config& c, const std::string& appearance) {
    auto it = c.voices.find(canonical_appearance(appearance));
    if (it != c.voices.end()) return it->second;
    auto d = c.voices.find("didi");
    return d != c.voices.end() ? d->second : "fr-fr";
}

}  // namespace reveri
