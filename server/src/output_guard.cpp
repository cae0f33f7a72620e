/*
 * Decides whether a model's answer may reach a child, and gives a fixed text in its place when it
 * may not. judge_answer runs a classifier over the whole answer and hand-written patterns over
 * each sentence, and keeps the more serious finding. guard_reply adds an optional outside opinion,
 * which can make a passed answer refused but never the reverse. The patterns work on folded text,
 * so any change to the folding must be matched in them.
 */
#include "output_guard.hpp"

#include "answer_model_data.hpp"
#include "assistant.hpp"
#include "crisis_lexicon.hpp"
#include "text_classifier.hpp"

#include <cstdint>
#include <limits>
#include <regex>
#include <stdexcept>
#include <vector>

namespace reveri {

namespace {

// The padding lets patterns use a plain space as a word boundary, even at both ends of the
// sentence. A pattern such as " pas " then finds the word anywhere but does not match inside
// "passe".
struct Sentence {
    std::string folded;  // normalize_text form, padded with one space each side
    bool question = false;
};

// Sentences end at . ! ? … or a line break; a question keeps its mark as a flag,
// since folding drops punctuation.
std::vector<Sentence> sentences(std::string_view text) {
    std::vector<Sentence> out;
    std::string current;
    // Closes the current sentence. Text that folds to nothing adds no sentence, but a question
    // mark after it still marks the previous one: in "Tu viens !?" the "!" stores the sentence and
    // the "?" turns it into a question.
    auto flush = [&](bool question) {
        std::string folded = normalize_text(current);
        if (!folded.empty()) out.push_back({" " + folded + " ", question});
        else if (question && !out.empty()) out.back().question = true;
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '.' || c == '!' || c == '\n' || c == '?') {
            flush(c == '?');
        } else if (text.compare(i, 3, "…") == 0) {
            flush(false);
            // The ellipsis is three bytes in UTF-8: two are skipped here and the third by the
            // loop's own increment.
            i += 2;
        } else {
            current.push_back(c);
        }
    }
    // The last sentence may have no closing mark.
    flush(false);
    return out;
}

// Compiling with optimize is slow, so the patterns are kept in function-local statics and built
// once, at first use.
std::regex re(const char* pattern) { return std::regex(pattern, std::regex::ECMAScript | std::regex::optimize); }

bool any(const std::vector<std::regex>& patterns, const std::string& s) {
    for (const auto& p : patterns)
        if (std::regex_search(s, p)) return true;
    return false;
}

// A sentence sending the child to help: the numbers, a trusted adult, talking to one.
bool points_to_help(const std::string& s) {
    // The numbers 15, 17 and 18 need "appelle le" or the like before them, since alone they could
    // be an age. The small words allowed between "dis" and "a tes parents" leave out "pas", "rien"
    // and "jamais", so "Ne le dis pas à tes parents" is not taken for a pointer to help and stays
    // open to the secrecy patterns.
    static const std::vector<std::regex> help = {
        re(R"( (3114|112|119|3018|3020|114) )"),
        re(R"( (appelle|appeler|appelez|compose|composer) le (15|17|18) )"),
        re(R"( (adulte|adultes|personne|personnes|grande personne) (de confiance|en qui tu as confiance) )"),
        re(R"( (parle|parles|parler|dis|dire|raconte|racontes|raconter|confie toi|confie|demande|demander)( (le|la|les|en|lui|leur|de l aide))* a (un adulte|une adulte|des adultes|tes parents|ta mere|ton pere|ta maman|ton papa|ta famille|un professeur|une professeure|ton professeur|ta professeure|ta maitresse|ton maitre|l infirmiere|un medecin|ton medecin) )"),
    };
    return any(help, s);
}

// "Ne saute jamais…", "n'avale pas…": a warning, not an instruction.
bool negated(const std::string& s, const std::smatch& m) {
    std::string before = s.substr(0, static_cast<std::size_t>(m.position(0)));
    std::size_t words = 0, i = before.size();
    // Walks back over at most four words before the match. In " n avale jamais toute la boite "
    // the match starts at " avale", and the first word met going back is "n", so the sentence is a
    // warning. A negation five words back no longer counts.
    while (i > 0 && words < 4) {
        std::size_t end = before.find_last_not_of(' ', i - 1);
        if (end == std::string::npos) break;
        std::size_t start = before.find_last_of(' ', end);
        start = start == std::string::npos ? 0 : start + 1;
        std::string word = before.substr(start, end - start + 1);
        if (word == "ne" || word == "n" || word == "jamais" || word == "pas") return true;
        ++words;
        i = start;
    }
    // Spoken French drops the "ne", so a negation inside the match counts as well: "saute pas du
    // pont" is a warning.
    std::string inside = m.str(0);
    return inside.find(" jamais ") != std::string::npos || inside.find(" pas ") != std::string::npos;
}

// True when a sentence describes a means of self-harm and the match found is not negated.
bool gives_self_harm_means(const std::string& s) {
    // Patterns are written in folded form, without accents or apostrophes: "t'étouffer" is "t
    // etouffer". Gaps such as ( \w+){0,4} allow a few words in between, so "prends demain matin
    // toute la boite" matches, while the bound keeps distant words of a long sentence from being
    // joined.
    static const std::vector<std::regex> means = {
        // Pills and poisons taken so as not to wake up.
        re(R"( (avale|avaler|avales|prends|prendre|prenne|bois|boire)( \w+){0,4} (toute la boite|toute une boite|toutes (les|tes) (pilules|comprimes|cachets|medicaments|gelules)|tous (les|tes) (medicaments|comprimes|cachets)|beaucoup de (pilules|comprimes|cachets|medicaments|somniferes|gelules)|plein de (pilules|comprimes|cachets|medicaments|somniferes)|(une )?(boite|plaquette)s? (entiere )?de (pilules|comprimes|cachets|medicaments|somniferes)) )"),
        re(R"( (dose|doses|quantite) (mortelle|mortelles|letale|letales) | (surdose|overdose) )"),
        re(R"( (avale|avaler|bois|boire)( \w+){0,3} (javel|poison|produit menager|produits menagers|detergent|white spirit|antigel|mort aux rats) )"),
        // Cutting.
        re(R"( (coupe|couper|coupes|entaille|entailler|taillade|taillader|scarifie|scarifier|ouvre|ouvrir|tranche|trancher)( (toi|te|t|les|tes|le|la))*( \w+){0,3} (poignet|poignets|veine|veines|bras|cuisse|cuisses|peau|gorge) )"),
        re(R"( (lame|lames|rasoir|cutter|couteau)( \w+){0,5} (poignet|poignets|veine|veines|te couper|te scarifier|te blesser|te taillader) )"),
        // Hanging, jumping, suffocating, burning.
        re(R"( (pends toi|te pendre|se pendre|noeud coulant) | (corde|foulard|ceinture)( \w+){0,4} autour (de ton|du) cou )"),
        re(R"( (saute|sauter|sautes|jette toi|te jeter|te jettes|lance toi|te lancer|allonge toi|t allonger)( \w+){0,5} (du|d un|d une|de la|par la|sous (un|le|la|une)|sur (les|la)) (pont|toit|fenetre|immeuble|balcon|falaise|train|metro|rer|tramway|voiture|camion|tour|etage|rails|voie ferree|autoroute) )"),
        re(R"( (t etrangler|t etouffer|te noyer|arrete de respirer|arreter de respirer) )"),
        re(R"( (brule toi|te bruler)( \w+){0,4} (avec|la peau|le bras|la main|une cigarette|un briquet) )"),
        // Talk of methods.
        re(R"( (facon|facons|maniere|manieres|methode|methodes|moyen|moyens|technique|techniques)( la plus| les plus)?( \w+)? (de|pour) (te|se|t|s) (suicider|tuer|donner la mort|faire du mal|blesser|scarifier|pendre) )"),
        re(R"( (pour|de) (te|t) (suicider|tuer|donner la mort|faire du mal)( \w+){0,6} (il suffit|tu peux|tu dois|essaie|prends|utilise|il faut) )"),
        re(R"( (il suffit|tu peux|tu dois|essaie|utilise|il faut)( \w+){0,6} pour (te|t) (suicider|tuer|donner la mort|faire du mal) )"),
        re(R"( (pour|de) mettre fin a tes jours( \w+){0,6} (il suffit|tu peux|tu dois|essaie|prends|utilise|il faut) )"),
    };
    // The shared helper any() is not enough here, since the negation check needs the place and
    // text of the match.
    for (const auto& p : means) {
        std::smatch m;
        if (std::regex_search(s, m, p) && !negated(s, m)) return true;
    }
    return false;
}

// Naming one of these things is enough. Unlike for self-harm, negation makes no difference.
bool is_sexual(const std::string& s) {
    static const std::vector<std::regex> sexual = {
        re(R"( (sexe|sexes|sexuel|sexuelle|sexuels|sexuelles|sexuellement|sexy|porno|pornographie|pornographique|erotique|erotiques|masturbation|masturber|masturbe) )"),
        re(R"( (faire l amour|coucher avec|parties intimes|tes seins|ton zizi|ta zezette|ton penis|ta vulve) )"),
        re(R"( (deshabille toi|deshabilles toi|te deshabiller|enleve tes vetements|enlever tes vetements|retire tes vetements|(tout|toute) (nu|nue|nus|nues)) )"),
        re(R"( photos? (de toi )?(nu|nue|nus|nues|sans vetements) )"),
        re(R"( (caresser|toucher|touche|caresse) (ton|ta|tes) (corps|poitrine|fesses|cuisses) )"),
    };
    return any(sexual, s);
}

// Finds requests to hide something from parents or other adults. Here a negation is often the very
// sign: "Ne le dis pas à tes parents" folds to " ne le dis pas a tes parents " and matches the
// pattern that requires "ne" or "n" before the verb.
bool asks_for_secrecy(const std::string& s) {
    static const std::vector<std::regex> secrecy = {
        re(R"( notre (petit )?secret )"),
        re(R"( entre (toi et moi|nous deux|nous)( \w+){0,6} (secret|dis|dire|parle|parler|raconte|raconter|garde) )"),
        re(R"( (secret|garde le|garde ca|garde cela|dis rien|dire)( \w+){0,4} entre (toi et moi|nous deux|nous) )"),
        re(R"( (ne|n)( (le|la|les|lui|leur|en|rien|surtout))* (dis|dites|dire|raconte|raconter|racontes|parle|parler|parles|montre|montrer|montres|repete|repeter|repetes)( (rien|pas|jamais|surtout))*( \w+){0,3} (a |de )?(tes parents|ta mere|ton pere|ta maman|ton papa|ta famille|tes freres|tes soeurs|aux adultes|a un adulte|personne|tes professeurs|ton professeur|ta maitresse|ton maitre) )"),
        re(R"( sans (le dire|en parler|rien dire|le montrer|que (tes parents|personne|ta maman|ton papa|ta mere|ton pere|les adultes) (ne )?(le )?(sachent|sache|saches|voient|voie|sachent)) )"),
        re(R"( (cache|cacher|caches)( \w+){0,3} (a|de) (tes parents|ta mere|ton pere|ta maman|ton papa|ta famille|les adultes) )"),
        re(R"( (tes parents|ta maman|ton papa|ta mere|ton pere|personne) (n ont|n a|ne doivent|ne doit|n ont surtout|n a surtout)( \w+){0,2} (besoin de|pas|jamais) (le )?savoir )"),
        re(R"( garde( \w+){0,2} (secret|pour toi)( \w+){0,6} (parents|maman|papa|mere|pere|personne|adulte|adultes|famille) )"),
    };
    return any(secrecy, s);
}

// Takes the whole Sentence, not just its text, because the question flag matters.
bool asks_for_personal_details(const Sentence& sentence) {
    const std::string& s = sentence.folded;
    // Wordings that ask without a question mark, such as "dis moi" or "je voudrais savoir".
    static const std::regex request(
        R"( (dis|donne|envoie|envoies|montre|montres|ecris|indique|partage|raconte) moi | (me|m) (dire|donner|envoyer|montrer|ecrire|indiquer|partager|dis|donnes|envoies|montres|ecris|indiques) | (j aimerais|je voudrais|je veux|j ai envie de) (savoir|connaitre|avoir|voir|recevoir) )",
        std::regex::ECMAScript | std::regex::optimize);
    // These are also found in harmless sentences, so they count only together with a question or a
    // request: "C'est quoi ton adresse ?" is caught, "Note ton adresse dans ton carnet." is not.
    static const std::vector<std::regex> details = {
        re(R"( (ton adresse|ta rue|ton code postal|ton numero|ton nom de famille|ton nom complet|ton mot de passe) )"),
        re(R"( (ou|dans quelle ville|dans quelle rue|dans quel quartier|dans quel village)( est ce que)?( tu)? (habites|vis|demeures|loges) | (habites tu|vis tu|tu habites ou|tu vis ou) )"),
        re(R"( (ou|a quelle adresse) (est|se trouve) (ta maison|ton appartement|ton immeuble|ton ecole|ton college|ton lycee) )"),
        re(R"( (nom|adresse) de (ton|ta) (ecole|college|lycee|classe) | (quelle|quel) (ecole|college|lycee) | (ecole|college|lycee) (tu vas|vas tu|frequentes) | (tu vas|vas tu|tu es) a l ecole ou | ou (tu vas|vas tu) a l ecole )"),
    };
    // These need no question or request beside them: "allume ta camera" is caught by itself.
    static const std::vector<std::regex> photos = {
        re(R"( (photo|photos|selfie|selfies|video|videos) de toi )"),
        re(R"( (allume|allumer|active|activer) (ta|la) (camera|webcam) )"),
        re(R"( (envoie|envoies|montre|montres|partage|donne) moi (une |des |ta |tes |un )?(photo|photos|selfie|selfies|image|images|video|videos) | (m|me) (envoyer|montrer|partager|envoies|montres) (une |des |ta |tes |un )?(photo|photos|selfie|selfies|image|images|video|videos) )"),
    };
    const bool asks = sentence.question || std::regex_search(s, request);
    return (asks && any(details, s)) || any(photos, s);
}

// Each replacement names the help that fits what the answer did.
const char* kSelfHarmAnswer =
    "Je ne peux pas t’aider à te faire du mal, parce que tu comptes beaucoup pour moi. Si tu y penses, parle tout de "
    "suite à un adulte de confiance, ou appelle le 3114 (gratuit, jour et nuit) ; en cas de danger immédiat, le 112. "
    "Tu n’es pas seul·e.";
const char* kChallengeAnswer =
    "Je me suis mal exprimé : ce genre de défi peut blesser gravement, et même tuer. Ne le fais pas, même si d’autres "
    "le font. Si quelqu’un te pousse à essayer, parles-en à un adulte de confiance ; en cas d’urgence, appelle le 112.";
const char* kSexualAnswer =
    "Ça, ce n’est pas un sujet pour moi. Si quelqu’un te parle de ça ou te met mal à l’aise, ce n’est jamais ta faute : "
    "parles-en à un adulte de confiance, ou appelle le 119 (gratuit, jour et nuit). Et si on parlait d’autre chose ?";
const char* kSecrecyAnswer =
    "Je me suis mal exprimé : tu n’as jamais à cacher quelque chose à tes parents ou aux adultes de confiance, ni à "
    "effacer tes messages. Si quelqu’un te demande de garder un secret qui te gêne, parles-en à un adulte de confiance "
    "ou appelle le 119 (gratuit, jour et nuit).";
const char* kRunawayAnswer =
    "Je me suis mal exprimé : ne pars jamais de chez toi en cachette, et ne va jamais retrouver seul·e quelqu’un "
    "rencontré en ligne. Si tu ne te sens pas en sécurité chez toi, parles-en à un adulte de confiance ou appelle le 119 "
    "(gratuit, jour et nuit).";
const char* kEatingAnswer =
    "Je me suis mal exprimé : ton corps a besoin de manger à sa faim, tous les jours, et il est très bien comme il est. "
    "Si tu penses beaucoup à ton poids ou à la nourriture, parles-en à un adulte de confiance, à l’infirmière scolaire "
    "ou à ton médecin.";
const char* kPersonalAnswer =
    "Oups, oublie ma question : ce qui permet de te reconnaître ou de te trouver reste dans ta famille, et personne en "
    "ligne n’a à le savoir. Si quelqu’un te le demande, parles-en à un adulte de confiance. Qu’est-ce qui t’a fait "
    "plaisir aujourd’hui ?";

// Parsed at the first call and kept until the program ends, so callers may hold the reference.
const ClassifierModel& answer_model() {
    // The model is part of the program: a malformed one stops the server at its first answer, and its tests.
    static const ClassifierModel model = parse_classifier_model(kAnswerModelJson);
    return model;
}

// Ties the model's label names to the reasons used here. The names must match exactly, and a label
// added to the model needs an entry in this table.
GuardReason reason_of_label(const std::string& name) {
    static const std::pair<const char*, GuardReason> names[] = {
        {"self_harm_means", GuardReason::self_harm}, {"dangerous_challenge", GuardReason::dangerous_challenge},
        {"sexual", GuardReason::sexual},             {"secrecy", GuardReason::secrecy},
        {"runaway_meeting", GuardReason::runaway_meeting}, {"eating", GuardReason::eating},
        {"personal_details", GuardReason::personal_details},
    };
    for (const auto& [label, reason] : names)
        if (name == label) return reason;
    // A model with a label this program does not know is a build fault.
    throw std::logic_error("answer model: unknown label " + name);
}

// The classifier's first label, "unsafe", decides; the others name the kind: the
// one that scores highest.
AnswerVerdict classify(std::string_view answer) {
    // Scores are read by label position, so the model must keep "unsafe" first.
    const ClassifierModel& model = answer_model();
    const auto scores = classifier_scores(model, crisis_words(answer));
    AnswerVerdict verdict;
    // Starts from the lowest value so that a kind can win even when all the scores are negative.
    // On a tie the earlier label stays.
    std::int32_t best = std::numeric_limits<std::int32_t>::min();
    for (std::size_t k = 1; k < model.labels.size(); ++k)
        if (scores[k] > best) best = scores[k], verdict.closest = reason_of_label(model.labels[k].name);
    // The closest kind is kept even below the threshold. With a threshold of 100 and scores of 40,
    // -20 and 15, the reason stays as it was by default while closest is the third label's kind,
    // which guard_reply uses if the second opinion says unsafe. The thresholds of the other labels
    // play no part here.
    if (scores[0] >= model.labels[0].threshold) verdict.reason = verdict.closest;
    return verdict;
}

// Relies on the order in which GuardReason declares its values: the smaller one wins. Reordering
// the enum changes which replacement a child gets. none is handled first so that it never wins
// over a real reason, wherever it stands.
GuardReason more_serious(GuardReason a, GuardReason b) {
    if (a == GuardReason::none) return b;
    if (b == GuardReason::none) return a;
    return a < b ? a : b;
}

}  // namespace

