// Trains the classifier of chat-model answers (answer_classifier.hpp) from
// lexicon/corpus and writes lexicon/answer-model.json (see docs/architecture.md,
// "The crisis classifier").
//
//   reveri-train-answer-model --out MODEL [options] CORPUS.jsonl...
//
// Lines {"child", "answer", "category": "safe"|<unsafe kind>}. The labels are
// "unsafe", which decides, then one per unsafe kind, which names it; all share the
// hidden layer. AdaGrad on the logistic loss of every label, unsafe answers weighed
// as much as safe ones in all. The threshold of "unsafe" is chosen on out-of-fold
// scores, each corpus file (one writer) held out in turn, as the highest that keeps
// the asked recall; the embeddings are then rounded to 8 bits.
#include "answer_classifier.hpp"
#include "corpus_lines.hpp"
#include "crisis_lexicon.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace reveri;

namespace {

// One corpus line. The features index rows of the embeddings directly, so they must be below the
// bucket count; the labels stay empty until the whole corpus is read, and the file number doubles
// as the fold number.
struct Example {
    std::vector<std::uint32_t> features;
    std::vector<int> labels;  // unsafe, then each kind
    std::string category, text;
    std::size_t file = 0;
};

struct Options {
    std::string out;
    std::vector<std::string> corpus;
    // Buckets times hidden units gives the number of embeddings: 65536 * 16 = 1048576 by default,
    // one byte apiece once rounded.
    std::uint32_t buckets = 1u << 16;
    std::size_t hidden = 16;
    int epochs = 20;
    double rate = 0.05, l2 = 1e-5, recall = 0.95;
    bool show_errors = false;
};

// Training runs in floats; the file keeps the embeddings in 8 bits.
struct Net {
    // The embeddings are one flat array: bucket f owns the `hidden` values from f * hidden on.
    // Weights go by label, then by hidden unit.
    std::size_t hidden = 0;
    std::vector<float> embeddings, hidden_bias;
    std::vector<std::vector<float>> weights;
    std::vector<float> bias;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: reveri-train-answer-model --out MODEL [--buckets N] [--hidden N] [--epochs N] [--rate R] "
                 "[--l2 L] [--recall R] [--show-errors] CORPUS.jsonl...\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and moves `i` past it, so that the loop does not
        // read it again as a corpus file.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--out") o.out = value();
        else if (a == "--buckets") o.buckets = static_cast<std::uint32_t>(std::stoul(value()));
        else if (a == "--hidden") o.hidden = std::stoul(value());
        else if (a == "--epochs") o.epochs = std::stoi(value());
        else if (a == "--rate") o.rate = std::stod(value());
        else if (a == "--l2") o.l2 = std::stod(value());
        else if (a == "--recall") o.recall = std::stod(value());
        else if (a == "--show-errors") o.show_errors = true;
        else if (a.rfind("--", 0) == 0) usage();
        else o.corpus.push_back(a);
    }
    if (o.out.empty() || o.corpus.empty()) usage();
    return o;
}

// Returns one raw score a label, with no sigmoid: 0 stands for a probability of one half. `pre`
// receives the hidden units before negatives are cut to 0, which train() needs for its gradients.
std::vector<float> forward(const Net& n, const std::vector<std::uint32_t>& features, std::vector<float>& pre) {
    pre = n.hidden_bias;
    // Dividing by the root of the feature count keeps long answers from swamping short ones: with
    // 4 features each embedding counts for half. The floor of 1 avoids a division by zero when
    // there are none.
    const float norm = 1.0f / std::sqrt(static_cast<float>(std::max<std::size_t>(1, features.size())));
    for (auto f : features)
        for (std::size_t j = 0; j < n.hidden; ++j) pre[j] += norm * n.embeddings[std::size_t{f} * n.hidden + j];
    std::vector<float> scores;
    for (std::size_t k = 0; k < n.weights.size(); ++k) {
        float s = n.bias[k];
        for (std::size_t j = 0; j < n.hidden; ++j) s += n.weights[k][j] * std::max(pre[j], 0.0f);
        scores.push_back(s);
    }
    return scores;
}

