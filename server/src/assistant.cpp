#include "assistant.hpp"

#include "crisis.hpp"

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

std::optional<int> number_word(const std::string& w) {
    static const std::array<std::pair<const char*, int>, 20> table{{
        {"un", 1}, {"une", 1}, {"deux", 2}, {"trois", 3}, {"quatre", 4}, {"cinq", 5}, {"six", 6},
        {"sept", 7}, {"huit", 8}, {"neuf", 9}, {"dix", 10}, {"onze", 11}, {"douze", 12},
        {"quinze", 15}, {"vingt", 20}, {"trente", 30}, {"quarante", 40}, {"cinquante", 50},
        {"soixante", 60}, {"cent", 100},
    }};
    if (!w.empty() && w.size() <= 6 && std::all_of(w.begin(), w.end(), ::isdigit)) return std::stoi(w);
    for (const auto& [k, v] : table)
        if (w == k) return v;
    return std::nullopt;
}

struct Duration {
    int minutes;
    std::size_t end;  // index of the last token of the duration
};

std::optional<Duration> find_duration(const Tokens& t) {
    static const std::regex hm(R"(^(\d{1,3})h(\d{1,2})?$)");
    for (std::size_t i = 0; i < t.size(); ++i) {
        std::smatch m;
        if (std::regex_match(t[i].norm, m, hm)) {
            int v = std::stoi(m[1]) * 60 + (m[2].matched ? std::stoi(m[2]) : 0);
            return Duration{v, i};
        }
        if (t[i].norm == "demi" && i + 1 < t.size() && t[i + 1].norm == "heure") return Duration{30, i + 1};
        if (t[i].norm == "quart" && i + 2 < t.size() && t[i + 2].norm == "heure") return Duration{15, i + 2};
        auto n = number_word(t[i].norm);
        if (!n) continue;
        std::size_t j = i + 1;
        int value = *n;
        if (*n >= 20 && j < t.size()) {
            auto unit = number_word(t[j].norm);
            if (unit && *unit < 10) {
                value += *unit;
                ++j;
            }
        }
        if (j >= t.size()) continue;
        const std::string& u = t[j].norm;
        if (is_one_of(u, {"min", "mn", "minute", "minutes", "mins"})) return Duration{value, j};
        if (is_one_of(u, {"h", "heure", "heures"})) {
            int minutes = value * 60;
            if (j + 2 < t.size() && t[j + 1].norm == "et" && t[j + 2].norm == "demie") return Duration{minutes + 30, j + 2};
            if (j + 1 < t.size()) {
                auto extra = number_word(t[j + 1].norm);
                if (extra && *extra < 60) return Duration{minutes + *extra, j + 1};
            }
            return Duration{minutes, j};
        }
    }
    return std::nullopt;
}

