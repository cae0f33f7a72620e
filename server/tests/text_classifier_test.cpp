// The classifier's arithmetic, which the page repeats in TypeScript: hashing,
// windows, features, scores, and the model file it reads.
#include "text_classifier.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace reveri;

namespace {

ClassifierModel tiny_model(std::size_t window, std::size_t stride) {
    ClassifierModel m;
    m.buckets = 1u << 20;
    m.window = window;
    m.stride = stride;
    ClassifierLabel label;
    label.name = "danger";
    label.bias = -1;
    label.threshold = 5;
    label.weights.assign(m.buckets, 0);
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
    EXPECT_EQ(classifier_windows(0, 24, 12), (W{{0, 0}}));
    EXPECT_EQ(classifier_windows(24, 24, 12), (W{{0, 24}}));
    EXPECT_EQ(classifier_windows(25, 24, 12), (W{{0, 24}, {1, 25}}));
    EXPECT_EQ(classifier_windows(50, 24, 12), (W{{0, 24}, {12, 36}, {24, 48}, {26, 50}}));
}

TEST(TextClassifier, FeaturesAreWordsPairsStemsAndCharacterGramsEachOnce) {
    ClassifierModel m = tiny_model(24, 12);
    const std::vector<std::string> words = {"je", "je", "veux"};
    auto bucket = [&](const char* f) { return feature_hash(f) % m.buckets; };
    std::vector<std::uint32_t> expected = {bucket("w:je"), bucket("b:je je"), bucket("b:je veux"), bucket("w:veux")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(window_features(words, 0, 3, m), expected);

    m.skips = true;
    m.prefix = 3;
    m.char_min = m.char_max = 5;
    expected.insert(expected.end(), {bucket("s:je veux"), bucket("p:veu"), bucket("c:<veux"), bucket("c:veux>")});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(window_features(words, 0, 3, m), expected);
}

TEST(TextClassifier, ATextTakesTheScoreOfItsWorstWindow) {
    ClassifierModel m = tiny_model(2, 1);
    m.labels[0].weights[feature_hash("w:danger") % m.buckets] = 10;
    m.labels[0].weights[feature_hash("w:calme") % m.buckets] = -3;
    EXPECT_EQ(classifier_scores(m, {}), (std::vector<std::int32_t>{-1}));
    EXPECT_EQ(classifier_scores(m, {"calme", "calme", "calme", "danger"}), (std::vector<std::int32_t>{6}));
    EXPECT_EQ(classifier_scores(m, {"calme", "calme"}), (std::vector<std::int32_t>{-4}));
}

TEST(TextClassifier, TheModelFileReadsBackAsWritten) {
    ClassifierModel m = tiny_model(24, 12);
    m.buckets = 7;  // not a multiple of 3: the base64 ends with padding
    m.labels[0].weights = {-128, -1, 0, 1, 2, 127, 5};
    m.prefix = 5;
    const ClassifierModel back = parse_classifier_model(classifier_model_json(m, "test"));
    ASSERT_EQ(back.labels.size(), 1u);
    EXPECT_EQ(back.labels[0].weights, m.labels[0].weights);
    EXPECT_EQ(back.labels[0].bias, -1);
    EXPECT_EQ(back.labels[0].threshold, 5);
    EXPECT_EQ(back.prefix, 5u);
    EXPECT_FALSE(back.skips);
}

TEST(TextClassifier, AMalformedModelIsRefused) {
    const std::string good_head = R"({"buckets": 3, "charMin": 0, "charMax": 0, "prefix": 0, "skips": false, "window": 24, "stride": 12, )";
    const char* bad[] = {
        "not json",
        R"({"buckets": 3})",
        R"({"buckets": 0, "charMin": 0, "charMax": 0, "prefix": 0, "skips": false, "window": 24, "stride": 12, "labels": []})",
        R"({"buckets": 3, "charMin": 0, "charMax": 0, "prefix": 0, "skips": false, "window": 12, "stride": 24, "labels": []})",
        R"({"buckets": 3, "charMin": 4, "charMax": 3, "prefix": 0, "skips": false, "window": 24, "stride": 12, "labels": []})",
    };
    for (const char* text : bad) EXPECT_THROW(parse_classifier_model(text), std::runtime_error) << text;
    const char* bad_weights[] = {R"("AAAAAAAA")", R"("AA")", R"("!!!!")", R"(12)"};
    for (const char* weights : bad_weights)
        EXPECT_THROW(parse_classifier_model(good_head + R"("labels": [{"name": "x", "bias": 0, "threshold": 0, "weights": )" +
                                            weights + "}]}"),
                     std::runtime_error)
            << weights;
    EXPECT_NO_THROW(parse_classifier_model(good_head + R"("labels": [{"name": "x", "bias": 0, "threshold": 0, "weights": "AAAA"}]})"));
}