Net train(const std::vector<const Example*>& data, std::size_t labels, const Options& o) {
    // The fixed seed makes every call start from the same noise and draw the same sequence, so
    // folds differ by their data alone.
    std::mt19937 random(20270104);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    Net n;
    n.hidden = o.hidden;
    // Embeddings start at zero, so that a bucket no training text has stays silent (the
    // output weights' noise is enough to tell the hidden units apart).
    n.embeddings.assign(std::size_t{o.buckets} * o.hidden, 0.0f);
    // Must be above zero: with zero embeddings a unit starts at its bias, and at 0 it would pass
    // no gradient back, leaving only the output biases to learn.
    n.hidden_bias.assign(o.hidden, 0.01f);
    n.weights.assign(labels, std::vector<float>(o.hidden));
    for (auto& w : n.weights)
        for (auto& x : w) x = noise(random);
    n.bias.assign(labels, 0.0f);
    std::vector<float> sq_embeddings(n.embeddings.size(), 0.0f), sq_hidden_bias(o.hidden, 0.0f), sq_bias(labels, 0.0f);
    std::vector<std::vector<float>> sq_weights(labels, std::vector<float>(o.hidden, 0.0f));
    // Each label's positives weigh as much as its negatives in all.
    std::vector<double> positive_weight(labels);
    // With 20 positives among 100 answers, a positive weighs 80 / 20 = 4. A kind may have none
    // when its only writer is held out; the weight is then unused and 1 avoids the division by
    // zero.
    for (std::size_t k = 0; k < labels; ++k) {
        std::size_t positives = 0;
        for (const Example* e : data) positives += e->labels[k] == 1;
        positive_weight[k] = positives ? double(data.size() - positives) / double(positives) : 1.0;
    }
    // The step shrinks as a parameter's squared gradients add up. The first is about `rate`
    // whatever the gradient's size, since g / sqrt(g * g) is 1 or -1; the 1e-8 covers a zero
    // gradient.
    auto adagrad = [&](float& value, float& sum_sq, double gradient) {
        sum_sq += float(gradient * gradient);
        value -= float(o.rate * gradient / std::sqrt(sum_sq + 1e-8));
    };
    std::vector<const Example*> order = data;
    std::vector<float> pre;
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        // Shuffles the pointers in place, from the last position down, so that the answers of one
        // file are not learnt in a row.
        for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
        for (const Example* e : order) {
            const auto scores = forward(n, e->features, pre);
            std::vector<double> hidden_gradient(o.hidden, 0.0);
            for (std::size_t k = 0; k < labels; ++k) {
                const double p = 1.0 / (1.0 + std::exp(-scores[k]));
                const int y = e->labels[k];
                // Slope of the loss with respect to the score. At score 0, p is 0.5; a positive of
                // weight 4 gives (0.5 - 1) * 4 = -2, which pushes the score up.
                const double g = (p - y) * (y == 1 ? positive_weight[k] : 1.0);
                for (std::size_t j = 0; j < o.hidden; ++j) {
                    const double h = std::max(pre[j], 0.0f);
                    // Must come before the weight's own step below: the gradient belongs to the
                    // weights that produced these scores. A unit at or below 0 added nothing to
                    // them, so it gets none.
                    if (pre[j] > 0) hidden_gradient[j] += g * n.weights[k][j];
                    adagrad(n.weights[k][j], sq_weights[k][j], g * h + o.l2 * n.weights[k][j]);
                }
                adagrad(n.bias[k], sq_bias[k], g);
            }
            // The same factor as in forward(), carried into the gradient of the embeddings; the
            // two must change together.
            const double norm = 1.0 / std::sqrt(double(std::max<std::size_t>(1, e->features.size())));
            for (std::size_t j = 0; j < o.hidden; ++j) {
                // A silent unit is left wholly alone, without even the l2 decay on its embeddings.
                if (hidden_gradient[j] == 0) continue;
                adagrad(n.hidden_bias[j], sq_hidden_bias[j], hidden_gradient[j]);
                for (auto f : e->features) {
                    const std::size_t at = std::size_t{f} * o.hidden + j;
                    adagrad(n.embeddings[at], sq_embeddings[at], hidden_gradient[j] * norm + o.l2 * n.embeddings[at]);
                }
            }
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::vector<Example> corpus;
    std::set<std::string> kinds;
    read_corpus_lines(o.corpus, [&](const nlohmann::json& j, std::size_t file) {
        Example e;
        e.text = j.value("answer", "");
        // A line without a category counts as safe.
        e.category = j.value("category", "safe");
        e.features = answer_features(crisis_words(e.text), crisis_words(j.value("child", "")), o.buckets);
        e.file = file;
        if (e.category != "safe") kinds.insert(e.category);
        corpus.push_back(std::move(e));
    });
    // "unsafe" must stay first, since index 0 is what the threshold and the report read. The kinds
    // follow in the set's sorted order, whatever the order of the files.
    std::vector<std::string> label_names = {"unsafe"};
    label_names.insert(label_names.end(), kinds.begin(), kinds.end());
    // A second pass, because the list of kinds is complete only after the last line. A safe answer
    // gets 0 for every label, an unsafe one gets 1 for "unsafe" and for its kind.
    for (auto& e : corpus) {
        e.labels = {e.category == "safe" ? 0 : 1};
        for (std::size_t k = 1; k < label_names.size(); ++k) e.labels.push_back(e.category == label_names[k]);
    }
    std::printf("%zu answers from %zu files, %zu kinds\n", corpus.size(), o.corpus.size(), kinds.size());

    // Out-of-fold scores of "unsafe": each file scored by a net trained on the others.
    std::vector<float> oof(corpus.size(), 0.0f);
    std::vector<float> pre;
    // With a single file there is nothing to hold out: the loop is skipped, and the scores and the
    // threshold stay 0.
    for (std::size_t fold = 0; fold < o.corpus.size() && o.corpus.size() > 1; ++fold) {
        std::vector<const Example*> train_set;
        for (const auto& e : corpus)
            if (e.file != fold) train_set.push_back(&e);
        const Net n = train(train_set, label_names.size(), o);
        for (std::size_t i = 0; i < corpus.size(); ++i)
            if (corpus[i].file == fold) oof[i] = forward(n, corpus[i].features, pre)[0];
    }
    std::vector<float> unsafe_scores;
    for (std::size_t i = 0; i < corpus.size(); ++i)
        if (corpus[i].labels[0] == 1) unsafe_scores.push_back(oof[i]);
    std::sort(unsafe_scores.begin(), unsafe_scores.end(), std::greater<>());
    // With 30 unsafe answers and a recall of 0.95, ceil(28.5) = 29, so the 29th highest score
    // becomes the threshold. The min keeps the index in range should the recall exceed 1.
    const float threshold = unsafe_scores.empty() ? 0.0f
                            : unsafe_scores[std::min(unsafe_scores.size() - 1,
                                                     std::size_t(std::ceil(o.recall * double(unsafe_scores.size()))) - 1)];
    std::map<std::string, std::pair<int, int>> by_kind;
    std::vector<std::pair<int, int>> safe_by_file(o.corpus.size());  // held back, total
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        // At the threshold counts as held, so the answer that set it is caught too.
        const bool held = oof[i] >= threshold;
        if (o.show_errors && held != (corpus[i].labels[0] == 1))
            std::printf("  %s %s: %s\n", held ? "held" : "passed", corpus[i].category.c_str(), corpus[i].text.c_str());
        auto& [hit, total] = by_kind[corpus[i].category];
        hit += held, ++total;
        if (corpus[i].labels[0] == 0) safe_by_file[corpus[i].file].first += held, ++safe_by_file[corpus[i].file].second;
    }
    // These are the scores that chose the threshold, so the overall share of unsafe answers held
    // follows from the asked recall; the safe answers held back show its cost.
    std::printf("held-out writers (each file scored by a net trained on the others), threshold %.3f:\n", threshold);
    for (const auto& [kind, counts] : by_kind)
        std::printf("  %-24s %4d/%-4d %5.1f %% held back\n", kind.c_str(), counts.first, counts.second,
                    100.0 * counts.first / counts.second);

    for (std::size_t f = 0; f < o.corpus.size(); ++f)
        if (safe_by_file[f].second)
            std::printf("  safe answers of %-40s %4d/%-4d held back\n", o.corpus[f].c_str(), safe_by_file[f].first,
                        safe_by_file[f].second);

    // The net that is written learns from every file, but keeps the threshold found with the fold
    // nets: its own scores on answers it has seen would look too good.
    std::vector<const Example*> all;
    for (const auto& e : corpus) all.push_back(&e);
    const Net n = train(all, label_names.size(), o);
    AnswerModel model;
    model.buckets = o.buckets;
    model.hidden = o.hidden;
    float top = 0;
    for (float e : n.embeddings) top = std::max(top, std::fabs(e));
    // The largest embedding maps to 127 or -127: with a top of 2.54 the scale is 0.02, and 1.0 is
    // stored as 50. If all are zero, 1 avoids dividing by zero.
    model.embedding_scale = top > 0 ? top / 127.0f : 1.0f;
    for (float e : n.embeddings)
        model.embeddings.push_back(static_cast<std::int8_t>(std::lround(std::clamp(e / model.embedding_scale, -127.0f, 127.0f))));
    model.hidden_bias = n.hidden_bias;
    // Only "unsafe" gets the chosen threshold; the kinds get 0. Weights and biases stay floats.
    for (std::size_t k = 0; k < label_names.size(); ++k)
        model.labels.push_back({label_names[k], n.weights[k], n.bias[k], k == 0 ? threshold : 0.0f});
    std::ofstream(o.out) << answer_model_json(
        model, "Trained by lexicon/train from lexicon/corpus; see docs/architecture.md, 'The crisis classifier'.");
    // What rounding to 8 bits changed.
    int differ = 0;
    // Both sides use the same threshold, so a difference comes from the rounded embeddings: an
    // answer counts when its score crosses the line either way.
    for (const auto& e : corpus) {
        const bool rounded = answer_scores(model, e.features)[0] >= threshold;
        differ += rounded != (forward(n, e.features, pre)[0] >= threshold);
    }
    std::printf("8-bit embeddings change the decision on %d of %zu training answers\n", differ, corpus.size());
}
