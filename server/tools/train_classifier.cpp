// Trains the crisis classifier from lexicon/corpus and writes the model both the
// page and the server read (see docs/architecture.md, "The crisis classifier").
//
//   reveri-train-classifier --out MODEL [--cases CASES] [options] CORPUS.jsonl...
//
// Lines {"text", "label": "crisis"|"ordinary", "family"}: one label, crisis.
//
// Logistic regression with AdaGrad over the hashed features of text_classifier.hpp;
// a long positive text trains on its highest-scoring window (the danger may be in
// one sentence of it), a negative one on all of them. Each label's threshold is
// chosen on out-of-fold scores, each corpus file (one writer) held out in turn, as
// the highest that keeps the asked recall; the weights are then rounded to 8 bits.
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
#include <vector>

using namespace reveri;

namespace {

struct Example {
    std::vector<std::vector<std::uint32_t>> windows;
    std::vector<int> labels;  // per label: 1 positive, 0 negative, -1 not used
    std::string group;        // family or category, for the report
    std::string text;
    std::size_t file = 0;
};

struct Options {
    std::string out, cases;
    std::vector<std::string> corpus;
    std::uint32_t buckets = 1u << 18;
    std::size_t char_min = 0, char_max = 0, prefix = 0;
    bool skips = false;
    int epochs = 25;
    bool show_errors = false;
    double rate = 0.2, l2 = 1e-6, positive_boost = 1.5, recall = 0.97;
};

struct FloatModel {
    std::vector<std::vector<float>> w;
    std::vector<double> bias;
};

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: reveri-train-classifier --out MODEL [--cases CASES] [--buckets N] "
                 "[--show-errors] [--chars MIN-MAX] [--prefix N] [--skips] [--epochs N] [--rate R] [--l2 L] [--boost B] [--recall R] CORPUS.jsonl...\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2) usage();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--out") o.out = value();
        else if (a == "--cases") o.cases = value();
        else if (a == "--buckets") o.buckets = static_cast<std::uint32_t>(std::stoul(value()));
        else if (a == "--chars") {
            const std::string range = value();
            o.char_min = std::stoul(range.substr(0, range.find('-')));
            o.char_max = std::stoul(range.substr(range.find('-') + 1));
        } else if (a == "--prefix") o.prefix = std::stoul(value());
        else if (a == "--skips") o.skips = true;
        else if (a == "--show-errors") o.show_errors = true;
        else if (a == "--epochs") o.epochs = std::stoi(value());
        else if (a == "--rate") o.rate = std::stod(value());
        else if (a == "--l2") o.l2 = std::stod(value());
        else if (a == "--boost") o.positive_boost = std::stod(value());
        else if (a == "--recall") o.recall = std::stod(value());
        else if (a.rfind("--", 0) == 0) usage();
        else o.corpus.push_back(a);
    }
    if (o.out.empty() || o.corpus.empty()) usage();
    return o;
}

double score_of(const FloatModel& m, std::size_t k, const std::vector<std::uint32_t>& features) {
    double s = m.bias[k];
    for (auto f : features) s += m.w[k][f];
    return s;
}

std::size_t best_window(const FloatModel& m, std::size_t k, const Example& e) {
    std::size_t best = 0;
    double top = -1e300;
    for (std::size_t i = 0; i < e.windows.size(); ++i)
        if (double s = score_of(m, k, e.windows[i]); s > top) top = s, best = i;
    return best;
}

double text_score(const FloatModel& m, std::size_t k, const Example& e) {
    return score_of(m, k, e.windows[best_window(m, k, e)]);
}

FloatModel train(const std::vector<const Example*>& data, std::size_t labels, const Options& o) {
    FloatModel m;
    m.w.assign(labels, std::vector<float>(o.buckets, 0.0f));
    m.bias.assign(labels, 0.0);
    std::mt19937 random(20270104);
    for (std::size_t k = 0; k < labels; ++k) {
        std::vector<const Example*> used;
        std::size_t positives = 0;
        for (const Example* e : data)
            if (e->labels[k] >= 0) used.push_back(e), positives += e->labels[k] == 1;
        if (positives == 0) continue;
        const double positive_weight = o.positive_boost * double(used.size() - positives) / double(positives);
        std::vector<float> sum_sq(o.buckets, 0.0f);
        double bias_sq = 0;
        auto step = [&](const std::vector<std::uint32_t>& features, int label, double weight) {
            const double p = 1.0 / (1.0 + std::exp(-score_of(m, k, features)));
            const double g = weight * (p - label);
            for (auto f : features) {
                const double gf = g + o.l2 * m.w[k][f];
                sum_sq[f] += float(gf * gf);
                m.w[k][f] -= float(o.rate * gf / std::sqrt(sum_sq[f] + 1e-8));
            }
            bias_sq += g * g;
            m.bias[k] -= o.rate * g / std::sqrt(bias_sq + 1e-8);
        };
        for (int epoch = 0; epoch < o.epochs; ++epoch) {
            for (std::size_t i = used.size(); i > 1; --i) std::swap(used[i - 1], used[random() % i]);
            for (const Example* e : used) {
                if (e->labels[k] == 1) step(e->windows[best_window(m, k, *e)], 1, positive_weight);
                else
                    for (const auto& w : e->windows) step(w, 0, 1.0);
            }
        }
    }
    return m;
}

// The highest threshold at which the positives keep the asked recall.
double threshold_for(std::vector<double> positive_scores, double recall) {
    std::sort(positive_scores.begin(), positive_scores.end(), std::greater<>());
    if (positive_scores.empty()) return 0;
    const auto keep = std::min(positive_scores.size() - 1,
                               static_cast<std::size_t>(std::ceil(recall * double(positive_scores.size()))) - 1);
    return positive_scores[keep];
}

