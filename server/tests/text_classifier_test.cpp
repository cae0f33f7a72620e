// The classifier's arithmetic, which the page repeats in TypeScript: hashing,
// windows, features, scores, and the model file it reads.
#include "text_classifier.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace reveri;

namespace {

// A model that knows these features, with these weights.
ClassifierModel model_of(std::vector<std::pair<const char*, std::int8_t>> weights, std::size_t window, std::size_t stride) {
    // Sorting the pairs keeps each weight beside its feature: features[i] and weights[i] belong
    // together, in ascending order of hash.
    std::vector<std::pair<std::uint32_t, std::int8_t>> hashed;
    for (const auto& [feature, w] : weights) hashed.emplace_back(feature_hash(feature), w);
    std::sort(hashed.begin(), hashed.end());
    ClassifierModel m;
    m.window = window;
    m.stride = stride;
    // The bias of -1 is part of the scores expected below, and the whole score of a text with no
    // known feature.
    ClassifierLabel label{"danger", -1, 5, {}};
    for (const auto& [hash, w] : hashed) m.features.push_back(hash), label.weights.push_back(w);
    m.labels.push_back(label);
    return m;
}

}  // namespace

TEST(TextClassifier, HashesLikeFnv1a) {
    EXPECT_EQ(feature_hash(""), 0x811c9dc5u);
    EXPECT_EQ(feature_hash("a"), 0xe40c292cu);
    EXPECT_EQ(feature_hash("foobar"), 0xbf9cf968u);
}

TEST(TextClassifier, WindowsCoverEveryWordAndEndOnTheLast) {
    using W = std::vector<std::pair<std::size_t, std::size_t>>;
    // No words still give one window, an empty one, so an empty text has a score too.
    EXPECT_EQ(classifier_windows(0, 24, 12), (W{{0, 0}}));
    EXPECT_EQ(classifier_windows(24, 24, 12), (W{{0, 24}}));
    // A window from 12 would hold only 13 words, so the second is moved back to start at 1 and end
    // at 25.
    EXPECT_EQ(classifier_windows(25, 24, 12), (W{{0, 24}, {1, 25}}));
    // Starts go 0, 12, 24; from 36 a window would run to 60, so the last starts at 50 - 24 = 26.
    EXPECT_EQ(classifier_windows(50, 24, 12), (W{{0, 24}, {12, 36}, {24, 48}, {26, 50}}));
}

TEST(TextClassifier, FeaturesAreWordsAndPairsEachOnce) {
    // "je" occurs twice but gives "w:je" once. The result is ordered by hash, hence the sort
    // before comparing.
    std::vector<std::uint32_t> expected = {feature_hash("w:je"), feature_hash("b:je je"), feature_hash("b:je veux"),
                                           feature_hash("w:veux")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(window_features({"je", "je", "veux"}, 0, 3), expected);
    // Digits are one shape: two times of day are one word.
    EXPECT_EQ(window_features({"a", "17h"}, 0, 2), window_features({"a", "18h"}, 0, 2));
    EXPECT_EQ(feature_word("18h30"), "00h00");
}

TEST(TextClassifier, ATextTakesTheScoreOfItsWorstWindowAndUnknownWordsWeighNothing) {
    const ClassifierModel m = model_of({{"w:danger", 10}, {"w:calme", -3}}, 2, 1);
    EXPECT_EQ(classifier_scores(m, {}), (std::vector<std::int32_t>{-1}));
    // The windows score -1 - 3 = -4 twice, then -1 - 3 + 10 = 6 with "danger"; the highest is
    // kept.
    EXPECT_EQ(classifier_scores(m, {"calme", "calme", "calme", "danger"}), (std::vector<std::int32_t>{6}));
    // "calme" counts once in its window, so the score is -1 - 3, not -1 - 3 - 3; the pair is
    // unknown to the model.
    EXPECT_EQ(classifier_scores(m, {"calme", "calme"}), (std::vector<std::int32_t>{-4}));
    EXPECT_EQ(classifier_scores(m, {"inconnu", "jamais", "vu"}), (std::vector<std::int32_t>{-1}));
}

TEST(TextClassifier, TheModelFileReadsBackAsWritten) {
    // The weights reach both ends of the signed 8-bit range, where a slip in converting bytes
    // would show.
    const ClassifierModel m = model_of({{"w:a", -128}, {"w:b", -1}, {"w:c", 1}, {"w:d", 127}, {"w:e", 5}}, 24, 12);
    const ClassifierModel back = parse_classifier_model(classifier_model_json(m, "test"));
    EXPECT_EQ(back.features, m.features);
    ASSERT_EQ(back.labels.size(), 1u);
    EXPECT_EQ(back.labels[0].weights, m.labels[0].weights);
    EXPECT_EQ(back.labels[0].bias, -1);
    EXPECT_EQ(back.labels[0].threshold, 5);
}

TEST(TextClassifier, AMalformedModelIsRefused) {
    const std::string head = R"({"window": 24, "stride": 12, )";
    const std::string one_label = R"("labels": [{"name": "x", "bias": 0, "threshold": 0, "weights": "AQ=="}])";
    // In the third case the stride exceeds the window, which would leave words that no window
    // reads.
    const std::vector<std::string> bad = {
        "not json",
        R"({"window": 24})",
        R"({"window": 12, "stride": 24, "features": "", "labels": []})",
        head + R"("features": "AQID", "labels": []})",                   // 3 bytes: not a whole hash
        head + R"("features": "AQAAAAEAAAA=", "labels": []})",           // the same hash twice
        head + R"("features": "AQAAAA==", "labels": [{"name": "x", "bias": 0, "threshold": 0, "weights": "AQI="}]})",
        head + R"("features": "!!!!", )" + one_label + "}",
    };
    for (const auto& text : bad) EXPECT_THROW(parse_classifier_model(text), std::runtime_error) << text;
    // The same head and label pass with well-formed features, so neither of them causes the
    // refusals above.
    EXPECT_NO_THROW(parse_classifier_model(head + R"("features": "AQAAAA==", )" + one_label + "}"));
}
