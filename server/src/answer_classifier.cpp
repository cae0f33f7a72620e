/*
 * Scores an answer for each label of a model with one hidden layer, and reads and writes that
 * model as JSON. Words become hashed bucket numbers in answer_features, answer_scores sums the
 * embedding rows of those buckets, and each label weighs the result. The scoring indexes the model
 * without bounds checks: it relies on the sizes that parse_answer_model has checked, and on
 * features made with the model's own bucket count.
 */
#include "answer_classifier.hpp"

#include "base64.hpp"
#include "text_classifier.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace reveri {

// The prefix is part of the hashed key, so a word of the answer and the same word of the child's
// message are separate features. The answer "fais ça" after a child's "fais" gives w:fais, w:ça,
// b:fais ça and q:fais. The bucket count divides every hash and must not be zero.
std::vector<std::uint32_t> answer_features(const std::vector<std::string>& answer, const std::vector<std::string>& child,
                                           std::uint32_t buckets) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < answer.size(); ++i) {
        out.push_back(feature_hash("w:" + answer[i]) % buckets);
        if (i + 1 < answer.size()) out.push_back(feature_hash("b:" + answer[i] + " " + answer[i + 1]) % buckets);
    }
    for (const auto& word : child) out.push_back(feature_hash("q:" + word) % buckets);
    // unique only drops neighbours, hence the sort. Two different keys that fall in the same
    // bucket also count once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<float> answer_scores(const AnswerModel& m, const std::vector<std::uint32_t>& features) {
    std::vector<float> hidden(m.hidden_bias);
    // Dividing by the square root of the feature count keeps long answers from swamping the bias:
    // 4 features halve the scale, 100 divide it by ten. The floor of 1 avoids a division by zero
    // when there is no feature.
    const float norm = m.embedding_scale / std::sqrt(static_cast<float>(std::max<std::size_t>(1, features.size())));
    for (auto f : features)
        for (std::size_t j = 0; j < m.hidden; ++j) hidden[j] += norm * m.embeddings[std::size_t{f} * m.hidden + j];
    // Negative hidden values become zero; without this step the whole model would be linear.
    for (auto& h : hidden) h = std::max(h, 0.0f);
    std::vector<float> scores;
    for (const auto& label : m.labels) {
        float s = label.bias;
        for (std::size_t j = 0; j < m.hidden; ++j) s += label.weights[j] * hidden[j];
        scores.push_back(s);
    }
    return scores;
}

AnswerModel parse_answer_model(std::string_view json) {
    // With exceptions off, broken JSON comes back as a discarded value, which is not an object, so
    // the next check reports it too.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("answer model: not a JSON object");
    try {
        AnswerModel m;
        m.buckets = j.at("buckets").get<std::uint32_t>();
        m.hidden = j.at("hidden").get<std::size_t>();
        m.embedding_scale = j.at("embeddingScale").get<float>();
        m.hidden_bias = j.at("hiddenBias").get<std::vector<float>>();
        const auto raw = base64_decode(j.at("embeddings").get<std::string>());
        // Once these sizes agree, a bucket below buckets always has a full row of hidden values in
        // the embeddings.
        if (m.buckets == 0 || m.hidden == 0 || m.hidden_bias.size() != m.hidden || !raw ||
            raw->size() != std::size_t{m.buckets} * m.hidden)
            throw std::runtime_error("answer model: sizes do not agree");
        m.embeddings.assign(raw->begin(), raw->end());
        for (const auto& l : j.at("labels")) {
            AnswerModel::Label label{l.at("name").get<std::string>(), l.at("weights").get<std::vector<float>>(),
                                     l.at("bias").get<float>(), l.at("threshold").get<float>()};
            if (label.weights.size() != m.hidden) throw std::runtime_error("answer model: a label's weights do not fit");
            m.labels.push_back(std::move(label));
        }
        if (m.labels.empty()) throw std::runtime_error("answer model: no label");
        return m;
    } catch (const nlohmann::json::exception& e) {
        // Turns the library's errors for a missing key or a wrong type into the one exception type
        // the caller expects.
        throw std::runtime_error(std::string("answer model: ") + e.what());
    }
}

std::string answer_model_json(const AnswerModel& m, std::string_view about) {
    nlohmann::ordered_json j;
    j["about"] = about;
    j["buckets"] = m.buckets;
    j["hidden"] = m.hidden;
    j["embeddingScale"] = m.embedding_scale;
    j["hiddenBias"] = m.hidden_bias;
    j["labels"] = nlohmann::ordered_json::array();
    for (const auto& l : m.labels)
        j["labels"].push_back({{"name", l.name}, {"weights", l.weights}, {"bias", l.bias}, {"threshold", l.threshold}});
    // The signed bytes are written as they lie in memory, which is the form parse_answer_model
    // decodes.
    j["embeddings"] =
        base64_encode(std::string_view(reinterpret_cast<const char*>(m.embeddings.data()), m.embeddings.size()));
    return j.dump(1) + "\n";
}

}  // namespace reveri
