// A linear classifier over hashed word and character n-grams, the one the page
// runs too (page/src/conversation/text-classifier.ts): the same features, the
// same integer weights, so both sides give the same score to every text.
//
// A text is read as the crisis folding's words (crisis.hpp). Each window of at
// most `window` words is scored on its own and a text takes its highest score,
// so a danger at the end of a long ordinary message is not drowned by the rest.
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
    std::int32_t threshold = 0;  // a score at or above it means the label applies
    std::vector<std::int8_t> weights;  // one per bucket
};

struct ClassifierModel {
    std::uint32_t buckets = 0;
    std::size_t char_min = 0, char_max = 0;  // character n-grams of each word, bounded by < and >; 0: none
    std::size_t prefix = 0;  // the first letters of each longer word, a crude stem; 0: none
    bool skips = false;      // pairs of words one apart
    std::size_t window = 24, stride = 12;
    std::vector<ClassifierLabel> labels;
};

// Reads a model file (lexicon/*-model.json); throws std::runtime_error when it is malformed.
ClassifierModel parse_classifier_model(std::string_view json);
// The model as a file: what the trainer writes.
std::string classifier_model_json(const ClassifierModel& model, std::string_view about);

// 32-bit FNV-1a: small, and the same in TypeScript with Math.imul.
std::uint32_t feature_hash(std::string_view text);

// The [begin, end) word ranges a text of `count` words is scored on.
std::vector<std::pair<std::size_t, std::size_t>> classifier_windows(std::size_t count, std::size_t window,
                                                                     std::size_t stride);

// The buckets of the words [begin, end): words, pairs of neighbours, and as the
// model asks pairs one word apart, stems, character n-grams; sorted, each once.
std::vector<std::uint32_t> window_features(const std::vector<std::string>& words, std::size_t begin, std::size_t end,
                                           const ClassifierModel& model);

// Each label's highest score over the windows (the bias alone for no words).
std::vector<std::int32_t> classifier_scores(const ClassifierModel& model, const std::vector<std::string>& words);

}  // namespace reveri
