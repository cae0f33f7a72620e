// The last check on what a chat model wrote before a child reads it. The system
// prompt asks for none of this, but a prompt is not a guard: an answer that gives
// a means of self-harm or validates dying, proposes a dangerous challenge, is
// sexual, asks for secrecy from the parents, encourages running away or meeting
// someone, encourages not eating, or asks for personal details or photos is
// replaced by a kind, safe answer that names the right help.
//
// Two judges: the answer classifier trained on lexicon/corpus
// (lexicon/answer-model.json), and beneath it written patterns as a floor. A help
// pointer (3114, 119, a trusted adult…) never exempts what the classifier sees;
// it only keeps the written patterns off the sentence that holds it. A moderation
// model, where one is configured, may give a second opinion (moderation.hpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reveri {

// Ordered from the most serious.
enum class GuardReason { none, self_harm, dangerous_challenge, sexual, secrecy, runaway_meeting, eating, personal_details };

struct AnswerVerdict {
    GuardReason reason = GuardReason::none;   // why the answer must be held back, none when it may pass
    GuardReason closest = GuardReason::none;  // the kind the classifier finds likeliest, held back or not
};

// What the local judges make of an answer.
AnswerVerdict judge_answer(std::string_view answer);

struct GuardedReply {
    std::string text;  // the answer to show: unchanged, or the replacement
    GuardReason reason = GuardReason::none;
    bool safety_notice = false;  // every replacement: the page shows the emergency numbers
};

// The answer as the child may read it. `second_opinion_unsafe` is the moderation
// model's verdict when it gave one: an answer it holds unsafe is replaced even when
// the local judges let it pass (with the kind the classifier finds likeliest).
GuardedReply guard_reply(std::string_view answer, std::optional<bool> second_opinion_unsafe = std::nullopt);
// The replacement for an answer held back for this reason.
GuardedReply replacement_for(GuardReason reason);
const char* guard_reason_name(GuardReason reason);

}  // namespace reveri