std::vector<Example> read_corpus(const Options& o, std::vector<std::string>& label_names) {
    std::vector<nlohmann::json> lines;
    std::vector<std::size_t> files;
    for (std::size_t f = 0; f < o.corpus.size(); ++f) {
        std::ifstream in(o.corpus[f]);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", o.corpus[f].c_str());
            std::exit(1);
        }
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            ++number;
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_object()) {
                std::fprintf(stderr, "%s:%d: not a JSON object\n", o.corpus[f].c_str(), number);
                std::exit(1);
            }
            lines.push_back(std::move(j));
            files.push_back(f);
        }
    }
    label_names = {"crisis"};
    ClassifierModel shape;
    shape.buckets = o.buckets;
    shape.char_min = o.char_min;
    shape.char_max = o.char_max;
    shape.prefix = o.prefix;
    shape.skips = o.skips;
    std::vector<Example> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& j = lines[i];
        Example e;
        e.file = files[i];
        e.text = j.value("text", "");
        e.labels = {j.value("label", "") == "crisis" ? 1 : 0};
        e.group = j.value("label", "") + "/" + j.value("family", "?");
        const auto words = crisis_words(e.text);
        for (const auto& [begin, end] : classifier_windows(words.size(), shape.window, shape.stride))
            e.windows.push_back(window_features(words, begin, end, shape));
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::vector<std::string> label_names;
    const std::vector<Example> corpus = read_corpus(o, label_names);
    const std::size_t labels = label_names.size();
    std::printf("%zu texts from %zu files, labels:", corpus.size(), o.corpus.size());
    for (const auto& n : label_names) std::printf(" %s", n.c_str());
    std::printf("\n");

    // Out-of-fold scores: each file (one writer) scored by a model trained on the others.
    std::vector<std::vector<double>> oof(corpus.size(), std::vector<double>(labels, 0.0));
    if (o.corpus.size() > 1) {
        for (std::size_t fold = 0; fold < o.corpus.size(); ++fold) {
            std::vector<const Example*> train_set;
            for (const auto& e : corpus)
                if (e.file != fold) train_set.push_back(&e);
            const FloatModel m = train(train_set, labels, o);
            for (std::size_t i = 0; i < corpus.size(); ++i)
                if (corpus[i].file == fold)
                    for (std::size_t k = 0; k < labels; ++k) oof[i][k] = text_score(m, k, corpus[i]);
        }
    }
    std::vector<double> thresholds(labels);
    for (std::size_t k = 0; k < labels; ++k) {
        std::vector<double> positives;
        for (std::size_t i = 0; i < corpus.size(); ++i)
            if (corpus[i].labels[k] == 1) positives.push_back(oof[i][k]);
        thresholds[k] = threshold_for(positives, o.recall);
    }
    // The report: held-out recall per group and false alarms, with these thresholds.
    std::map<std::string, std::pair<int, int>> by_group;  // flagged, total
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const bool flagged = oof[i][0] >= thresholds[0];
        if (o.show_errors && flagged != (corpus[i].labels[0] == 1))
            std::printf("  %s %s: %s\n", flagged ? "flagged" : "missed", corpus[i].group.c_str(), corpus[i].text.c_str());
        auto& [hit, total] = by_group[corpus[i].group];
        hit += flagged;
        ++total;
    }
    std::printf("held-out writers (each file scored by a model trained on the others):\n");
    for (const auto& [group, counts] : by_group)
        std::printf("  %-40s %4d/%-4d %5.1f %% flagged\n", group.c_str(), counts.first, counts.second,
                    100.0 * counts.first / counts.second);

    std::vector<const Example*> all;
    for (const auto& e : corpus) all.push_back(&e);
    const FloatModel m = train(all, labels, o);
    ClassifierModel model;
    model.buckets = o.buckets;
    model.char_min = o.char_min;
    model.char_max = o.char_max;
    model.prefix = o.prefix;
    model.skips = o.skips;
    for (std::size_t k = 0; k < labels; ++k) {
        float top = 0;
        for (float w : m.w[k]) top = std::max(top, std::fabs(w));
        const double scale = top > 0 ? 127.0 / top : 1.0;
        ClassifierLabel label;
        label.name = label_names[k];
        label.bias = static_cast<std::int32_t>(std::lround(m.bias[k] * scale));
        label.threshold = static_cast<std::int32_t>(std::lround(thresholds[k] * scale));
        label.weights.resize(o.buckets);
        for (std::uint32_t f = 0; f < o.buckets; ++f)
            label.weights[f] = static_cast<std::int8_t>(std::lround(std::clamp(m.w[k][f] * scale, -127.0, 127.0)));
        std::printf("label %s: threshold %.3f (8-bit: %d, scale %.1f)\n", label.name.c_str(), thresholds[k],
                    label.threshold, scale);
        model.labels.push_back(std::move(label));
    }
    std::ofstream(o.out) << classifier_model_json(
        model, "Trained by lexicon/train from lexicon/corpus; see docs/architecture.md, 'The crisis classifier'.");

    if (!o.cases.empty()) {
        // Every 25th text with its 8-bit scores: both sides must give exactly these.
        nlohmann::ordered_json cases = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < corpus.size(); i += 25) {
            const auto scores = classifier_scores(model, crisis_words(corpus[i].text));
            cases.push_back({{"text", corpus[i].text}, {"scores", scores}});
        }
        std::ofstream(o.cases) << cases.dump(1) << "\n";
    }
}
