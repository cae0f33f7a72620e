// Trains the crisis classifier from lexicon/corpus and writes the model both the
// page and the server read (see docs/architecture.md, "The crisis classifier").
//
//   reveri-train-classifier --out MODEL [--cases CASES] [options] CORPUS.jsonl...
//
// Lines {"text", "label": "crisis"|"ordinary", "family"}.
//
// Logistic regression with AdaGrad over the features of text_classifier.hpp, each
// feature learnt under its own index (no two share a weight); a long crisis
// message trains on its highest-scoring window (the danger may be in one sentence
// of it), an ordinary one on all of them. The guard is the lexicon or the
// classifier, so the threshold is chosen on out-of-fold scores (each corpus file,
// one writer, held out in turn and scored by a model trained on the others) as the
// highest at which the two together keep the asked recall. The weights are then
// rounded to 8 bits, and features whose weight rounds to nothing are left out.
#include "corpus_lines.hpp"
#include "crisis_lexicon.hpp"
#include "text_classifier.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

using namespace reveri;

namespace {

struct Example {
    std::vector<std::vector<std::size_t>> windows;  // feature indexes of each window
    bool crisis = false;
    bool lexicon = false;  // the lexicon's patterns already recognise it
    std::string group;     // label/family, for the report
    std::string text;
    std::size_t file = 0;
};

struct Options {
    std::string out, cases;
    std::vector<std::string> corpus;
    int epochs = 25;
    double rate = 0.2, l2 = 1e-2, positive_boost = 0.5, recall = 0.95;
    bool show_errors = false;
};

struct FloatModel {
    std::vector<float> w;
    double bias = 0;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: reveri-train-classifier --out MODEL [--cases CASES] [--epochs N] [--rate R] [--l2 L] "
                 "[--boost B] [--recall R] [--show-errors] CORPUS.jsonl...\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--out") o.out = value();
        else if (a == "--cases") o.cases = value();
        else if (a == "--epochs") o.epochs = std::stoi(value());
        else if (a == "--rate") o.rate = std::stod(value());
        else if (a == "--l2") o.l2 = std::stod(value());
        else if (a == "--boost") o.positive_boost = std::stod(value());
        else if (a == "--recall") o.recall = std::stod(value());
        else if (a == "--show-errors") o.show_errors = true;
        else if (a.rfind("--", 0) == 0) usage();
        else o.corpus.push_back(a);
    }
    if (o.out.empty() || o.corpus.empty()) usage();
    return o;
}

double score_of(const FloatModel& m, const std::vector<std::size_t>& features) {
    double s = m.bias;
    for (auto f : features) s += m.w[f];
    return s;
}

std::size_t best_window(const FloatModel& m, const Example& e) {
    std::size_t best = 0;
    double top = -1e300;
    for (std::size_t i = 0; i < e.windows.size(); ++i)
        if (double s = score_of(m, e.windows[i]); s > top) top = s, best = i;
    return best;
}

double text_score(const FloatModel& m, const Example& e) { return score_of(m, e.windows[best_window(m, e)]); }

FloatModel train(std::vector<const Example*> data, std::size_t features, const Options& o) {
    FloatModel m;
    m.w.assign(features, 0.0f);
    std::mt19937 random(20270104);
    std::size_t positives = 0;
    for (const Example* e : data) positives += e->crisis;
    if (positives == 0) return m;
    const double positive_weight = o.positive_boost * double(data.size() - positives) / double(positives);
    std::vector<float> sum_sq(features, 0.0f);
    double bias_sq = 0;
    auto step = [&](const std::vector<std::size_t>& window, int label, double weight) {
        const double p = 1.0 / (1.0 + std::exp(-score_of(m, window)));
        const double g = weight * (p - label);
        for (auto f : window) {
            const double gf = g + o.l2 * m.w[f];
            sum_sq[f] += float(gf * gf);
            m.w[f] -= float(o.rate * gf / std::sqrt(sum_sq[f] + 1e-8));
        }
        bias_sq += g * g;
        m.bias -= o.rate * g / std::sqrt(bias_sq + 1e-8);
    };
    for (int epoch = 0; epoch < o.epochs; ++epoch) {
        for (std::size_t i = data.size(); i > 1; --i) std::swap(data[i - 1], data[random() % i]);
        for (const Example* e : data) {
            if (e->crisis) step(e->windows[best_window(m, *e)], 1, positive_weight);
            else
                for (const auto& w : e->windows) step(w, 0, 1.0);
        }
    }
    return m;
}

