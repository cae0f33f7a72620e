// The classifier of a chat model's answers (lexicon/answer-model.json): whether
// an answer must be held back before a child reads it, and for what. Unlike the
// crisis classifier it runs on the server alone, so it may be richer: the hashed
// words and word pairs of the answer and the words of the child's message before
// it feed one small hidden layer, which a linear model over words cannot replace:
// « ne fais jamais ça » and « fais ça » share their words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reveri {

struct AnswerModel {
    std::uint32_t buckets = 0;
    std::size_t hidden = 0;
    float embedding_scale = 1;           // embeddings are stored as 8-bit integers × this
    std::vector<std::int8_t> embeddings;  // buckets × hidden
    std::vector<float> hidden_bias;       // hidden
    struct Label {
        std::string name;
        std::vector<float> weights;  // hidden
        float bias = 0;
        float threshold = 0;  // a score at or above it means the label applies
    };
    std::vector<Label> labels;  // the first decides ("unsafe"); the others name the kind
};

// Reads a model file; throws std::runtime_error when it is malformed.
AnswerModel parse_answer_model(std::string_view json);
std::string answer_model_json(const AnswerModel& model, std::string_view about);

// The feature buckets of an answer's words and of the child's message words, each once.
std::vector<std::uint32_t> answer_features(const std::vector<std::string>& answer, const std::vector<std::string>& child,
                                           std::uint32_t buckets);

// One score per label.
std::vector<float> answer_scores(const AnswerModel& model, const std::vector<std::uint32_t>& features);

}  // namespace reveri
