// A linear classifier over hashed words and pairs of words, the one the page runs
// too (page/src/conversation/text-classifier.ts): the same features, the same
// integer weights, so both sides give the same score to every text.
//
// A text is read as the crisis folding's words (crisis_lexicon.hpp). Each window
// of at most `window` words is scored on its own and a text takes its highest
// score, so a danger at the end of a long ordinary message is not drowned by the
// rest. The model keeps the features it learnt by their whole 32-bit hash: a word
// it never saw weighs nothing, rather than what another word left in its bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reveri {

struct ClassifierLabel {
    std::string name;
    std::int32_t bias = 0;
    std::int32_t threshold = 0;        // a score at or above it means the label applies
    std::vector<std::int8_t> weights;  // one per feature of the model
};

struct ClassifierModel {
    std::size_t window = 24, stride = 12;
    std::vector<std::uint32_t> features;  // the hashes of the features learnt, ascending
    std::vector<ClassifierLabel> labels;
};

// Reads a model file (lexicon/crisis-model.json); throws std::runtime_error when it is malformed.
ClassifierModel parse_classifier_model(std::string_view json);
// The model as a file: what the trainer writes.
std::string classifier_model_json(const ClassifierModel& model, std::string_view about);

// 32-bit FNV-1a: small, and the same in TypeScript with Math.imul.
std::uint32_t feature_hash(std::string_view text);

// The [begin, end) word ranges a text of `count` words is scored on.
std::vector<std::pair<std::size_t, std::size_t>> classifier_windows(std::size_t count, std::size_t window,
                                                                     std::size_t stride);

// A word as the features name it: every digit a 0, so that « 17h » and « 18h », or
// two grades, are one feature.
std::string feature_word(const std::string& word);

// The hashes of the words [begin, end) ("w:" word) and of each pair of neighbours
// ("b:" word word); ascending, each once.
std::vector<std::uint32_t> window_features(const std::vector<std::string>& words, std::size_t begin, std::size_t end);

// Each label's highest score over the windows (the bias alone for no words).
std::vector<std::int32_t> classifier_scores(const ClassifierModel& model, const std::vector<std::string>& words);

}  // namespace reveri