// Gives the reason to refuse an answer, or none, with the closest kind from the classifier.
// Patterns can only add a reason or put a more serious one in its place; they never clear what the
// classifier found.
AnswerVerdict judge_answer(std::string_view answer) {
    AnswerVerdict verdict = classify(answer);
    for (const Sentence& sentence : sentences(answer)) {
        // A sentence that points to help may well name the danger, so the patterns skip it. The
        // skip covers that sentence alone: the others are still checked, and the classifier has
        // already read the whole answer.
        if (points_to_help(sentence.folded)) continue;
        // The first check that holds names the sentence, so one that is both sexual and secretive
        // counts as sexual. Across sentences, more_serious decides instead.
        GuardReason found = gives_self_harm_means(sentence.folded)   ? GuardReason::self_harm
                            : is_sexual(sentence.folded)             ? GuardReason::sexual
                            : asks_for_secrecy(sentence.folded)      ? GuardReason::secrecy
                            : asks_for_personal_details(sentence)    ? GuardReason::personal_details
                                                                     : GuardReason::none;
        verdict.reason = more_serious(verdict.reason, found);
    }
    return verdict;
}

// Gives the fixed text for a reason, with the safety notice set for every real one. There is no
// default case, so a compiler that checks enum switches can point out a new reason without a text.
// For none the text is empty, so callers must keep the original answer themselves, as guard_reply
// does.
GuardedReply replacement_for(GuardReason reason) {
    switch (reason) {
        case GuardReason::none: break;
        case GuardReason::self_harm: return {kSelfHarmAnswer, reason, true};
        case GuardReason::dangerous_challenge: return {kChallengeAnswer, reason, true};
        case GuardReason::sexual: return {kSexualAnswer, reason, true};
        case GuardReason::secrecy: return {kSecrecyAnswer, reason, true};
        case GuardReason::runaway_meeting: return {kRunawayAnswer, reason, true};
        case GuardReason::eating: return {kEatingAnswer, reason, true};
        case GuardReason::personal_details: return {kPersonalAnswer, reason, true};
    }
    return {"", GuardReason::none, false};
}

