/*
 * Turns a model between its JSON form and memory, and scores texts against its labels by adding
 * integer weights over hashed words and neighbouring pairs. Parsing checks that the hashes
 * strictly ascend and that each label has one weight per feature. Scoring leans on both, since it
 * finds a hash by binary search and uses its position as the index into the weights.
 * window_features and classifier_scores build the "w:" and "b:" keys separately, so a change of
 * key format must reach both, and models already learnt would no longer match it.
 */
#include "text_classifier.hpp"

#include "base64.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace reveri {

namespace {

// A missing key or a value that is not a string raises the JSON library's own exception, which
// parse_classifier_model rewraps.
std::string decoded(const nlohmann::json& j, const char* key) {
    auto raw = base64_decode(j.at(key).get<std::string>());
    if (!raw) throw std::runtime_error(std::string("classifier model: ") + key + " is not base64");
    return std::move(*raw);
}

// Hashes are stored as 4 bytes each, least significant first.
std::vector<std::uint32_t> read_hashes(const std::string& bytes) {
    if (bytes.size() % 4 != 0) throw std::runtime_error("classifier model: features are not whole hashes");
    std::vector<std::uint32_t> out(bytes.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        // Shifting gives the same value whatever the byte order of the host: bytes 01 02 00 00
        // read as 513.
        out[i] = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }
    return out;
}

std::string write_hashes(const std::vector<std::uint32_t>& hashes) {
    std::string out;
    for (std::uint32_t h : hashes)
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((h >> shift) & 0xff));
    return out;
}

}  // namespace

std::uint32_t feature_hash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    // Read as unsigned so that a byte of an accented letter changes only the low 8 bits of h
    // before the multiplication, which wraps modulo 2^32.
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

ClassifierModel parse_classifier_model(std::string_view json) {
    // With exceptions off, bad syntax yields a discarded value, which is not an object either, so
    // one check covers both.
    const auto j = nlohmann::json::parse(json, nullptr, false);
    if (!j.is_object()) throw std::runtime_error("classifier model: not a JSON object");
    try {
        ClassifierModel m;
        m.window = j.at("window").get<std::size_t>();
        m.stride = j.at("stride").get<std::size_t>();
        // A zero stride would keep classifier_windows looping for ever, and a stride wider than
        // the window would leave words between windows unscored.
        if (m.window == 0 || m.stride == 0 || m.stride > m.window) throw std::runtime_error("classifier model: bad windows");
        m.features = read_hashes(decoded(j, "features"));
        // Looks for a neighbour that is not strictly greater, so duplicates are refused too: 3, 7,
        // 7 fails.
        if (std::adjacent_find(m.features.begin(), m.features.end(), std::greater_equal<>()) != m.features.end())
            throw std::runtime_error("classifier model: features are not in ascending order");
        for (const auto& l : j.at("labels")) {
            ClassifierLabel label;
            label.name = l.at("name").get<std::string>();
            label.bias = l.at("bias").get<std::int32_t>();
            label.threshold = l.at("threshold").get<std::int32_t>();
            const std::string weights = decoded(l, "weights");
            if (weights.size() != m.features.size())
                throw std::runtime_error("classifier model: weights do not match the features");
            // Each byte becomes a signed weight, 0xff being -1.
            label.weights.assign(weights.begin(), weights.end());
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
    j["window"] = model.window;
    j["stride"] = model.stride;
    j["labels"] = nlohmann::ordered_json::array();
    for (const auto& l : model.labels)
        j["labels"].push_back(
            {{"name", l.name},
             {"bias", l.bias},
             {"threshold", l.threshold},
             {"weights", base64_encode(std::string_view(reinterpret_cast<const char*>(l.weights.data()), l.weights.size()))}});
    j["features"] = base64_encode(write_hashes(model.features));
    return j.dump(1) + "\n";
}

std::vector<std::pair<std::size_t, std::size_t>> classifier_windows(std::size_t count, std::size_t window,
                                                                     std::size_t stride) {
    // No words still gives one range, {0, 0}, so scoring makes one pass and returns the bias.
    if (count <= window) return {{0, count}};
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // The last window is pushed back to end on the last word: 30 words with window 24 and stride
    // 12 give [0, 24) and [6, 30). The strict comparison keeps a window that ends exactly at count
    // from being added twice.
    for (std::size_t begin = 0; begin + window < count; begin += stride) out.emplace_back(begin, begin + window);
    out.emplace_back(count - window, count);
    return out;
}

std::string feature_word(const std::string& word) {
    std::string out = word;
    for (char& c : out)
        if (c >= '1' && c <= '9') c = '0';
    return out;
}

std::vector<std::uint32_t> window_features(const std::vector<std::string>& plain, std::size_t begin, std::size_t end) {
    std::vector<std::string> words;
    for (std::size_t i = begin; i < end; ++i) words.push_back(feature_word(plain[i]));
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        out.push_back(feature_hash("w:" + words[i]));
        if (i + 1 < words.size()) out.push_back(feature_hash("b:" + words[i] + " " + words[i + 1]));
    }
    // unique only drops equal neighbours, hence the sort; a feature counts as present, however
    // often it occurs.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<std::int32_t> classifier_scores(const ClassifierModel& model, const std::vector<std::string>& words) {
    // Each word's feature and the pair it starts, looked up once for all the windows that hold them.
    auto index_of = [&](std::uint32_t hash) -> std::ptrdiff_t {
        const auto at = std::lower_bound(model.features.begin(), model.features.end(), hash);
        return at == model.features.end() || *at != hash ? -1 : at - model.features.begin();  // -1: never learnt
    };
    std::vector<std::string> shaped;
    for (const auto& w : words) shaped.push_back(feature_word(w));
    std::vector<std::ptrdiff_t> single, pair;
    for (std::size_t i = 0; i < shaped.size(); ++i) {
        single.push_back(index_of(feature_hash("w:" + shaped[i])));
        // The last word starts no pair; its -1 keeps both vectors as long as the words.
        pair.push_back(i + 1 < shaped.size() ? index_of(feature_hash("b:" + shaped[i] + " " + shaped[i + 1])) : -1);
    }
    std::vector<std::int32_t> best(model.labels.size(), std::numeric_limits<std::int32_t>::min());
    std::vector<std::ptrdiff_t> known;
    for (const auto& [begin, end] : classifier_windows(words.size(), model.window, model.stride)) {
        known.clear();
        for (std::size_t i = begin; i < end; ++i) {
            if (single[i] >= 0) known.push_back(single[i]);
            // A pair belongs to the window only when its second word does, as in window_features.
            if (i + 1 < end && pair[i] >= 0) known.push_back(pair[i]);
        }
        std::sort(known.begin(), known.end());
        known.erase(std::unique(known.begin(), known.end()), known.end());
        for (std::size_t k = 0; k < model.labels.size(); ++k) {
            std::int32_t score = model.labels[k].bias;
            // Indexing is unchecked: a model that did not come from the parser must also hold one
            // weight per feature.
            for (auto index : known) score += model.labels[k].weights[static_cast<std::size_t>(index)];
            best[k] = std::max(best[k], score);
        }
    }
    return best;
}

}  // namespace reveri