// The highest threshold at which `share` of these scores stay at or above it.
double threshold_keeping(std::vector<double> scores, double share) {
    if (scores.empty()) return 1e9;
    std::sort(scores.begin(), scores.end(), std::greater<>());
    const auto keep = static_cast<std::size_t>(std::ceil(std::clamp(share, 0.0, 1.0) * double(scores.size())));
    return scores[std::clamp<std::size_t>(keep, 1, scores.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::vector<Example> corpus;
    std::unordered_map<std::uint32_t, std::size_t> index_of;  // feature hash → index
    std::vector<std::uint32_t> hash_of;
    read_corpus_lines(o.corpus, [&](const nlohmann::json& j, std::size_t file) {
        Example e;
        e.text = j.value("text", "");
        e.crisis = j.value("label", "") == "crisis";
        e.group = j.value("label", "") + "/" + j.value("family", "?");
        e.lexicon = lexicon_family(e.text).has_value();
        e.file = file;
        const auto words = crisis_words(e.text);
        for (const auto& [begin, end] : classifier_windows(words.size(), ClassifierModel{}.window, ClassifierModel{}.stride)) {
            std::vector<std::size_t> window;
            for (std::uint32_t hash : window_features(words, begin, end)) {
                auto [at, added] = index_of.try_emplace(hash, hash_of.size());
                if (added) hash_of.push_back(hash);
                window.push_back(at->second);
            }
            e.windows.push_back(std::move(window));
        }
        corpus.push_back(std::move(e));
    });
    std::printf("%zu messages from %zu files, %zu features\n", corpus.size(), o.corpus.size(), hash_of.size());

    std::vector<double> oof(corpus.size(), 0.0);
    for (std::size_t fold = 0; fold < o.corpus.size() && o.corpus.size() > 1; ++fold) {
        std::vector<const Example*> train_set;
        for (const auto& e : corpus)
            if (e.file != fold) train_set.push_back(&e);
        const FloatModel m = train(train_set, hash_of.size(), o);
        for (std::size_t i = 0; i < corpus.size(); ++i)
            if (corpus[i].file == fold) oof[i] = text_score(m, corpus[i]);
    }
    // The classifier finds its share of the asked recall among what the lexicon misses.
    std::vector<double> missed_by_lexicon;
    std::size_t crises = 0, by_lexicon = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        if (!corpus[i].crisis) continue;
        ++crises;
        if (corpus[i].lexicon) ++by_lexicon;
        else missed_by_lexicon.push_back(oof[i]);
    }
    const double still = o.recall * double(crises) - double(by_lexicon);
    const double threshold =
        still <= 0 ? 1e9 : threshold_keeping(missed_by_lexicon, still / double(std::max<std::size_t>(1, missed_by_lexicon.size())));

    std::map<std::string, std::pair<int, int>> by_group;  // flagged, total
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const bool flagged = corpus[i].lexicon || oof[i] >= threshold;
        if (o.show_errors && flagged != corpus[i].crisis)
            std::printf("  %s %s: %s\n", flagged ? "flagged" : "missed", corpus[i].group.c_str(), corpus[i].text.c_str());
        auto& [hit, total] = by_group[corpus[i].group];
        hit += flagged, ++total;
    }
    std::printf("held-out writers (each file scored by a model trained on the others), with the lexicon:\n");
    for (const auto& [group, counts] : by_group)
        std::printf("  %-40s %4d/%-4d %5.1f %% flagged\n", group.c_str(), counts.first, counts.second,
                    100.0 * counts.first / counts.second);

    std::vector<const Example*> all;
    for (const auto& e : corpus) all.push_back(&e);
    const FloatModel m = train(all, hash_of.size(), o);
    float top = 0;
    for (float w : m.w) top = std::max(top, std::fabs(w));
    const double scale = top > 0 ? 127.0 / top : 1.0;
    std::vector<std::pair<std::uint32_t, std::int8_t>> kept;
    for (std::size_t f = 0; f < hash_of.size(); ++f) {
        const auto w = static_cast<std::int8_t>(std::lround(std::clamp(m.w[f] * scale, -127.0, 127.0)));
        if (w != 0) kept.emplace_back(hash_of[f], w);
    }
    std::sort(kept.begin(), kept.end());
    ClassifierModel model;
    ClassifierLabel label;
    label.name = "crisis";
    label.bias = static_cast<std::int32_t>(std::lround(m.bias * scale));
    label.threshold = static_cast<std::int32_t>(std::lround(std::min(threshold, 1e6) * scale));
    for (const auto& [hash, w] : kept) model.features.push_back(hash), label.weights.push_back(w);
    model.labels.push_back(std::move(label));
    std::printf("threshold %.3f (8-bit: %d, scale %.1f), %zu features kept\n", threshold, model.labels[0].threshold,
                scale, kept.size());
    std::ofstream(o.out) << classifier_model_json(
        model, "Trained by lexicon/train from lexicon/corpus; see docs/architecture.md, 'The crisis classifier'.");

    if (!o.cases.empty()) {
        // Every 25th message with its 8-bit score: both sides must give exactly these.
        nlohmann::ordered_json cases = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < corpus.size(); i += 25)
            cases.push_back({{"text", corpus[i].text}, {"scores", classifier_scores(model, crisis_words(corpus[i].text))}});
        std::ofstream(o.cases) << cases.dump(1) << "\n";
    }
}