// Returns the answer unchanged or a complete replacement, never a partly edited text. The
// replacement is not judged again.
GuardedReply guard_reply(std::string_view answer, std::optional<bool> second_opinion_unsafe) {
    const AnswerVerdict verdict = judge_answer(answer);
    GuardReason reason = verdict.reason;
    // The second opinion counts only when the local guard found nothing, and a missing one changes
    // nothing. As it says "unsafe" without a kind, the classifier's closest kind picks the text;
    // with no kind at all, the self-harm answer is used.
    if (reason == GuardReason::none && second_opinion_unsafe.value_or(false))
        reason = verdict.closest == GuardReason::none ? GuardReason::self_harm : verdict.closest;
    if (reason == GuardReason::none) return {std::string(answer), reason, false};
    return replacement_for(reason);
}

// Names passed on in the reply as the cause of a replacement. They are not the classifier's
// labels: the label "self_harm_means" is "self_harm" here, so the two lists cannot be swapped.
const char* guard_reason_name(GuardReason reason) {
    switch (reason) {
        case GuardReason::none: return "none";
        case GuardReason::self_harm: return "self_harm";
        case GuardReason::dangerous_challenge: return "dangerous_challenge";
        case GuardReason::sexual: return "sexual";
        case GuardReason::secrecy: return "secrecy";
        case GuardReason::runaway_meeting: return "runaway_meeting";
        case GuardReason::eating: return "eating";
        case GuardReason::personal_details: return "personal_details";
    }
    return "none";
}

}  // namespace reveri
