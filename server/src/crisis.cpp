#include "crisis.hpp"

#include "crisis_model_data.hpp"
#include "text_classifier.hpp"

namespace reveri {

namespace {

const ClassifierModel& crisis_model() {
    // The model is part of the program: a malformed one stops the server at its first message, and its tests.
    static const ClassifierModel model = parse_classifier_model(kCrisisModelJson);
    return model;
}

}  // namespace

std::int32_t crisis_score(std::string_view message) { return classifier_scores(crisis_model(), crisis_words(message)).at(0); }

std::int32_t crisis_threshold() { return crisis_model().labels.at(0).threshold; }

std::optional<std::string> crisis_family(std::string_view text) {
    CrisisReading reading = read_crisis(text);
    if (reading.family) return reading.family;
    if (classifier_scores(crisis_model(), reading.words).at(0) >= crisis_threshold()) return "classifier";
    return std::nullopt;
}

}  // namespace reveri
