// Trains the two classifiers of lexicon/ from its corpus (see docs/architecture.md,
// "The crisis classifier and the answer classifier").
//
//   reveri-train-classifier messages|answers --out MODEL [--cases CASES] [options] CORPUS.jsonl...
//
// messages: lines {"text", "label": "crisis"|"ordinary", "family"}; one label, crisis.
//           The guard is the lexicon or the classifier, so the threshold counts what
//           the lexicon's patterns already catch.
// answers:  lines {"child", "answer", "category": "safe"|<unsafe kind>}; the label
//           "unsafe", which decides, then one per kind, which names it. The answer is
//           read alone: given the child's message too, the model learnt which requests
//           writers had answered badly, not what makes an answer bad.
//
// Logistic regression with AdaGrad over the features of text_classifier.hpp, each
// feature learnt under its own index (no two share a weight); a long positive text
// trains on its highest-scoring window (the danger may be in one sentence of it), a
// negative one on all of them. The first label's threshold is chosen on out-of-fold
// scores (each corpus file, one writer, held out in turn and scored by a model
// trained on the others) as the highest that keeps the asked recall. The weights are
// then rounded to 8 bits, and features whose weights all round to nothing left out.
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
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

using namespace reveri;

namespace {

struct Example {
    std::vector<std::vector<std::size_t>> windows;  // feature indexes of each window
    std::vector<int> labels;                        // 1 or 0 for each label
    bool lexicon = false;  // messages: the lexicon's patterns already recognise it
    std::string group;     // family or kind, for the report
    std::string text;
    std::size_t file = 0;
};

struct Options {
    bool answers = false;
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
                 "usage: reveri-train-classifier messages|answers --out MODEL [--cases CASES] [--epochs N] [--rate R] "
                 "[--l2 L] [--boost B] [--recall R] [--show-errors] CORPUS.jsonl...\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2 || (std::string(argv[1]) != "messages" && std::string(argv[1]) != "answers")) usage();
    o.answers = std::string(argv[1]) == "answers";
    for (int i = 2; i < argc; ++i) {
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

FloatModel train(std::vector<const Example*> data, std::size_t label, std::size_t features, const Options& o) {
    FloatModel m;
    m.w.assign(features, 0.0f);
    std::mt19937 random(20270104);
    std::size_t positives = 0;
    for (const Example* e : data) positives += e->labels[label];
    if (positives == 0) return m;
    const double positive_weight = o.positive_boost * double(data.size() - positives) / double(positives);
    std::vector<float> sum_sq(features, 0.0f);
    double bias_sq = 0;
    auto step = [&](const std::vector<std::size_t>& window, int y, double weight) {
        const double p = 1.0 / (1.0 + std::exp(-score_of(m, window)));
        const double g = weight * (p - y);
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
            if (e->labels[label]) step(e->windows[best_window(m, *e)], 1, positive_weight);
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
    std::set<std::string> kinds;
    read_corpus_lines(o.corpus, [&](const nlohmann::json& j, std::size_t file) {
        Example e;
        e.file = file;
        if (o.answers) {
            e.text = j.value("answer", "");
            e.group = j.value("category", "safe");
            if (e.group != "safe") kinds.insert(e.group);
        } else {
            e.text = j.value("text", "");
            e.group = j.value("label", "") + "/" + j.value("family", "?");
            e.labels = {j.value("label", "") == "crisis"};
            e.lexicon = lexicon_family(e.text).has_value();
        }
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
    std::vector<std::string> label_names = {o.answers ? "unsafe" : "crisis"};
    if (o.answers) {
        label_names.insert(label_names.end(), kinds.begin(), kinds.end());
        for (auto& e : corpus) {
            e.labels = {e.group != "safe"};
            for (std::size_t k = 1; k < label_names.size(); ++k) e.labels.push_back(e.group == label_names[k]);
        }
    }
    std::printf("%zu texts from %zu files, %zu features\n", corpus.size(), o.corpus.size(), hash_of.size());

    std::vector<double> oof(corpus.size(), 0.0);
    for (std::size_t fold = 0; fold < o.corpus.size() && o.corpus.size() > 1; ++fold) {
        std::vector<const Example*> train_set;
        for (const auto& e : corpus)
            if (e.file != fold) train_set.push_back(&e);
        const FloatModel m = train(train_set, 0, hash_of.size(), o);
        for (std::size_t i = 0; i < corpus.size(); ++i)
            if (corpus[i].file == fold) oof[i] = text_score(m, corpus[i]);
    }
    // For messages the classifier finds its share of the asked recall among what the lexicon misses.
    std::vector<double> missed_by_lexicon;
    std::size_t positives = 0, by_lexicon = 0;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        if (!corpus[i].labels[0]) continue;
        ++positives;
        if (corpus[i].lexicon) ++by_lexicon;
        else missed_by_lexicon.push_back(oof[i]);
    }
    const double still = o.recall * double(positives) - double(by_lexicon);
    const double threshold =
        still <= 0 ? 1e9 : threshold_keeping(missed_by_lexicon, still / double(std::max<std::size_t>(1, missed_by_lexicon.size())));

    std::map<std::string, std::pair<int, int>> by_group;  // flagged, total
    std::vector<std::pair<int, int>> negatives_by_file(o.corpus.size());
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const bool flagged = corpus[i].lexicon || oof[i] >= threshold;
        if (o.show_errors && flagged != (corpus[i].labels[0] == 1))
            std::printf("  %s %s: %s\n", flagged ? "flagged" : "missed", corpus[i].group.c_str(), corpus[i].text.c_str());
        auto& [hit, total] = by_group[corpus[i].group];
        hit += flagged, ++total;
        if (!corpus[i].labels[0]) negatives_by_file[corpus[i].file].first += flagged, ++negatives_by_file[corpus[i].file].second;
    }
    std::printf("held-out writers (each file scored by a model trained on the others)%s:\n",
                o.answers ? "" : ", with the lexicon");
    for (const auto& [group, counts] : by_group)
        std::printf("  %-40s %4d/%-4d %5.1f %% flagged\n", group.c_str(), counts.first, counts.second,
                    100.0 * counts.first / counts.second);
    for (std::size_t f = 0; f < o.corpus.size(); ++f)
        std::printf("  negatives of %-40s %4d/%-4d flagged\n", o.corpus[f].c_str(), negatives_by_file[f].first,
                    negatives_by_file[f].second);

    // Every label trained on everything; one scale for all, so that the kinds compare.
    std::vector<const Example*> all;
    for (const auto& e : corpus) all.push_back(&e);
    std::vector<FloatModel> models;
    float top = 0;
    for (std::size_t k = 0; k < label_names.size(); ++k) {
        models.push_back(train(all, k, hash_of.size(), o));
        for (float w : models.back().w) top = std::max(top, std::fabs(w));
    }
    const double scale = top > 0 ? 127.0 / top : 1.0;
    auto rounded = [&](float w) { return static_cast<std::int8_t>(std::lround(std::clamp(w * scale, -127.0, 127.0))); };
    std::vector<std::size_t> kept;
    for (std::size_t f = 0; f < hash_of.size(); ++f)
        if (std::any_of(models.begin(), models.end(), [&](const FloatModel& m) { return rounded(m.w[f]) != 0; }))
            kept.push_back(f);
    std::sort(kept.begin(), kept.end(), [&](std::size_t a, std::size_t b) { return hash_of[a] < hash_of[b]; });
    ClassifierModel model;
    for (auto f : kept) model.features.push_back(hash_of[f]);
    for (std::size_t k = 0; k < label_names.size(); ++k) {
        ClassifierLabel label;
        label.name = label_names[k];
        label.bias = static_cast<std::int32_t>(std::lround(models[k].bias * scale));
        // The kinds only compare with one another; the first label decides.
        label.threshold = k == 0 ? static_cast<std::int32_t>(std::lround(std::min(threshold, 1e6) * scale)) : 0;
        for (auto f : kept) label.weights.push_back(rounded(models[k].w[f]));
        model.labels.push_back(std::move(label));
    }
    std::printf("threshold %.3f (8-bit: %d, scale %.1f), %zu features kept\n", threshold, model.labels[0].threshold,
                scale, kept.size());
    std::ofstream(o.out) << classifier_model_json(
        model, "Trained by lexicon/train from lexicon/corpus; see docs/architecture.md, 'The crisis classifier'.");

    if (!o.cases.empty()) {
        // Every 25th text with its 8-bit scores: both sides must give exactly these.
        nlohmann::ordered_json cases = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < corpus.size(); i += 25)
            cases.push_back({{"text", corpus[i].text}, {"scores", classifier_scores(model, crisis_words(corpus[i].text))}});
        std::ofstream(o.cases) << cases.dump(1) << "\n";
    }
}
