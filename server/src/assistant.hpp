// The companion's understanding of a message and its rule-based replies.
#pragma once

#include "util.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace reveri {

// Feelings the desktop attaches to each message.
struct Emotion {
    std::string emotion = "neutral";
    std::string intensity = "medium";
    std::string support_level = "ordinary";
    std::string dialogue_stage = "none";
    std::string cause;  // empty when none
};
// Unknown or missing values fall back to the neutral record.
Emotion parse_emotion(const nlohmann::json& j);
nlohmann::json emotion_json(const Emotion& e);

// A word of the message with its folded form and its place in the text.
struct Token {
    std::string orig;  // as typed
    std::string norm;  // lower case, accents removed
    std::size_t begin, end;
};
std::vector<Token> tokenize(std::string_view text);
// Lower case, accents removed, apostrophes and punctuation as spaces, spaces collapsed.
std::string normalize_text(std::string_view text);
std::string url_encode(std::string_view text);

// True when the message announces suicide, self-harm, abuse or a threat (crisis.hpp).
bool mentions_crisis(std::string_view text);

struct Understanding {
    std::vector<nlohmann::json> actions;        // MessageAction records
    std::optional<std::string> memory_candidate;  // "retiens que …"
    std::optional<std::string> refusal;           // a request we will not turn into an action
};
Understanding understand(std::string_view text);

struct ReplyRequest {
    std::string text;
    Emotion emotion;
    std::string companion_name;
    std::vector<std::string> memories;  // most important first
    std::vector<std::pair<std::string, std::string>> history;  // (role, content), oldest first
    int local_hour = 12;
    bool safety_notice = false;
};

struct Reply {
    std::string content;
    std::vector<std::size_t> used_memories;  // indexes into ReplyRequest::memories
    std::string replaced_because;  // why the output guard replaced the answer; empty when it did not
    bool safety_notice = false;    // the replacement asks for the emergency numbers to be shown
};

struct ReplyOutcome {
    bool ok = false;
    Reply reply;
    std::string error;
};

// Where replies come from: the built-in rules or a configured chat service.
class AssistantBackend {
public:
    virtual ~AssistantBackend() = default;
    virtual ReplyOutcome reply(const ReplyRequest& request, const Understanding& understood) = 0;
};

// The small French companion that needs nothing outside the server.
class RuleAssistant final : public AssistantBackend {
public:
    ReplyOutcome reply(const ReplyRequest& request, const Understanding& understood) override;
};

// One sentence per action, as the built-in companion says it.
std::string describe_actions(const std::vector<nlohmann::json>& actions);

// The sentences of a text, each cut after . ! ? or … followed by a space or the
// end (an emoji standing alone is no sentence): what "the same sentence twice"
// is counted on.
std::vector<std::string> reply_sentences(std::string_view text);

}  // namespace reveri

namespace reveri {
// The reply as it should be read aloud: emojis and pictographs removed.
std::string speakable_text(std::string_view text);
}  // namespace reveri
