#include "assistant.hpp"

#include "assistant_catalogue.hpp"
#include "crisis.hpp"
#include "timer_request.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <set>

namespace reveri {

using nlohmann::json;

// ---- emotion record ---------------------------------------------------------

namespace {

std::string pick(const json& j, const char* key, std::initializer_list<const char*> allowed,
                 const char* fallback) {
    if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return fallback;
    std::string v = j[key].get<std::string>();
    for (const char* a : allowed)
        if (v == a) return v;
    return fallback;
}

}  // namespace

Emotion parse_emotion(const json& j) {
    Emotion e;
    e.emotion = pick(j, "emotion", {"neutral", "joy", "sadness", "anxiety", "anger", "fear", "surprise", "crisis"}, "neutral");
    e.intensity = pick(j, "intensity", {"light", "medium", "strong"}, "medium");
    e.support_level = pick(j, "support_level", {"ordinary", "distress", "danger"}, "ordinary");
    e.dialogue_stage = pick(j, "dialogue_stage", {"none", "invite", "support", "listen", "urgent"}, "none");
    if (j.is_object() && j.contains("cause") && j["cause"].is_string())
        e.cause = utf8_truncate(trim(j["cause"].get<std::string>()), 120);
    return e;
}

json emotion_json(const Emotion& e) {
    return {{"emotion", e.emotion},
            {"intensity", e.intensity},
            {"support_level", e.support_level},
            {"dialogue_stage", e.dialogue_stage},
            {"cause", e.cause.empty() ? json(nullptr) : json(e.cause)}};
}

// ---- text -------------------------------------------------------------------

namespace {

// Decodes one code point; advances i. Invalid bytes come back as U+FFFD.
char32_t next_cp(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    if (len == 1 && c >= 0x80) cp = 0xfffd;
    i += len;
    return cp;
}

// The folded form of a letter, or empty when the code point is not a word character.
std::string fold(char32_t cp) {
    if (cp < 0x80) {
        char c = static_cast<char>(cp);
        if (std::isalnum(static_cast<unsigned char>(c)))
            return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        return {};
    }
    char32_t l = (cp >= 0xc0 && cp <= 0xde && cp != 0xd7) ? cp + 0x20 : cp;
    if (l >= 0xe0 && l <= 0xe5) return "a";
    if (l == 0xe6) return "ae";
    if (l == 0xe7) return "c";
    if (l >= 0xe8 && l <= 0xeb) return "e";
    if (l >= 0xec && l <= 0xef) return "i";
    if (l == 0xf1) return "n";
    if ((l >= 0xf2 && l <= 0xf6) || l == 0xf8) return "o";
    if (l >= 0xf9 && l <= 0xfc) return "u";
    if (l == 0xfd || l == 0xff || l == 0x178) return "y";
    if (l == 0x152 || l == 0x153) return "oe";
    return {};
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> out;
    std::size_t i = 0;
    Token cur{{}, {}, 0, 0};
    bool in_word = false;
    while (i < text.size()) {
        std::size_t start = i;
        std::string f = fold(next_cp(text, i));
        if (!f.empty()) {
            if (!in_word) {
                cur = Token{{}, {}, start, start};
                in_word = true;
            }
            cur.norm += f;
            cur.end = i;
        } else if (in_word) {
            cur.orig = std::string(text.substr(cur.begin, cur.end - cur.begin));
            out.push_back(cur);
            in_word = false;
        }
    }
    if (in_word) {
        cur.orig = std::string(text.substr(cur.begin, cur.end - cur.begin));
        out.push_back(cur);
    }
    return out;
}

std::string normalize_text(std::string_view text) {
    std::string out;
    for (const auto& t : tokenize(text)) {
        if (!out.empty()) out += ' ';
        out += t.norm;
    }
    return out;
}

std::string url_encode(std::string_view text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

bool mentions_crisis(std::string_view text) { return crisis_family(text).has_value(); }

// ---- understanding ----------------------------------------------------------

namespace {

using Tokens = std::vector<Token>;

bool is_one_of(const std::string& w, std::initializer_list<const char*> set) {
    for (const char* s : set)
        if (w == s) return true;
    return false;
}

// Index of the first token whose folded form is in the set, from `from`.
std::optional<std::size_t> find_word(const Tokens& t, std::initializer_list<const char*> set,
                                     std::size_t from = 0) {
    for (std::size_t i = from; i < t.size(); ++i)
        if (is_one_of(t[i].norm, set)) return i;
    return std::nullopt;
}

bool has_phrase(const Tokens& t, std::initializer_list<const char*> words, std::size_t* at = nullptr) {
    std::vector<std::string> w(words.begin(), words.end());
    if (w.empty() || t.size() < w.size()) return false;
    for (std::size_t i = 0; i + w.size() <= t.size(); ++i) {
        bool ok = true;
        for (std::size_t k = 0; k < w.size() && ok; ++k) ok = t[i + k].norm == w[k];
        if (ok) {
            if (at) *at = i;
            return true;
        }
    }
    return false;
}

std::string strip_end_punct(std::string s) {
    s = trim(s);
    for (;;) {
        if (!s.empty() && std::string_view(" .!?;:,").find(s.back()) != std::string_view::npos) {
            s.pop_back();
        } else if (s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE2\x80\xA6") == 0) {
            s.resize(s.size() - 3);
        } else {
            break;
        }
    }
    return trim(s);
}

std::string rest_after(std::string_view raw, const Token& t) {
    return strip_end_punct(std::string(raw.substr(t.end)));
}

std::optional<json> timer_action(std::string_view raw, const Tokens& t, std::optional<std::string>& refusal) {
    auto request = read_timer_request(raw, t);
    if (!request) return std::nullopt;
    if (request->minutes < 1 || request->minutes > 180) {
        refusal = std::string(catalogue::kTimerRefusal[0]);
        return std::nullopt;
    }
    json a = {{"type", "timer"},
              {"label", "Minuteur " + std::to_string(request->minutes) + " min"},
              {"minutes", request->minutes}};
    if (!request->reason.empty()) a["reason"] = request->reason;
    return a;
}

std::optional<json> folder_action(const Tokens& t) {
    if (!find_word(t, {"ouvre", "ouvrir", "ouvrez", "ouvres", "affiche", "afficher", "montre", "montrer"})) return std::nullopt;
    struct Kind {
        std::initializer_list<const char*> words;
        const char* kind;
        const char* label;
    };
    static const std::array<Kind, 6> kinds{{
        {{"telechargement", "telechargements", "downloads"}, "downloads", "Ouvrir Téléchargements"},
        {{"documents", "document"}, "documents", "Ouvrir Documents"},
        {{"bureau"}, "desktop", "Ouvrir le Bureau"},
        {{"images", "photos", "image"}, "pictures", "Ouvrir Images"},
        {{"musique", "musiques"}, "music", "Ouvrir Musique"},
        {{"videos", "video"}, "videos", "Ouvrir Vidéos"},
    }};
    for (const auto& k : kinds) {
        auto i = find_word(t, k.words);
        if (!i || *i == 0) continue;
        if (!is_one_of(t[*i - 1].norm, {"mes", "mon", "ma", "le", "les", "dossier", "des", "du", "la"})) continue;
        return json{{"type", "folder"}, {"label", k.label}, {"folder", k.kind}};
    }
    return std::nullopt;
}

const std::initializer_list<const char*> kStop = {
    "mon", "ma", "mes", "le", "la", "les", "l", "un", "une", "des", "de", "du", "d", "fichier", "fichiers",
    "sur", "dans", "ordinateur", "ordi", "pc", "stp", "svp", "s", "il", "te", "plait", "moi", "me", "pour",
    "internet", "web", "google", "ligne", "en", "vite", "est", "sont", "ou", "peux", "tu", "toi", "aide", "a"};

// Words after `from`, minus filler, as the user typed them.
std::string query_after(const Tokens& t, std::size_t from, std::size_t max_words = 6) {
    std::string q;
    std::size_t n = 0;
    for (std::size_t i = from; i < t.size() && n < max_words; ++i) {
        if (is_one_of(t[i].norm, kStop)) continue;
        if (!q.empty()) q += ' ';
        q += t[i].orig;
        ++n;
    }
    return q;
}

std::optional<json> music_action(const Tokens& t) {
    auto verb = find_word(t, {"mets", "met", "mettre", "joue", "jouer", "lance", "lancer", "ecouter", "ecoute"});
    if (!verb) return std::nullopt;
    auto word = find_word(t, {"musique", "chanson", "chansons", "playlist", "morceau"}, *verb);
    static const std::initializer_list<const char*> genres = {"jazz", "rock", "rap", "pop", "classique", "reggae",
                                                              "electro", "metal", "disco", "funk", "lofi", "blues"};
    auto genre = find_word(t, genres, *verb);
    if (!word && !genre) return std::nullopt;
    std::string q = word ? query_after(t, *word + 1) : t[*genre].orig;
    if (q.empty()) q = "musique";
    std::string label = q == "musique" ? "Écouter de la musique" : "Écouter « " + q + " »";
    return json{{"type", "music"}, {"label", label},
                {"url", "https://www.youtube.com/results?search_query=" + url_encode(q)}};
}

std::optional<json> site_action(std::string_view raw, const Tokens& t) {
    if (!find_word(t, {"ouvre", "ouvrir", "va", "aller", "lance", "affiche", "montre", "emmene"})) return std::nullopt;
    struct Site {
        const char* word;
        const char* name;
        const char* url;
    };
    static const std::array<Site, 11> sites{{
        {"youtube", "YouTube", "https://www.youtube.com"},
        {"wikipedia", "Wikipédia", "https://fr.wikipedia.org"},
        {"google", "Google", "https://www.google.fr"},
        {"gmail", "Gmail", "https://mail.google.com"},
        {"netflix", "Netflix", "https://www.netflix.com"},
        {"deezer", "Deezer", "https://www.deezer.com"},
        {"spotify", "Spotify", "https://open.spotify.com"},
        {"twitch", "Twitch", "https://www.twitch.tv"},
        {"meteo", "Météo-France", "https://meteofrance.com"},
        {"maps", "Google Maps", "https://www.google.fr/maps"},
        {"openstreetmap", "OpenStreetMap", "https://www.openstreetmap.org"},
    }};
    std::string lower(raw);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::regex domain(R"((?:^|[^a-z0-9.@-])((?:[a-z0-9-]+\.)+(?:fr|com|org|net|eu|io|be|ch|ca|tv|info))(?:$|[^a-z0-9]))");
    std::smatch m;
    if (std::regex_search(lower, m, domain)) {
        std::string d = m[1];
        return json{{"type", "site"}, {"label", "Ouvrir " + d}, {"url", "https://" + d}};
    }
    for (const auto& s : sites)
        if (find_word(t, {s.word})) return json{{"type", "site"}, {"label", std::string("Ouvrir ") + s.name}, {"url", s.url}};
    return std::nullopt;
}

json search_json(const std::string& q) {
    return json{{"type", "search"}, {"label", "Rechercher « " + q + " »"}, {"url", "https://duckduckgo.com/?q=" + url_encode(q)}};
}

bool mentions_web(const Tokens& t) {
    return find_word(t, {"internet", "web", "google"}).has_value() || has_phrase(t, {"en", "ligne"});
}

std::optional<json> search_action(const Tokens& t) {
    auto verb = find_word(t, {"cherche", "chercher", "recherche", "rechercher", "googler", "googlise"});
    std::size_t at = 0;
    if (verb && mentions_web(t)) {
        std::string q = query_after(t, *verb + 1);
        if (!q.empty()) return search_json(q);
    }
    // Knowledge questions: the built-in companion offers a search instead of guessing.
    // Questions about itself or about the game going on (« c’est quoi ton nom ? »,
    // « c’est quoi la réponse ? ») are talk, not searches.
    for (auto phrase : {std::initializer_list<const char*>{"c", "est", "quoi"}, {"qu", "est", "ce", "que", "c", "est"},
                        {"qui", "est"}, {"qui", "etait"}, {"que", "veut", "dire"}, {"definition", "de"}}) {
        if (has_phrase(t, phrase, &at) && at <= 2) {
            std::size_t next = at + phrase.size();
            if (next < t.size() && is_one_of(t[next].norm, {"ton", "ta", "tes", "toi", "tu"})) return std::nullopt;
            if (find_word(t, {"reponse", "solution"}, next)) return std::nullopt;
            std::string q = query_after(t, at + phrase.size());
            if (!q.empty()) return search_json(q);
        }
    }
    return std::nullopt;
}

std::optional<json> files_action(const Tokens& t) {
    auto verb = find_word(t, {"retrouve", "retrouver", "trouve", "trouver", "cherche", "chercher", "recherche", "rechercher"});
    std::size_t at = 0;
    if (!verb && has_phrase(t, {"ou", "est"}, &at)) verb = at + 1;
    if (!verb && has_phrase(t, {"ou", "sont"}, &at)) verb = at + 1;
    if (!verb || mentions_web(t)) return std::nullopt;
    if (!find_word(t, {"mon", "ma", "mes", "fichier", "fichiers", "document", "photo", "facture", "pdf"}, *verb + 1))
        return std::nullopt;
    std::string q = query_after(t, *verb + 1, 5);
    if (q.empty()) return std::nullopt;
    return json{{"type", "files"}, {"label", "Chercher « " + q + " »"}, {"query", q}};
}

std::optional<json> mail_action(std::string_view raw, const Tokens& t) {
    auto word = find_word(t, {"mail", "email", "courriel", "mel", "mails", "emails"});
    if (!word || !find_word(t, {"ecris", "ecrire", "envoie", "envoyer", "prepare", "preparer", "redige", "rediger", "ecrit"}))
        return std::nullopt;
    static const std::regex address(R"(([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}))");
    std::string text(raw);
    std::smatch m;
    std::string to, who;
    if (std::regex_search(text, m, address)) to = who = m[1];
    std::string body;
    if (auto pour = find_word(t, {"pour"}, *word)) {
        std::size_t from = *pour;
        if (from + 2 < t.size() && t[from + 1].norm == "lui" && t[from + 2].norm == "dire") from += 2;
        else if (from + 1 < t.size() && t[from + 1].norm == "dire") from += 1;
        body = utf8_truncate(rest_after(raw, t[from]), 500);
        if (body.rfind("que ", 0) == 0) body = body.substr(4);
    }
    if (who.empty()) {
        if (auto a = find_word(t, {"a"}, *word); a && *a + 1 < t.size() && !is_one_of(t[*a + 1].norm, {"pour"}))
            who = t[*a + 1].orig;
    }
    std::string url = "mailto:" + url_encode(to);
    if (!body.empty()) url += "?body=" + url_encode(body);
    std::string label = who.empty() ? "Écrire un mail" : "Écrire à " + who;
    return json{{"type", "mail"}, {"label", label}, {"url", url}};
}

std::optional<std::string> candidate(std::string_view raw, const Tokens& t) {
    std::size_t at = 0;
    bool found = false;
    for (auto p : {std::initializer_list<const char*>{"retiens"}, {"souviens", "toi"}, {"rappelle", "toi"},
                   {"oublie", "pas"}, {"memorise"}, {"note", "bien"}}) {
        if (has_phrase(t, p, &at)) {
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    auto que = find_word(t, {"que", "qu"}, at);
    if (!que || *que > at + 4) return std::nullopt;
    std::string content = rest_after(raw, t[*que]);
    // "qu’il …": drop the elided apostrophe.
    if (content.rfind("\xE2\x80\x99", 0) == 0) content = trim(content.substr(3));
    else if (!content.empty() && content[0] == '\'') content = trim(content.substr(1));
    if (content.empty()) return std::nullopt;
    if (std::islower(static_cast<unsigned char>(content[0])))
        content[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(content[0])));
    return utf8_truncate(content, 500);
}

}  // namespace

Understanding understand(std::string_view raw) {
    Understanding u;
    Tokens t = tokenize(raw);
    u.memory_candidate = candidate(raw, t);
    if (u.memory_candidate) return u;  // a fact to keep is not a request
    std::optional<json> a;
    if (!(a = mail_action(raw, t)) && !(a = timer_action(raw, t, u.refusal)) && !(a = folder_action(t)) &&
        !(a = music_action(t)) && !(a = site_action(raw, t)) && !(a = search_action(t)))
        a = files_action(t);
    if (a) u.actions.push_back(*a);
    return u;
}

// ---- replies ----------------------------------------------------------------

namespace {

// Each action in one of two wordings; the first is what describe_actions says.
std::string describe(const std::vector<json>& actions, int wording) {
    std::string out;
    for (const auto& a : actions) {
        std::string type = a.value("type", "");
        std::string s;
        if (type == "timer") {
            std::string minutes = std::to_string(a.value("minutes", 0));
            std::string reason = a.contains("reason") ? " (" + a["reason"].get<std::string>() + ")" : "";
            s = wording == 0 ? "D’accord ! Clique sur le bouton pour lancer un minuteur de " + minutes + " min" + reason +
                                   ", je te préviendrai."
                             : "C’est prêt : le bouton lance un minuteur de " + minutes + " min" + reason +
                                   ", et je te préviens à la fin.";
        } else if (type == "folder") {
            s = wording == 0 ? "Voilà : le bouton ci-dessous ouvre le dossier." : "Le dossier est à un clic : utilise le bouton.";
        } else if (type == "files") {
            std::string q = a.value("query", "");
            s = wording == 0 ? "Je peux chercher « " + q + " » dans tes dossiers : clique sur le bouton."
                             : "Clique sur le bouton et je cherche « " + q + " » dans tes dossiers.";
        } else if (type == "search") {
            s = wording == 0 ? "Je ne sais pas tout, mais on peut chercher ensemble : clique pour lancer la recherche."
                             : "Le bouton lance la recherche : on va voir ce qu’on trouve !";
        } else if (type == "site") {
            s = wording == 0 ? "Le bouton ci-dessous ouvre le site." : "Un clic sur le bouton, et le site s’ouvre.";
        } else if (type == "mail") {
            s = wording == 0 ? "J’ai préparé un brouillon : clique pour l’ouvrir dans ta messagerie."
                             : "Ton brouillon est prêt : le bouton l’ouvre dans ta messagerie.";
        } else if (type == "music") {
            s = wording == 0 ? "Bonne idée, un peu de musique ! Clique pour l’écouter 🎵"
                             : "C’est parti pour la musique ! Le bouton la lance 🎵";
        }
        if (s.empty()) continue;
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

}  // namespace

std::string describe_actions(const std::vector<json>& actions) { return describe(actions, 0); }

namespace {

namespace cat = catalogue;
using cat::Text;

std::string fill(Text text, std::string_view key, std::string_view value) {
    std::string s(text);
    if (auto at = s.find(key); at != std::string::npos) s.replace(at, key.size(), value);
    return s;
}

template <std::size_t N>
std::vector<std::string> texts(const std::array<Text, N>& list, std::string_view key = {}, std::string_view value = {}) {
    std::vector<std::string> out;
    for (Text t : list) out.push_back(key.empty() ? std::string(t) : fill(t, key, value));
    return out;
}

std::string capitalize(std::string s) {
    if (!s.empty() && std::islower(static_cast<unsigned char>(s[0])))
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}


bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <class List>
bool contains_any(std::string_view text, const List& parts) {
    for (std::string_view p : parts)
        if (contains(text, p)) return true;
    return false;
}

// What a reply knows of the conversation so far.
struct Talk {
    const ReplyRequest& r;
    Tokens t;
    std::vector<std::string_view> said;  // the companion's earlier replies, newest first
    std::size_t seed = 0;                 // moves with the message and the conversation
    bool gentle = false;                  // the user is still in a difficult moment

    std::string_view previous() const { return said.empty() ? std::string_view{} : said.front(); }

    // Would this text say a sentence of the previous reply again?
    bool repeats(std::string_view text) const {
        for (const auto& s : reply_sentences(text))
            if (contains(previous(), s)) return true;
        return false;
    }

    // One of the wordings, varied by the seed, that the previous reply did not use.
    std::string pick(const std::vector<std::string>& options) const { return pick_from(options, seed); }
    // The same, trying the wordings in their order: the first is the usual one.
    std::string first_fresh(const std::vector<std::string>& options) const { return pick_from(options, 0); }

    // An item that no earlier reply of the conversation holds, else one the previous reply does not.
    template <class List, class TextOf>
    std::size_t unused(const List& list, TextOf text_of) const {
        const std::size_t n = list.size();
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t k = (seed + i) % n;
            bool told = false;
            for (std::string_view s : said) told = told || contains(s, text_of(list[k]));
            if (!told) return k;
        }
        for (std::size_t i = 0; i < n; ++i)
            if (!contains(previous(), text_of(list[(seed + i) % n]))) return (seed + i) % n;
        return seed % n;
    }

private:
    std::string pick_from(const std::vector<std::string>& options, std::size_t start) const {
        for (std::size_t i = 0; i < options.size(); ++i) {
            const std::string& o = options[(start + i) % options.size()];
            if (!repeats(o)) return o;
        }
        return options[start % options.size()];
    }
};

// ---- feelings ----

std::string cause_sentences(const Talk& k) {
    const Emotion& e = k.r.emotion;
    if (e.cause.empty()) return {};
    std::string s = k.pick(texts(cat::kCause, "{cause}", capitalize(e.cause)));
    if (e.cause == "du harcèlement") s += ' ' + k.pick(texts(cat::kHarassmentHelp));
    return s;
}

std::string feeling_reply(const Talk& k, const cat::Feeling& f, std::string_view soft = {}) {
    return std::string(soft) + join({k.pick(texts(f.opening)), cause_sentences(k), k.pick(texts(f.question))});
}

std::optional<std::string> emotional_reply(const Talk& k) {
    const Emotion& e = k.r.emotion;
    if (e.support_level == "distress") return feeling_reply(k, cat::kDistress);
    std::string_view soft = e.intensity == "strong" ? "Oh… " : "";
    if (e.emotion == "sadness") return feeling_reply(k, cat::kSadness, soft);
    if (e.emotion == "anxiety") return feeling_reply(k, cat::kAnxiety, soft);
    if (e.emotion == "fear") return feeling_reply(k, cat::kFear, soft);
    if (e.emotion == "anger") return feeling_reply(k, cat::kAnger);
    if (e.emotion == "joy") return k.pick(texts(cat::kJoy));
    if (e.emotion == "surprise") return k.pick(texts(cat::kSurprise));
    return std::nullopt;
}

// Whether the listening reply was given since the user last told of a difficult moment.
bool listened(const Talk& k) {
    for (std::string_view s : k.said) {
        if (contains(s, cat::kListening)) return true;
        for (const auto* f : {&cat::kDistress, &cat::kSadness, &cat::kAnxiety, &cat::kFear, &cat::kAnger})
            if (contains_any(s, f->opening)) return false;
    }
    return false;
}

// ---- what the message asks ----

bool has_word(const Tokens& t, std::initializer_list<const char*> set) { return find_word(t, set).has_value(); }
bool starts_with(const Tokens& t, std::initializer_list<const char*> set) { return !t.empty() && is_one_of(t[0].norm, set); }

const std::initializer_list<const char*> kGreetingWords = {"bonjour", "salut", "coucou", "hello", "bonsoir", "hey",
                                                           "yo",      "slt",   "cc",     "bjr",   "re"};

// Asked for rather than talked about: a short message, or a verb of asking.
bool asked(const Tokens& t) {
    return t.size() <= 3 || has_word(t, {"raconte", "racontes", "raconter", "lis", "lire", "connais", "connait", "veux",
                                         "voudrais", "aimerais", "dis", "autre", "encore", "as", "aurais", "pose",
                                         "poses", "poser", "donne", "fais", "fait", "propose", "proposes"});
}

bool asks_help(const Tokens& t) {
    return has_phrase(t, {"que", "sais", "tu", "faire"}) || has_phrase(t, {"tu", "sais", "faire"}) ||
           has_phrase(t, {"tu", "peux", "faire", "quoi"}) || has_phrase(t, {"aide", "moi"}) ||
           (t.size() == 1 && t[0].norm == "aide");
}

bool asks_memories(const Tokens& t) {
    if (has_word(t, {"souviens", "souvient", "rappelles", "rappelle", "rapelles", "rapelle"}) && has_word(t, {"tu", "te", "t"}))
        return true;
    if (has_word(t, {"sais", "sait", "connais", "retenu", "retiens", "memorise"}) &&
        (has_phrase(t, {"sur", "moi"}) || has_phrase(t, {"de", "moi"})))
        return true;
    return has_phrase(t, {"ta", "memoire"});
}

// « tu t’appelles comment », « comment t’appelles-tu », « ton nom », « qui es-tu », in any order.
bool asks_name(const Tokens& t) {
    static const std::initializer_list<const char*> call = {"appelles", "appelle", "appel", "appels", "apelles",
                                                            "apelle",   "apel",    "appeles", "appele"};
    for (std::size_t i = 1; i < t.size(); ++i) {
        bool you = is_one_of(t[i - 1].norm, {"t", "tu", "te"}) && !(i >= 2 && t[i - 2].norm == "je");
        if (you && is_one_of(t[i].norm, call)) return true;
    }
    return has_word(t, {"tappelles", "tappelle", "tapelles", "tapelle", "tapel", "tappel"}) ||
           has_phrase(t, {"ton", "nom"}) || has_phrase(t, {"ton", "prenom"}) || has_phrase(t, {"ton", "petit", "nom"}) ||
           has_phrase(t, {"qui", "es", "tu"}) || has_phrase(t, {"t", "es", "qui"}) || has_phrase(t, {"tu", "es", "qui"}) ||
           has_phrase(t, {"c", "est", "qui", "toi"});
}

const std::initializer_list<const char*> kJokeWords = {"blague", "blagues", "blage", "blagu", "blaque", "blagounette",
                                                       "plaisanterie"};
const std::initializer_list<const char*> kRiddleWords = {"devinette", "devinettes", "devinete", "devinetes", "devinnette",
                                                         "enigme",    "enigmes",    "charade",  "charades"};
const std::initializer_list<const char*> kStoryWords = {"histoire", "histoires", "histoir", "istoire", "conte", "contes"};

// « j’ai une blague pour toi »: the user has one to tell.
bool user_tells(const Tokens& t) {
    bool about = has_word(t, kJokeWords) || has_word(t, kRiddleWords) || has_word(t, kStoryWords);
    return about && (has_phrase(t, {"j", "ai", "une"}) || has_phrase(t, {"je", "connais"}) ||
                     has_phrase(t, {"te", "raconter"}) || has_phrase(t, {"te", "raconte"}) ||
                     has_phrase(t, {"pour", "toi"}) || has_phrase(t, {"je", "vais"}));
}

bool asks_joke(const Tokens& t) {
    return (has_word(t, kJokeWords) && asked(t)) || has_phrase(t, {"histoire", "drole"}) ||
           has_phrase(t, {"histoires", "droles"}) || has_phrase(t, {"fais", "moi", "rire"}) ||
           has_phrase(t, {"fait", "moi", "rire"}) || has_phrase(t, {"faire", "rire"});
}
bool asks_riddle(const Tokens& t) { return has_word(t, kRiddleWords) && asked(t); }
bool asks_story(const Tokens& t) { return has_word(t, kStoryWords) && asked(t); }

bool asks_again(const Tokens& t) { return t.size() <= 6 && has_word(t, {"encore", "autre", "autres"}); }
bool agrees(const Tokens& t) {
    return t.size() <= 4 &&
           (starts_with(t, {"oui", "ouais", "ouii", "ok", "okay", "daccord", "volontiers", "carrement"}) ||
            has_phrase(t, {"d", "accord"}) || has_phrase(t, {"vas", "y"}) || has_phrase(t, {"je", "veux", "bien"}));
}

// About what the companion likes: « tu aimes… », « ton jeu préféré ».
bool asks_likes(const Tokens& t) {
    static const std::initializer_list<const char*> like = {"aimes", "aime", "adores", "adore", "kiffes", "kiffe", "preferes"};
    for (std::size_t i = 1; i < t.size(); ++i)
        if (is_one_of(t[i - 1].norm, {"tu", "t"}) && is_one_of(t[i].norm, like)) return true;
    return has_word(t, {"ton", "ta", "tes"}) &&
           has_word(t, {"prefere", "preferee", "preferes", "preferees", "prefer", "favori", "favorite", "favoris"});
}
bool loves(const Tokens& t) {
    return has_phrase(t, {"tu", "m", "aimes"}) || has_phrase(t, {"tu", "m", "aime"}) || has_phrase(t, {"je", "t", "aime"}) ||
           has_phrase(t, {"je", "t", "adore"});
}
bool asks_age(const Tokens& t) {
    return (has_phrase(t, {"quel", "age"}) || has_phrase(t, {"ton", "age"})) && has_word(t, {"tu", "as", "ton", "t"});
}
bool asks_home(const Tokens& t) {
    return has_phrase(t, {"tu", "habites"}) || has_phrase(t, {"ou", "habites"}) || has_phrase(t, {"tu", "vis", "ou"}) ||
           has_phrase(t, {"ou", "tu", "vis"}) || has_phrase(t, {"ta", "maison"});
}
bool asks_hungry(const Tokens& t) {
    return has_word(t, {"faim"}) && (has_phrase(t, {"tu", "as"}) || has_phrase(t, {"t", "as"}) || has_phrase(t, {"as", "tu"}));
}
bool wants_play(const Tokens& t) {
    if (has_word(t, {"ennuie", "ennuies", "ennui", "ennuis", "ennuyer"})) return true;
    if (has_word(t, {"jouer", "joue", "jouons", "joues", "jouez", "jeu", "jeux"}) &&
        (has_word(t, {"on", "veux", "voudrais", "envie", "propose", "proposes", "quoi", "peut", "peux", "viens"}) ||
         has_phrase(t, {"avec", "moi"})))
        return true;
    return has_phrase(t, {"on", "fait", "quoi"}) || has_phrase(t, {"qu", "on", "fait"}) ||
           has_phrase(t, {"quoi", "faire"}) || has_word(t, {"balle", "ballon", "etoiles"});
}
bool laughs(const Tokens& t) {
    for (const auto& w : t)
        if (is_one_of(w.norm, {"mdr", "ptdr", "lol", "xd", "mort", "rire"}) || w.norm.rfind("haha", 0) == 0 ||
            w.norm.rfind("hihi", 0) == 0 || w.norm.rfind("hehe", 0) == 0)
            return true;
    return false;
}
bool gives_up(const Tokens& t) {
    return has_phrase(t, {"langue", "au", "chat"}) || has_phrase(t, {"sais", "pas"}) || has_phrase(t, {"sait", "pas"}) ||
           has_phrase(t, {"je", "ne", "sais"}) || has_phrase(t, {"aucune", "idee"}) || has_phrase(t, {"trouve", "pas"}) ||
           has_phrase(t, {"dis", "moi"}) || has_word(t, {"jsp", "abandonne", "reponse", "solution", "indice"});
}

// ---- what the companion has just said ----

enum class Said { other, joke, joke_offer, riddle, riddle_over, story, play };

std::string riddle_outcome(Text wording, const cat::Riddle& r) { return fill(wording, "{answer}", r.answer); }

std::optional<std::size_t> riddle_asked(std::string_view reply) {
    for (std::size_t i = 0; i < cat::kRiddles.size(); ++i)
        if (contains(reply, cat::kRiddles[i].question)) return i;
    return std::nullopt;
}

Said what_was_said(std::string_view previous) {
    if (previous.empty()) return Said::other;
    if (contains_any(previous, cat::kJokes)) return Said::joke;
    if (contains_any(previous, cat::kLaughed)) return Said::joke_offer;
    if (riddle_asked(previous)) return Said::riddle;
    if (contains_any(previous, cat::kRiddleFound)) return Said::riddle_over;
    for (const auto& r : cat::kRiddles)
        for (const auto* list : {&cat::kRiddleGivenUp, &cat::kRiddleMissed})
            for (Text w : *list)
                if (contains(previous, riddle_outcome(w, r))) return Said::riddle_over;
    if (contains_any(previous, cat::kStories)) return Said::story;
    if (contains_any(previous, cat::kPlay) || contains_any(previous, cat::kGentlePlay)) return Said::play;
    return Said::other;
}

bool is_one_of_said(Said s, std::initializer_list<Said> set) { return std::find(set.begin(), set.end(), s) != set.end(); }

// ---- replies of each kind ----

std::string joke(const Talk& k) {
    std::size_t i = k.unused(cat::kJokes, [](Text j) { return j; });
    return k.pick(k.gentle ? texts(cat::kGentleJokeLeads) : texts(cat::kJokeLeads)) + ' ' + std::string(cat::kJokes[i]);
}

std::string riddle(const Talk& k) {
    std::size_t i = k.unused(cat::kRiddles, [](const cat::Riddle& r) { return r.question; });
    return join({k.pick(texts(cat::kRiddleLeads)), std::string(cat::kRiddles[i].question), k.pick(texts(cat::kRiddleEnds))});
}

std::string story(const Talk& k) {
    std::size_t i = k.unused(cat::kStories, [](Text s) { return s; });
    return join({k.pick(k.gentle ? texts(cat::kGentleStoryLeads) : texts(cat::kStoryLeads)), std::string(cat::kStories[i]),
                 k.pick(texts(cat::kStoryEnds))});
}

std::string play(const Talk& k) { return k.pick(k.gentle ? texts(cat::kGentlePlay) : texts(cat::kPlay)); }

// The answer to a riddle just asked: found, given up, or another guess.
std::string riddle_answer(const Talk& k, const cat::Riddle& r) {
    for (Text word : r.accepted)
        if (!word.empty() && std::any_of(k.t.begin(), k.t.end(), [&](const Token& w) { return w.norm == word; }))
            return k.pick(texts(cat::kRiddleFound));
    return k.pick(texts(gives_up(k.t) ? cat::kRiddleGivenUp : cat::kRiddleMissed, "{answer}", r.answer));
}

// Up to three memories, the next ones when the previous reply listed these.
std::string memories_reply(const Talk& k, Reply& reply) {
    const auto& memories = k.r.memories;
    if (memories.empty()) return k.pick(texts(cat::kNoMemories));
    auto list_from = [&](std::size_t from) {
        std::string list;
        for (std::size_t i = from; i < memories.size() && i < from + 3; ++i) list += (i > from ? ", « " : "« ") + memories[i] + " »";
        return list;
    };
    std::size_t from = 0;
    while (from + 3 < memories.size() && contains(k.previous(), list_from(from))) from += 3;
    for (std::size_t i = from; i < memories.size() && i < from + 3; ++i) reply.used_memories.push_back(i);
    return k.pick(texts(cat::kMemories, "{list}", list_from(from)));
}

std::string likes(const Talk& k) {
    const Tokens& t = k.t;
    if (has_word(t, {"manger", "mange", "manges", "nourriture", "plat", "plats", "repas", "gateau", "gateaux", "dessert",
                     "desserts", "bouffe", "gouter", "bonbon", "bonbons", "aliment", "cuisine"}))
        return k.pick(texts(cat::kLikesFood));
    if (has_word(t, {"jeu", "jeux", "jouer", "joues", "jouet", "jouets"})) return k.pick(texts(cat::kLikesGames));
    if (has_word(t, {"couleur", "couleurs"})) return k.pick(texts(cat::kLikesColour));
    if (has_word(t, {"animal", "animaux", "chat", "chats", "chien", "chiens", "betes", "bete"}))
        return k.pick(texts(cat::kLikesAnimals));
    if (has_word(t, {"musique", "musiques", "chanson", "chansons", "chanter", "danser"})) return k.pick(texts(cat::kLikesMusic));
    return k.pick(texts(cat::kLikes));
}

// « Bonjour ! » before an answer to a message that starts with a greeting.
std::string hello(const Talk& k) {
    if (k.gentle || !starts_with(k.t, kGreetingWords)) return {};
    int h = k.r.local_hour;
    return k.pick(texts(h >= 5 && h < 12 ? cat::kHelloMorning : h >= 5 && h < 18 ? cat::kHelloDay : cat::kHelloEvening));
}

// Requests about the companion and its games; nothing when the message asks none.
std::optional<std::string> answer_request(const Talk& k, Reply& reply) {
    const Tokens& t = k.t;
    if (asks_help(t)) return k.pick(texts(cat::kHelp));
    if (asks_memories(t)) return memories_reply(k, reply);
    if (asks_name(t)) return join({hello(k), k.pick(texts(cat::kName, "{name}", k.r.companion_name))});
    if (user_tells(t)) return k.pick(texts(cat::kUserTells));
    if (asks_joke(t)) return joke(k);
    if (asks_riddle(t)) return riddle(k);
    if (asks_story(t)) return story(k);
    Said before = what_was_said(k.previous());
    if (asks_again(t) || (agrees(t) && is_one_of_said(before, {Said::joke_offer, Said::riddle_over, Said::story}))) {
        if (before == Said::joke || before == Said::joke_offer) return joke(k);
        if (before == Said::riddle || before == Said::riddle_over) return riddle(k);
        if (before == Said::story) return story(k);
        if (before == Said::play) return play(k);
    }
    if (loves(t)) return k.pick(texts(cat::kLovesYou));
    if (asks_likes(t)) return likes(k);
    if (asks_age(t)) return k.pick(texts(cat::kAge));
    if (asks_home(t)) return k.pick(texts(cat::kHome));
    if (asks_hungry(t)) return k.pick(texts(cat::kHungry));
    if (wants_play(t)) return play(k);
    if (before == Said::joke && laughs(t)) return k.pick(texts(cat::kLaughed));
    if (before == Said::riddle) return riddle_answer(k, cat::kRiddles[*riddle_asked(k.previous())]);
    return std::nullopt;
}

// Greetings, thanks and the rest of ordinary talk.
std::string small_talk(const Talk& k) {
    const Tokens& t = k.t;
    const bool g = k.gentle;
    if (starts_with(t, {"merci", "mercii", "thanks"})) return k.pick(g ? texts(cat::kGentleThanks) : texts(cat::kThanks));
    if (starts_with(t, {"bonne"}) && t.size() >= 2 && t[1].norm == "nuit")
        return k.pick(g ? texts(cat::kGentleGoodNight) : texts(cat::kGoodNight));
    if (starts_with(t, {"au", "bye", "ciao", "salut", "a"}) &&
        (has_phrase(t, {"au", "revoir"}) || has_phrase(t, {"a", "plus"}) || has_phrase(t, {"a", "bientot"}) ||
         starts_with(t, {"bye", "ciao"})))
        return k.pick(g ? texts(cat::kGentleBye) : texts(cat::kBye));
    if (starts_with(t, kGreetingWords)) {
        if (g) return k.pick(texts(cat::kGentleGreeting));
        int h = k.r.local_hour;
        return k.pick(texts(h >= 5 && h < 12 ? cat::kMorning : h >= 5 && h < 18 ? cat::kAfternoon : cat::kEvening));
    }
    if (has_phrase(t, {"et", "toi"}) || has_phrase(t, {"comment", "vas", "tu"}) || has_phrase(t, {"ca", "va"}) ||
        has_phrase(t, {"tu", "vas", "bien"}))
        return k.pick(g ? texts(cat::kGentleHowAreYou) : texts(cat::kHowAreYou));
    if (!k.r.text.empty() && k.r.text.back() == '?') return k.pick(g ? texts(cat::kGentleQuestion) : texts(cat::kQuestion));
    return k.pick(g ? texts(cat::kGentleFallback) : texts(cat::kFallback));
}

const std::initializer_list<const char*> kCommon = {"alors", "aussi", "avais", "avait", "avoir", "cette", "comme",
                                                    "comment", "demain", "depuis", "encore", "etait", "faire",
                                                    "quand", "quelque", "suis", "toujours", "vraiment", "merci",
                                                    "bonjour", "salut", "parce", "pourquoi"};

// A memory that shares a meaningful word with the message.
std::optional<std::size_t> related_memory(const Tokens& message, const std::vector<std::string>& memories) {
    std::set<std::string> words;
    for (const auto& t : message)
        if (t.norm.size() >= 5 && !is_one_of(t.norm, kCommon)) words.insert(t.norm);
    for (std::size_t i = 0; i < memories.size(); ++i)
        for (const auto& t : tokenize(memories[i]))
            if (words.count(t.norm)) return i;
    return std::nullopt;
}

}  // namespace

ReplyOutcome RuleAssistant::reply(const ReplyRequest& r, const Understanding& u) {
    ReplyOutcome out;
    out.ok = true;
    Talk k{r, tokenize(r.text), {}, 0, false};
    for (auto it = r.history.rbegin(); it != r.history.rend(); ++it)
        if (it->first == "assistant") k.said.push_back(it->second);
    k.seed = std::hash<std::string_view>{}(r.text) + r.history.size() / 2;

    // Danger comes before everything; each wording names the same help.
    if (r.safety_notice) {
        out.reply.content = k.first_fresh(texts(cat::kCrisis));
        return out;
    }

    std::vector<std::string> parts;
    if (u.memory_candidate) parts.push_back(k.pick(texts(cat::kCandidate, "{memory}", *u.memory_candidate)));
    if (u.refusal)
        parts.push_back(*u.refusal == cat::kTimerRefusal[0] ? k.first_fresh(texts(cat::kTimerRefusal)) : *u.refusal);
    if (!u.actions.empty()) {
        std::string said = describe(u.actions, 0);
        parts.push_back(k.repeats(said) ? describe(u.actions, 1) : said);
    }
    if (parts.empty()) {
        const Emotion& e = r.emotion;
        // A follow-up in a difficult moment: heard once, then answered as usual, gently.
        if (is_one_of(e.emotion, {"sadness", "anxiety", "fear", "anger"}) && e.dialogue_stage == "listen") k.gentle = true;
        else if (auto said = emotional_reply(k)) parts.push_back(*said);
    }
    if (parts.empty()) {
        if (auto answer = answer_request(k, out.reply)) {
            parts.push_back(*answer);
        } else if (k.gentle && !listened(k)) {
            parts.push_back(join({std::string(cat::kListening), cause_sentences(k)}));
        } else {
            parts.push_back(small_talk(k));
            if (auto m = related_memory(k.t, r.memories); m && !contains(k.previous(), r.memories[*m])) {
                parts.push_back(k.pick(texts(cat::kRelatedMemory, "{memory}", r.memories[*m])));
                out.reply.used_memories.push_back(*m);
            }
        }
    }
    for (const auto& p : parts) {
        if (!out.reply.content.empty()) out.reply.content += ' ';
        out.reply.content += p;
    }
    return out;
}

}  // namespace reveri

namespace reveri {

std::string speakable_text(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = next_cp(text, i);
        bool picture = (cp >= 0x1f000 && cp <= 0x1ffff) || (cp >= 0x2600 && cp <= 0x27bf) ||
                       (cp >= 0x2b00 && cp <= 0x2bff) || cp == 0xfe0f || cp == 0x200d || cp == 0xfffd ||
                       (cp >= 0x2190 && cp <= 0x21ff);
        if (!picture) out.append(text.substr(start, i - start));
    }
    return trim(out);
}

// The sentences of a text, each cut after . ! ? or … followed by a space or the end
// (an emoji standing alone is no sentence).
std::vector<std::string> reply_sentences(std::string_view text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    auto cut = [&](std::size_t end) {
        std::string s = trim(text.substr(from, end - from));
        if (s.size() > 3 && std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            out.push_back(std::move(s));
        from = end;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = std::string_view(".!?").find(text[i]) != std::string_view::npos ? i + 1
                          : text.compare(i, 3, "\xE2\x80\xA6") == 0                      ? i + 3
                                                                                          : 0;
        if (end && (end == text.size() || text[end] == ' ')) cut(end);
    }
    cut(text.size());
    return out;
}

}  // namespace reveri