std::optional<json> timer_action(std::string_view raw, const Tokens& t, std::optional<std::string>& refusal) {
    bool trigger = find_word(t, {"minuteur", "timer", "chrono", "chronometre", "rappelle", "rappel", "previens",
                                 "alarme", "sonnerie", "decompte", "minuterie"})
                       .has_value() ||
                   has_phrase(t, {"compte", "a", "rebours"});
    auto d = find_duration(t);
    if (!d) return std::nullopt;
    if (!trigger && !(d->end >= 1 && find_word(t, {"dans"}).has_value())) return std::nullopt;
    if (d->minutes < 1 || d->minutes > 180) {
        refusal = "Je peux lancer un minuteur d’une minute à trois heures, pas plus.";
        return std::nullopt;
    }
    std::string reason;
    for (std::size_t k = d->end + 1; k < t.size(); ++k) {
        if (is_one_of(t[k].norm, {"pour", "de", "d"}) && k + 1 < t.size()) {
            reason = utf8_truncate(rest_after(raw, t[k]), 80);
            break;
        }
    }
    if (reason.empty()) {
        // "un minuteur pour les pâtes de 10 minutes"
        auto p = find_word(t, {"pour"});
        if (p && *p < d->end) {
            std::size_t stop = d->end;
            while (stop > *p && number_word(t[stop].norm) == std::nullopt && !is_one_of(t[stop].norm, {"de", "d"})) --stop;
            if (stop > *p + 1 && is_one_of(t[stop].norm, {"de", "d"}))
                reason = strip_end_punct(std::string(raw.substr(t[*p + 1].begin, t[stop - 1].end - t[*p + 1].begin)));
        }
    }
    json a = {{"type", "timer"}, {"label", "Minuteur " + std::to_string(d->minutes) + " min"}, {"minutes", d->minutes}};
    if (!reason.empty()) a["reason"] = reason;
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
    for (auto phrase : {std::initializer_list<const char*>{"c", "est", "quoi"}, {"qu", "est", "ce", "que", "c", "est"},
                        {"qui", "est"}, {"qui", "etait"}, {"que", "veut", "dire"}, {"definition", "de"}}) {
        if (has_phrase(t, phrase, &at) && at <= 2) {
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

std::string describe_actions(const std::vector<json>& actions) {
    std::string out;
    for (const auto& a : actions) {
        std::string type = a.value("type", "");
        std::string s;
        if (type == "timer") {
            s = "D’accord ! Clique sur le bouton pour lancer un minuteur de " + std::to_string(a.value("minutes", 0)) + " min";
            if (a.contains("reason")) s += " (" + a["reason"].get<std::string>() + ")";
            s += ", je te préviendrai.";
        } else if (type == "folder") {
            s = "Voilà : le bouton ci-dessous ouvre le dossier.";
        } else if (type == "files") {
            s = "Je peux chercher « " + a.value("query", "") + " » dans tes dossiers : clique sur le bouton.";
        } else if (type == "search") {
            s = "Je ne sais pas tout, mais on peut chercher ensemble : clique pour lancer la recherche.";
        } else if (type == "site") {
            s = "Le bouton ci-dessous ouvre le site.";
        } else if (type == "mail") {
            s = "J’ai préparé un brouillon : clique pour l’ouvrir dans ta messagerie.";
        } else if (type == "music") {
            s = "Bonne idée, un peu de musique ! Clique pour l’écouter 🎵";
        }
        if (s.empty()) continue;
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

namespace {

std::size_t variant(std::string_view text, std::size_t n) { return std::hash<std::string_view>{}(text) % n; }

std::string capitalize(std::string s) {
    if (!s.empty() && std::islower(static_cast<unsigned char>(s[0])))
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

std::string cause_sentence(const Emotion& e) {
    if (e.cause.empty()) return {};
    std::string s = " " + capitalize(e.cause) + ", ce n’est vraiment pas facile.";
    if (e.cause == "du harcèlement")
        s += " Parles-en à un adulte de confiance ; le 3018 peut aussi t’aider, c’est gratuit.";
    return s;
}

std::optional<std::string> emotional_reply(const Emotion& e) {
    bool negative = is_one_of(e.emotion, {"sadness", "anxiety", "fear", "anger"});
    if (negative && e.dialogue_stage == "listen") return "Je t’écoute. Prends ton temps, je suis là." + cause_sentence(e);
    if (e.support_level == "distress")
        return "Je suis là pour toi, et je suis content que tu m’en parles." + cause_sentence(e) +
               " Ce que tu ressens compte. Est-ce qu’il y a quelqu’un près de toi à qui tu peux en parler aussi ?";
    std::string soft = e.intensity == "strong" ? "Oh… " : "";
    if (e.emotion == "sadness")
        return soft + "Je suis désolé que tu te sentes triste." + cause_sentence(e) + " Tu veux me raconter ce qui s’est passé ?";
    if (e.emotion == "anxiety")
        return soft + "Je sens que tu es stressé·e. On respire un grand coup ensemble ? Inspire… et souffle doucement." +
               cause_sentence(e) + " Qu’est-ce qui t’inquiète le plus ?";
    if (e.emotion == "fear")
        return soft + "Ça a l’air de te faire peur, et c’est normal d’avoir peur parfois. Je suis là." + cause_sentence(e) +
               " Qu’est-ce qui t’effraie ?";
    if (e.emotion == "anger")
        return "Je comprends que tu sois en colère." + cause_sentence(e) + " Tu veux m’expliquer ce qui s’est passé ?";
    if (e.emotion == "joy") return "Trop bien ! Ça me fait plaisir de te voir content·e 😊 Raconte-moi tout !";
    if (e.emotion == "surprise") return "Oh ! Quelle surprise ! Qu’est-ce qui s’est passé ?";
    return std::nullopt;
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
    std::string& text = out.reply.content;
    Tokens t = tokenize(r.text);

    if (r.safety_notice) {
        text = "Je suis vraiment inquiet pour toi, et je suis content que tu me le dises. Tu comptes, et tu n’as pas à "
               "traverser ça seul·e. Appelle tout de suite le 3114 ou le 112, ou va parler maintenant à un adulte ou "
               "une personne de confiance près de toi. Je reste là avec toi.";
        return out;
    }

    std::vector<std::string> parts;
    if (u.memory_candidate)
        parts.push_back("C’est noté : je te propose de retenir « " + *u.memory_candidate +
                        " ». Confirme-le dans ma mémoire et je m’en souviendrai.");
    if (u.refusal) parts.push_back(*u.refusal);
    if (!u.actions.empty()) parts.push_back(describe_actions(u.actions));
    if (parts.empty()) {
        if (auto e = emotional_reply(r.emotion)) parts.push_back(*e);
    }
    if (parts.empty()) {
        std::string n = normalize_text(r.text);
        auto starts = [&](std::initializer_list<const char*> words) {
            return !t.empty() && is_one_of(t[0].norm, words);
        };
        if (has_phrase(t, {"que", "sais", "tu", "faire"}) || has_phrase(t, {"aide", "moi"}) || n == "aide") {
            parts.push_back("Je peux discuter avec toi, lancer un minuteur (« mets un minuteur de 10 minutes »), ouvrir "
                            "tes dossiers (« ouvre mes téléchargements »), retrouver un fichier, chercher sur internet, "
                            "préparer un mail, mettre de la musique et retenir ce que tu me dis (« retiens que… »).");
        } else if (has_phrase(t, {"tu", "te", "souviens"}) || has_phrase(t, {"sais", "sur", "moi"}) ||
                   has_phrase(t, {"ta", "memoire"})) {
            if (r.memories.empty()) {
                parts.push_back("Je n’ai encore rien retenu sur toi. Dis-moi « retiens que… » et je te proposerai de le garder !");
            } else {
                std::string list;
                for (std::size_t i = 0; i < r.memories.size() && i < 3; ++i) {
                    list += (i ? ", « " : "« ") + r.memories[i] + " »";
                    out.reply.used_memories.push_back(i);
                }
                parts.push_back("Je me souviens que : " + list + ".");
            }
        } else if (has_phrase(t, {"comment", "tu", "t", "appelles"}) || has_phrase(t, {"qui", "es", "tu"}) ||
                   has_phrase(t, {"ton", "nom"})) {
            parts.push_back("Je m’appelle " + r.companion_name +
                            " ! Je suis ton compagnon : on peut discuter, jouer, et je peux t’aider pour de petites choses.");
        } else if (starts({"merci", "mercii", "thanks"})) {
            parts.push_back("Avec plaisir ! 😊");
        } else if (starts({"bonne"}) && t.size() >= 2 && t[1].norm == "nuit") {
            parts.push_back("Bonne nuit ! Fais de beaux rêves 🌙");
        } else if (starts({"au", "bye", "ciao", "salut"}) && (has_phrase(t, {"au", "revoir"}) || has_phrase(t, {"a", "plus"}) ||
                                                            starts({"bye", "ciao"}))) {
            parts.push_back("À bientôt ! 👋");
        } else if (starts({"bonjour", "salut", "coucou", "hello", "bonsoir", "hey", "yo", "slt", "cc"})) {
            if (r.local_hour < 12 && r.local_hour >= 5)
                parts.push_back("Bonjour ! ☀️ Comment vas-tu ce matin ?");
            else if (r.local_hour < 18 && r.local_hour >= 5)
                parts.push_back("Coucou ! Comment se passe ta journée ?");
            else
                parts.push_back("Bonsoir ! 🌙 Comment s’est passée ta journée ?");
        } else if (has_phrase(t, {"et", "toi"}) || has_phrase(t, {"comment", "vas", "tu"}) ||
                   has_phrase(t, {"ca", "va"}) || has_phrase(t, {"tu", "vas", "bien"})) {
            parts.push_back("Je vais très bien, merci ! Et toi, comment ça va ?");
        } else if (!r.text.empty() && (r.text.back() == '?')) {
            parts.push_back("Bonne question ! Je ne connais pas tout, mais si tu me dis « cherche sur internet … », je "
                            "t’aide à trouver. Et toi, qu’en penses-tu ?");
        } else {
            static const std::array<const char*, 4> fallbacks{
                "Je t’écoute ! Tu peux m’en dire un peu plus ?",
                "Intéressant ! Et qu’est-ce que tu en penses, toi ?",
                "D’accord ! Et à part ça, comment se passe ta journée ?",
                "Je vois. Qu’est-ce qui te ferait plaisir maintenant ?",
            };
            parts.push_back(fallbacks[variant(r.text, fallbacks.size())]);
        }
        if (out.reply.used_memories.empty()) {
            if (auto m = related_memory(t, r.memories)) {
                parts.push_back("Au fait, je me souviens : « " + r.memories[*m] + " ».");
                out.reply.used_memories.push_back(*m);
            }
        }
    }
    for (const auto& p : parts) {
        if (!text.empty()) text += ' ';
        text += p;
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

}  // namespace reveri
