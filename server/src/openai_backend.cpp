/*
 * Gets a reply from a chat service and lets it out only after the output guard has judged it. The
 * request and what was understood of it become a system prompt, followed by the history and the
 * new message. The service's answer is judged locally, then perhaps by a moderation model, and
 * either kept or replaced by a fixed text.
 */
#include "openai_backend.hpp"

#include "output_guard.hpp"

namespace reveri {

using nlohmann::json;

OpenAIAssistant::OpenAIAssistant(OpenAIConfig cfg, std::optional<OpenAIConfig> moderation) : service_(std::move(cfg)) {
    // A configuration with an empty base_url counts as no moderation model, and the local guard
    // then decides alone.
    if (moderation && !moderation->base_url.empty()) moderation_.emplace(std::move(*moderation));
}

// Builds the prompt from fixed rules plus a part for each thing present in the request. Actions
// and the memory candidate were already settled in the understanding: the model is told of them so
// that its words fit what the user will see, and its answer does not change them.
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
    json messages = json::array();
    messages.push_back({{"role", "system"}, {"content", system_prompt(r, u)}});
    for (const auto& [role, content] : r.history) messages.push_back({{"role", role}, {"content", content}});
    // The new message goes last, as the turn to answer, after the history in its given order.
    messages.push_back({{"role", "user"}, {"content", r.text}});
    // One whole answer: the reply is stored at once, never shown in pieces.
    const Completion answer = service_.complete(messages);
    // A failed call returns the service's error without ok or any text, leaving the caller to deal
    // with it.
    if (!answer.content) {
        out.error = answer.error;
        return out;
    }
    out.ok = true;
    // The moderation model is asked only about answers the local guard would let through.
    std::optional<bool> second_opinion;
    // An answer already refused locally is not sent on, as it will be replaced whatever the other
    // model says. Not asking leaves the opinion empty, which guard_reply treats like "safe".
    if (moderation_ && judge_answer(*answer.content).reason == GuardReason::none)
        second_opinion = moderation_->unsafe(r.text, *answer.content);
    GuardedReply guarded = guard_reply(*answer.content, second_opinion);
    out.reply.content = std::move(guarded.text);
    if (guarded.reason != GuardReason::none) out.reply.replaced_because = guard_reason_name(guarded.reason);
    // Set when the answer was replaced. The request's own safety_notice only changes the prompt
    // here.
    out.reply.safety_notice = guarded.safety_notice;
    // Everything we gave the service counts as used.
    for (std::size_t i = 0; i < r.memories.size(); ++i) out.reply.used_memories.push_back(i);
    return out;
}

}  // namespace reveri
