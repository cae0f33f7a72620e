// Server configuration file (JSON). Every key is optional.
#pragma once

#include "logic.hpp"
#include "throttle.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace reveri {

struct OpenAIConfig {
    std::string base_url;  // e.g. http://127.0.0.1:11434/v1
    std::string model = "gpt-4o-mini";
    std::string api_key_env;   // name of the environment variable holding the key
    std::string api_key_file;  // or a file holding it
    int timeout_seconds = 60;
    int max_tokens = 400;
};

// What a stranger may try before being made to wait.
struct AbuseLimits {
    ThrottleRule friend_code_per_device{5, 600};    // wrong friend codes
    ThrottleRule friend_code_per_account{10, 600};  // the same, over all devices of an account
    ThrottleRule pairing_per_address{5, 600};       // wrong pairing codes from one client address
    int visits_per_friend_per_hour = 4;             // besides at most one visit on its way per friend
};

struct Config {
    std::string listen = "127.0.0.1:8787";
    std::optional<std::string> database;  // a PostgreSQL URL or an SQLite file
    // Connections this instance opens to the database at most: two instances stay within
    // PostgreSQL's default max_connections (100), with room for the commands.
    int database_connections = 40;
    int database_timeout_ms = 5000;             // each statement, and the wait for a free connection
    int database_connect_timeout_seconds = 5;  // opening a connection to PostgreSQL
    std::optional<std::string> minimum_desktop_version;
    std::string companion_name = "Reveri";  // for new accounts
    LifeConfig life;
    std::string assistant = "rules";  // rules or openai
    OpenAIConfig openai;
    // A moderation model's second opinion on the chat model's answers; none when absent.
    std::optional<OpenAIConfig> moderation;
    int reply_wait_ms = 1500;  // how long a posted message waits for its reply before answering
    int reply_workers = 2;
    // A reply is leased to the instance producing it, which renews the lease while it works;
    // when the lease runs out (that instance died) any instance takes it over. Instances look
    // for such replies every poll.
    int reply_lease_seconds = 15;
    int reply_poll_ms = 1000;
    std::string espeak = "espeak-ng";
    std::string lame = "lame";
    std::map<std::string, std::string> voices;  // appearance -> espeak-ng voice
    std::vector<std::string> transcription_command;  // argv; "{file}" and "{mime}" are replaced
    int transcription_timeout_seconds = 120;
    std::optional<std::string> tls_cert, tls_key;
    int http_threads = 64;  // the requests' database workers
    int http_queue = 1024;  // requests that may wait for a busy worker; beyond, 503
    int http_io_threads = 0;  // the connections' threads; 0: from the number of cores, at most 4
    int http_idle_seconds = 60;    // a kept-alive connection without a request is closed
    int http_header_seconds = 10;  // from a request's first byte to the end of its headers
    int http_body_seconds = 30;    // a request's whole body, and its whole answer
    AbuseLimits limits;
};

struct ConfigResult {
    std::optional<Config> config;
    std::string error;
};
ConfigResult load_config(const std::optional<std::string>& path);
ConfigResult parse_config(const std::string& text);

std::string voice_for(const Config& c, const std::string& appearance);

}  // namespace reveri
