#include "text_classifier.hpp"

#include "base64.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace reveri {

namespace {

std::vector<std::int8_t> decode_weights(const std::string& base64, std::uint32_t buckets) {
    const auto raw = base64_decode(base64);
    if (!raw) throw std::runtime_error("classifier model: weights are not base64");
    if (raw->size() != buckets) throw std::runtime_error("classifier model: weights do not fill the buckets");
    return std::vector<std::int8_t>(raw->begin(), raw->end());
}

std::string encode_weights(const std::vector<std::int8_t>& weights) {
    return base64_encode(std::string_view(reinterpret_cast<const char*>(weights.data()), weights.size()));
}

void add_feature(std::vector<std::uint32_t>& out, std::string_view feature, std::uint32_t buckets) {
    out.push_back(feature_hash(feature) % buckets);
}

}  // namespace

std::uint32_t feature_hash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

ClassifierModel parse_classifier_model(std::string_view json) {
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("classifier model: not a JSON object");
    try {
        ClassifierModel m;
        m.buckets = j.at("buckets").get<std::uint32_t>();
        m.char_min = j.at("charMin").get<std::size_t>();
        m.char_max = j.at("charMax").get<std::size_t>();
        m.prefix = j.at("prefix").get<std::size_t>();
        m.skips = j.at("skips").get<bool>();
        m.window = j.at("window").get<std::size_t>();
        m.stride = j.at("stride").get<std::size_t>();
        if (m.buckets == 0 || m.window == 0 || m.stride == 0 || m.stride > m.window ||
            (m.char_max != 0 && (m.char_min == 0 || m.char_min > m.char_max)))
            throw std::runtime_error("classifier model: bad sizes");
        for (const auto& l : j.at("labels")) {
            ClassifierLabel label;
            label.name = l.at("name").get<std::string>();
            label.bias = l.at("bias").get<std::int32_t>();
            label.threshold = l.at("threshold").get<std::int32_t>();
            label.weights = decode_weights(l.at("weights").get<std::string>(), m.buckets);
            m.labels.push_back(std::move(label));
        }
        return m;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("classifier model: ") + e.what());
    }
}

std::string classifier_model_json(const ClassifierModel& model, std::string_view about) {
    nlohmann::ordered_json j;
    j["about"] = about;
    j["buckets"] = model.buckets;
    j["charMin"] = model.char_min;
    j["charMax"] = model.char_max;
    j["prefix"] = model.prefix;
    j["skips"] = model.skips;
    j["window"] = model.window;
    j["stride"] = model.stride;
    j["labels"] = nlohmann::ordered_json::array();
    for (const auto& l : model.labels)
        j["labels"].push_back(
            {{"name", l.name}, {"bias", l.bias}, {"threshold", l.threshold}, {"weights", encode_weights(l.weights)}});
    return j.dump(1) + "\n";
}

std::vector<std::pair<std::size_t, std::size_t>> classifier_windows(std::size_t count, std::size_t window,
                                                                     std::size_t stride) {
    if (count <= window) return {{0, count}};
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t begin = 0; begin + window < count; begin += stride) out.emplace_back(begin, begin + window);
    out.emplace_back(count - window, count);
    return out;
}

std::vector<std::uint32_t> window_features(const std::vector<std::string>& words, std::size_t begin, std::size_t end,
                                           const ClassifierModel& model) {
    std::vector<std::uint32_t> out;
    std::string feature;
    for (std::size_t i = begin; i < end; ++i) {
        const std::string& word = words[i];
        add_feature(out, "w:" + word, model.buckets);
        if (i + 1 < end) add_feature(out, "b:" + word + " " + words[i + 1], model.buckets);
        if (model.skips && i + 2 < end) add_feature(out, "s:" + word + " " + words[i + 2], model.buckets);
        if (model.prefix != 0 && word.size() > model.prefix) add_feature(out, "p:" + word.substr(0, model.prefix), model.buckets);
        if (model.char_max == 0) continue;
        const std::string bounded = "<" + word + ">";
        for (std::size_t n = model.char_min; n <= model.char_max && n <= bounded.size(); ++n)
            for (std::size_t at = 0; at + n <= bounded.size(); ++at) {
                feature = "c:";
                feature.append(bounded, at, n);
                add_feature(out, feature, model.buckets);
            }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::int32_t> classifier_scores(const ClassifierModel& model, const std::vector<std::string>& words) {
    std::vector<std::int32_t> best(model.labels.size(), std::numeric_limits<std::int32_t>::min());
    for (const auto& [begin, end] : classifier_windows(words.size(), model.window, model.stride)) {
        const auto features = window_features(words, begin, end, model);
        for (std::size_t k = 0; k < model.labels.size(); ++k) {
            const ClassifierLabel& label = model.labels[k];
            std::int32_t score = label.bias;
            for (std::uint32_t f : features) score += label.weights[f];
            best[k] = std::max(best[k], score);
        }
    }
    return best;
}

}  // namespace reveri
