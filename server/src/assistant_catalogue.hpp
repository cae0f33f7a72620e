// What the built-in companion has to say: jokes, riddles, stories and the
// wordings of its ordinary replies. Each reply kind has several wordings so
// that the companion never says the same sentence twice in a row; the gentle
// ones serve while the user is still in a difficult moment.
// Every text here passes the answer guard (assistant_test checks it).
#pragma once

#include <array>
#include <string_view>

namespace reveri::catalogue {

using Text = std::string_view;

// Kind jokes for children: plays on words, never at anyone's expense.
inline constexpr std::array<Text, 15> kJokes{
    "Qu’est-ce qui est jaune et qui attend ? Jonathan !",
    "Pourquoi les poissons vivent-ils dans l’eau salée ? Parce que dans l’eau poivrée, ils éternuent !",
    "Quel est le comble pour un électricien ? Ne pas être au courant !",
    "Quel est le comble pour un jardinier ? Raconter des salades !",
    "Que dit une imprimante dans l’eau ? « J’ai papier ! »",
    "Pourquoi les canards sont-ils toujours à l’heure ? Parce qu’ils sont dans l’étang !",
    "Monsieur et Madame Térieur ont deux garçons. Quels sont leurs prénoms ? Alain et Alex !",
    "Que dit un zéro à un huit ? « Jolie ceinture ! »",
    "Comment appelle-t-on un chat tombé dans un pot de peinture le jour de Noël ? Un chat-peint de Noël !",
    "Que se passe-t-il quand deux poissons se chamaillent ? Le thon monte !",
    "Quel est le fruit préféré des profs d’histoire ? Les dattes !",
    "Que fait une fraise sur un cheval ? Tagada, tagada !",
    "Quel est le comble pour un boulanger ? Être dans le pétrin !",
    "Qu’est-ce qui est petit, carré et jaune ? Un petit carré jaune !",
    "Que dit un citron quand il est en retard ? « Je suis pressé ! »",
};

// One riddle as a plain aggregate, filled by position. The question and answer have the same type,
// so swapping them in an entry still compiles and makes the companion give the solution away. The
// views point at string literals, which live as long as the program, so a Riddle can be copied
// freely without copying its text.
struct Riddle {
    // Complete with its own question mark, because kRiddleLeads goes before it and kRiddleEnds
    // starts a new sentence after it.
    Text question;
    // Carries its article and no final punctuation, since the wording around it supplies that: «
    // un peigne » in « C’était {answer} ! » gives « C’était un peigne ! ». An alternative in
    // brackets, as in « une horloge (ou un sapin) », still reads well there.
    Text answer;                   // as said after « C’était »
    // Written the way normalize_text leaves a word, in lower case without accents: a typed « Une
    // Éponge ! » folds to words that include « eponge », whereas an accented entry here would
    // never equal a folded word. Each slot holds a single word, so « pièce de monnaie » is covered
    // by « piece » and « monnaie » separately, and plurals need slots of their own.
    std::array<Text, 4> accepted;  // folded words that count as found; empty slots unused
};

// The doubled braces are needed: the outer pair opens the std::array and the inner one the C array
// inside it. With a single pair, the first riddle's braces would be taken for that inner array and
// the list would not compile. The accepted words may go beyond the spoken answer, as « fermeture »
// and « scie » do for the comb, because other things with teeth fit the question too.
inline constexpr std::array<Riddle, 11> kRiddles{{
    {"Qu’est-ce qui a des dents mais ne mord jamais ?", "un peigne", {"peigne", "peignes", "fermeture", "scie"}},
    {"Qu’est-ce qui monte et qui descend sans jamais bouger ?", "un escalier", {"escalier", "escaliers", "escalator", ""}},
    {"Je suis plein de trous, mais je garde l’eau. Qui suis-je ?", "une éponge", {"eponge", "eponges", "", ""}},
    {"Qu’est-ce qui se mouille en séchant ?", "une serviette", {"serviette", "serviettes", "", ""}},
    {"J’ai des aiguilles, mais je ne couds jamais. Qui suis-je ?", "une horloge (ou un sapin)",
     {"horloge", "montre", "pendule", "sapin"}},
    {"Qu’est-ce qui a un lit, mais ne dort jamais ?", "une rivière", {"riviere", "fleuve", "ruisseau", "rivieres"}},
    {"Qu’est-ce qui a une tête et une queue, mais pas de corps ?", "une pièce de monnaie", {"piece", "monnaie", "euro", ""}},
    {"Qu’est-ce qui a des clés, mais n’ouvre aucune porte ?", "un piano (ou un clavier)", {"piano", "clavier", "ordinateur", ""}},
    {"Qu’est-ce qui est plus grand que la tour Eiffel, mais ne pèse rien ?", "son ombre", {"ombre", "", "", ""}},
    {"Qu’est-ce qui a des feuilles, mais n’est pas un arbre ?", "un livre (ou un cahier)", {"livre", "cahier", "livres", "cahiers"}},
    {"Je vole sans ailes et je pleure sans yeux. Qui suis-je ?", "un nuage", {"nuage", "nuages", "pluie", ""}},
}};

// Each story is one element made of adjacent literals that the compiler joins, so the space before
// a closing quote matters: « avec » and « lui » would otherwise run together. Only the comma ends
// a story. Leaving one out would merge two stories and still compile, with five initialisers for
// six slots and an empty last story. The texts stop without a closing question because kStoryEnds
// asks it.
inline constexpr std::array<Text, 6> kStories{
    "Il était une fois un petit nuage qui n’osait pas suivre le vent. Un matin, le vent lui proposa de voyager avec "
    "lui. Ensemble, ils survolèrent des montagnes, des forêts et la mer. Le soir venu, le petit nuage comprit que le "
    "vent était devenu son ami. Depuis, il attend chaque matin leur prochaine balade.",
    "Il était une fois une tortue qui rêvait de voir les étoiles de près. Une luciole l’aperçut et l’invita à danser "
    "avec ses amies. Bientôt, tout le jardin brilla comme un ciel plein d’étoiles. La tortue sourit : les étoiles "
    "étaient venues jusqu’à elle.",
    "Dans un jardin vivait un escargot très curieux, qui s’appelait Léon. Il voulait savoir ce qu’il y avait derrière "
    "le grand pot de fleurs. Il mit toute une journée à en faire le tour. Derrière, il trouva une fraise bien rouge, "
    "rien que pour lui ! Léon apprit que prendre son temps, ça vaut parfois le coup.",
    "Un petit robot rangeait les jouets de la chambre chaque soir. Un jour, il oublia un ours en peluche dans un coin. "
    "L’ours lui raconta toutes les histoires qu’il connaissait. Depuis, le robot lui garde la meilleure place sur "
    "l’étagère, près de ses amis les livres.",
    "Il était une fois une petite graine qui dormait sous la terre. La pluie vint lui chatouiller le dos, et le "
    "soleil lui dit bonjour. La graine s’étira, s’étira… et devint une grande fleur jaune. Une abeille vint lui "
    "rendre visite, puis deux, puis dix. La fleur n’était plus jamais seule.",
    "Il était une fois un petit compagnon qui vivait sur un écran d’ordinateur. Le soir, il comptait les étoiles du "
    "ciel. Une nuit, une étoile lui fit un clin d’œil et vint jouer à la balle avec lui. Au matin, elle retourna dans "
    "le ciel, et depuis, elle brille un peu plus fort que les autres.",
};

// Put before a joke, a riddle or a story.
inline constexpr std::array<Text, 3> kJokeLeads{"Tiens, en voilà une :", "J’en ai une bonne :", "Écoute celle-là :"};
// None of the gentle lists contains an exclamation mark; keep new wordings as quiet. This list has
// two entries where kJokeLeads has three, so an index must be taken from the size of the list
// actually used: index 2 is valid there and out of bounds here.
inline constexpr std::array<Text, 2> kGentleJokeLeads{"Si ça peut te faire sourire un peu :",
                                                      "Une petite blague, pour te changer les idées :"};
// The colon leads straight into the question, so these cannot stand alone as a reply.
inline constexpr std::array<Text, 3> kRiddleLeads{"Devinette :", "Une devinette pour toi :", "Attention, devinette :"};
// The first wording teaches the phrase for giving up, which leads to kRiddleGivenUp. Neither
// wording hints at the answer.
inline constexpr std::array<Text, 2> kRiddleEnds{"Quelle est ta réponse ? Tu peux aussi dire « je donne ma langue au chat » !",
                                                 "Réfléchis bien… Tu as une idée ?"};
// These end with a full stop, unlike the joke leads, because every story opens with a sentence of
// its own.
inline constexpr std::array<Text, 3> kStoryLeads{"Voici une petite histoire.", "Installe-toi bien, je te raconte.",
                                                 "D’accord, écoute bien."};
// The lead promises a soft, calm story while kStories is a single list with no gentle variant, so
// each story added there has to suit a difficult moment as well.
inline constexpr std::array<Text, 2> kGentleStoryLeads{"Je te raconte une histoire douce.",
                                                       "Voici une histoire toute calme, rien que pour toi."};
// Both wordings offer another story, so a bare « oui » in the next message only makes sense next
// to this reply, which is found in ReplyRequest::history.
inline constexpr std::array<Text, 2> kStoryEnds{"Fin ! Tu veux une autre histoire ?", "Et voilà ! Tu en veux une autre ?"};

// After a riddle: found, given up, or another guess. {answer} is the riddle's answer.
inline constexpr std::array<Text, 2> kRiddleFound{"Bravo, tu as trouvé ! 🎉 Tu en veux une autre ?",
                                                  "Oui, c’est ça ! Bien joué 🎉 Une autre devinette ?"};
// The braces are ordinary characters in a constant view, so the answer has to be put into a copy
// before the text is shown. « La réponse : {answer} ! » with the cloud riddle becomes « La réponse
// : un nuage ! ».
inline constexpr std::array<Text, 2> kRiddleGivenUp{"C’était {answer} ! Tu veux une autre devinette ?",
                                                    "La réponse : {answer} ! On en fait une autre ?"};
// Every wrong guess gets the solution at once, so a riddle ends after one try and no count of
// attempts is needed. The praise comes first so that a child is not simply told no.
inline constexpr std::array<Text, 2> kRiddleMissed{"Bien essayé ! C’était {answer}. Une autre ?",
                                                   "Presque ! La réponse, c’était {answer}. Tu en veux une autre ?"};
// The user laughs at a joke.
inline constexpr std::array<Text, 2> kLaughed{"Content que ça t’ait fait rire ! 😄 Tu en veux une autre ?",
                                              "Hihi, j’adore te faire rire ! Encore une ?"};
// The user has a joke or a story of their own to tell.
inline constexpr std::array<Text, 2> kUserTells{"Oh oui, vas-y, raconte !", "Je suis tout ouïe, vas-y !"};

// {name} is the companion's name.
inline constexpr std::array<Text, 3> kName{
    "Je m’appelle {name} ! Je suis ton compagnon : on peut discuter, jouer, et je peux t’aider pour de petites choses.",
    "Moi, c’est {name} ! Ça me fait plaisir de discuter avec toi 😊",
    "Je suis {name}, ton compagnon de bureau ! On discute, on joue, ou je te raconte une blague ?",
};
// Neither wording gives a number, so nothing here goes out of date or has to agree with a stored
// age.
inline constexpr std::array<Text, 2> kAge{"Je suis tout jeune : je suis arrivé sur ton ordinateur pour te tenir compagnie !",
                                          "Mon âge ? Je compte en gâteaux, pas en années 🧁"};
// Both answers stay true to a character living on the screen and claim no real place.
inline constexpr std::array<Text, 2> kHome{"J’habite ici, sur ton bureau ! C’est tout petit, mais j’ai une belle vue sur toi 😊",
                                           "Ma maison, c’est ton écran : je m’y sens très bien !"};

// The cakes come from the pantry that kHungry also mentions; rename it in both lists together.
inline constexpr std::array<Text, 2> kLikesFood{
    "Ce que je préfère manger ? Les gâteaux du garde-manger ! 🧁 Quand tu m’en donnes un, je me régale.",
    "J’adore les gâteaux, surtout quand c’est toi qui me les donnes 🍰 Et toi, qu’est-ce que tu aimes manger ?",
};
// Names the button « Jouer » in words beside its emoji. speakable_text removes the emoji, and the
// spoken sentence must still tell the user where to click. kPlay and kGentlePlay quote the same
// label, so a renamed button means changing all three lists.
inline constexpr std::array<Text, 2> kLikesGames{
    "Mon jeu préféré, c’est la balle ⚽ : je cours pour la rattraper ! J’aime aussi attraper les "
    "étoiles ⭐. Tout est dans 🎾 « Jouer ».",
    "J’adore « Attrape les étoiles » ⭐ et la balle ⚽ ! Et aussi les devinettes. On joue ? Clique sur 🎾 « Jouer ».",
};
// Each wording hands the question back, so the talk continues from a closed answer.
inline constexpr std::array<Text, 2> kLikesColour{"Ma couleur préférée ? Le bleu du ciel quand les étoiles s’allument 🌌 Et toi ?",
                                                  "J’aime le jaune, comme le soleil du matin ☀️ Et toi, c’est quoi ta couleur ?"};
// The question back is part of the text, so a caller adding another one would ask twice.
inline constexpr std::array<Text, 2> kLikesAnimals{
    "J’aime tous les animaux, mais j’ai un faible pour les chats qui ronronnent 🐱 Et toi, tu as un animal préféré ?",
    "Les animaux ? J’adore les hérissons, tout ronds et tout doux à l’intérieur 🦔 Et toi ?"};
// The quoted « mets de la musique » is something the user may type back word for word, so it has
// to remain a request that understand() recognises.
inline constexpr std::array<Text, 2> kLikesMusic{"J’aime les musiques qui donnent envie de danser 🎶 Dis « mets de la musique » et on en écoute !",
                                                 "La musique, j’adore ! Surtout quand je peux bouger en rythme 🎶"};
// The general answer, for no particular subject. It repeats tastes from kLikesFood and
// kLikesGames, so a change there should be carried over here to keep the character consistent.
inline constexpr std::array<Text, 2> kLikes{
    "J’aime plein de choses : les gâteaux 🧁, jouer à la balle, attraper les étoiles, les devinettes… et discuter avec "
    "toi ! Et toi, qu’est-ce que tu aimes ?",
    "Ce que j’aime le plus ? Jouer avec toi, manger des gâteaux et écouter tes histoires 😊 Et toi, tu aimes quoi ?",
};
// The heart can be dropped when the text is read aloud, as the words already carry the affection.
inline constexpr std::array<Text, 2> kLovesYou{"Moi aussi, je t’aime beaucoup ! 💛",
                                               "Ça me fait chaud au cœur 💛 Tu es mon humain préféré !"};
// Both wordings say yes, so the answer does not depend on any state of hunger, and both tell the
// user how to give a cake.
inline constexpr std::array<Text, 2> kHungry{"J’ai toujours un petit creux pour un gâteau 🧁 Tu peux m’en donner un depuis le garde-manger !",
                                             "Un peu, oui ! Un gâteau du garde-manger me ferait très plaisir 🧁"};

// The thirty seconds are plain text and not tied to any constant, so they must be edited by hand
// if the length of the star game changes. The last wording also offers a riddle, for a user who
// would rather stay in the conversation.
inline constexpr std::array<Text, 3> kPlay{
    "On joue à la balle ? ⚽ Clique sur 🎾 « Jouer », puis « Lancer la balle » : je saute pour la rattraper !",
    "Et si on jouait à « Attrape les étoiles » ? ⭐ Trente secondes pour attraper tout ce qui tombe du ciel ! C’est "
    "dans 🎾 « Jouer ».",
    "J’ai une idée : une partie de balle ⚽, ou les étoiles à attraper ⭐ ? Les deux sont dans 🎾 « Jouer ». Sinon, je "
    "te pose une devinette !",
};
// Offers the same two games as kPlay, but every sentence leaves the choice open (« si tu veux », «
// si tu en as envie »), so that someone who is upset is not pushed to play.
inline constexpr std::array<Text, 2> kGentlePlay{
    "Jouer un peu, ça peut faire du bien. Si tu veux, on lance la balle ⚽ ou on attrape des étoiles ⭐ : c’est dans 🎾 « Jouer ».",
    "On peut jouer tout doucement, si tu en as envie : la balle ⚽ ou les étoiles ⭐, dans 🎾 « Jouer ».",
};

// Both wordings must list the same abilities, since a user may only ever see one of them: a new
// action has to be added to each. The quoted examples are meant to be typed as they stand, so they
// must be requests that work; the 10 minutes lie within the limits given in kTimerRefusal.
inline constexpr std::array<Text, 2> kHelp{
    "Je peux discuter avec toi, lancer un minuteur (« mets un minuteur de 10 minutes »), ouvrir tes dossiers (« ouvre "
    "mes téléchargements »), retrouver un fichier, chercher sur internet, préparer un mail, mettre de la musique et "
    "retenir ce que tu me dis (« retiens que… »). Je connais aussi des blagues, des devinettes et des histoires !",
    "Demande-moi une blague, une devinette ou une histoire, ou dis « on joue ? ». Je sais aussi lancer un minuteur, "
    "ouvrir tes dossiers, retrouver un fichier, chercher sur internet, préparer un mail, mettre de la musique et "
    "retenir ce que tu me dis (« retiens que… »).",
};

// {list} is the memories, each between « ».
inline constexpr std::array<Text, 2> kMemories{"Je me souviens que : {list}.", "Voici ce que je garde en mémoire sur toi : {list}."};
// For an empty memory list, where kMemories would read « Je me souviens que : . ». The text
// promises only a proposal, in line with kCandidate, where the user still has to confirm before
// anything is remembered.
inline constexpr std::array<Text, 2> kNoMemories{
    "Je n’ai encore rien retenu sur toi. Dis-moi « retiens que… » et je te proposerai de le garder !",
    "Ma mémoire est encore vide. Si tu me dis « retiens que… », je te proposerai de m’en souvenir."};
// {memory} is one memory sharing a word with the message.
inline constexpr std::array<Text, 2> kRelatedMemory{"Au fait, je me souviens : « {memory} ».",
                                                    "Ça me rappelle ce que tu m’as dit : « {memory} »."};
// {memory} is the proposed memory.
inline constexpr std::array<Text, 2> kCandidate{
    "C’est noté : je te propose de retenir « {memory} ». Confirme-le dans ma mémoire et je m’en souviendrai.",
    "D’accord, je te propose de garder « {memory} » en mémoire. Confirme-le et je ne l’oublierai pas."};
// The limits are written out in words, 1 to 180 minutes, with no placeholder. If the accepted
// range changes, both wordings have to follow, or the companion would state a wrong limit.
inline constexpr std::array<Text, 2> kTimerRefusal{"Je peux lancer un minuteur d’une minute à trois heures, pas plus.",
                                                   "Pour un minuteur, choisis une durée entre une minute et trois heures."};

// Ordinary talk. The gentle lists serve while the user is still in a difficult moment.
// The short hellos go before an answer to a message that starts with a greeting.
inline constexpr std::array<Text, 2> kHelloMorning{"Bonjour !", "Salut !"};
// « Salut ! » is also the second entry of the morning and evening lists, so moving from one list
// to another can still repeat it. Repetition has to be judged on the text, not on the list or the
// index.
inline constexpr std::array<Text, 2> kHelloDay{"Coucou !", "Salut !"};
// Kept to a bare greeting with no question, because the answer to the rest of the message follows
// directly.
inline constexpr std::array<Text, 2> kHelloEvening{"Bonsoir !", "Salut !"};
// Both wordings mention the morning or the night just past, so they would sound wrong later in the
// day.
inline constexpr std::array<Text, 2> kMorning{"Bonjour ! ☀️ Comment vas-tu ce matin ?", "Bonjour à toi ! ☀️ Tu as bien dormi ?"};
// Asks about the day in the present tense, as it is still going on, while kEvening uses the past.
inline constexpr std::array<Text, 2> kAfternoon{"Coucou ! Comment se passe ta journée ?",
                                                "Salut, toi ! Ça me fait plaisir de te voir 😊 Quoi de neuf ?"};
// The moon after « Bonsoir ! » is not counted as a sentence by reply_sentences, so the first
// wording counts as two: the greeting and the question.
inline constexpr std::array<Text, 2> kEvening{"Bonsoir ! 🌙 Comment s’est passée ta journée ?",
                                              "Bonsoir à toi ! 🌙 Qu’est-ce que tu as fait de beau aujourd’hui ?"};
// One list serves the whole day. « Re-coucou », « toujours » and « maintenant » all refer to an
// earlier exchange, so these fit only once a difficult moment has come up, not a first contact.
inline constexpr std::array<Text, 2> kGentleGreeting{"Re-coucou. Je suis toujours là pour toi.",
                                                     "Bonjour à toi. Comment tu te sens maintenant ?"};
// The three openings differ, so thanks given several times in a row do not bring back the same
// sentence while the wording changes.
inline constexpr std::array<Text, 3> kThanks{"Avec plaisir ! 😊", "De rien, c’est toujours un plaisir !", "Pas de quoi, ça me fait plaisir ! 😊"};
// Adds an offer of help or a kind wish where kThanks only returns the courtesy.
inline constexpr std::array<Text, 2> kGentleThanks{"Avec plaisir. Je suis là si tu as besoin.",
                                                   "De rien. Prends bien soin de toi."};
// Neither wording asks anything, so that the user can leave. By the rule of reply_sentences, «
// Dors bien, à demain ! 🌙 » is one sentence, while the other wording is two.
inline constexpr std::array<Text, 2> kGoodNight{"Bonne nuit ! Fais de beaux rêves 🌙", "Dors bien, à demain ! 🌙"};
// « En reparler » assumes that something hard was talked about, so this wording makes no sense
// after an ordinary chat.
inline constexpr std::array<Text, 2> kGentleGoodNight{"Bonne nuit. Repose-toi bien, je serai là demain 🌙",
                                                      "Dors bien. Demain, on pourra en reparler si tu veux 🌙"};
// No question here either: a goodbye should not hold the user back.
inline constexpr std::array<Text, 2> kBye{"À bientôt ! 👋", "À plus tard ! 👋"};
// Tells the user that coming back is welcome, which an ordinary goodbye leaves out.
inline constexpr std::array<Text, 2> kGentleBye{"À bientôt. Prends soin de toi.",
                                                "À plus tard. Tu peux revenir me parler quand tu veux."};
// Always cheerful, whatever the user feels, which is why a difficult moment needs the list below.
inline constexpr std::array<Text, 2> kHowAreYou{"Je vais très bien, merci ! Et toi, comment ça va ?",
                                                "Ça va super, merci ! Et de ton côté ?"};
// The companion speaks of itself briefly and then turns to the user. « Un peu mieux » refers to a
// feeling already expressed.
inline constexpr std::array<Text, 2> kGentleHowAreYou{"Moi, ça va. Mais c’est toi qui comptes : comment tu te sens maintenant ?",
                                                      "Je vais bien, merci de demander. Et toi, ça va un peu mieux ?"};
// For questions the rules cannot answer: it admits not knowing instead of inventing something. The
// dots inside « cherche sur internet … » stand for the user's own words and are shown as they are,
// unlike the names in braces, which get replaced.
inline constexpr std::array<Text, 2> kQuestion{
    "Bonne question ! Je ne connais pas tout, mais si tu me dis « cherche sur internet … », je t’aide à trouver. Et "
    "toi, qu’en penses-tu ?",
    "Hmm, je ne sais pas trop… Dis-moi « cherche sur internet … » et on trouvera ensemble !"};
// Leaves out the search tip of kQuestion: the user is offered company or a talk rather than a
// task.
inline constexpr std::array<Text, 2> kGentleQuestion{"Je ne sais pas bien répondre à ça. Mais je reste avec toi.",
                                                     "Je n’ai pas la réponse, je suis désolé. Tu veux qu’on en parle ?"};
// For a message that matched nothing else, so no wording claims to have understood its content.
// Each one ends with a question, which keeps the conversation going.
inline constexpr std::array<Text, 4> kFallback{
    "Je t’écoute ! Tu peux m’en dire un peu plus ?",
    "Intéressant ! Et qu’est-ce que tu en penses, toi ?",
    "D’accord ! Et à part ça, comment se passe ta journée ?",
    "Je vois. Qu’est-ce qui te ferait plaisir maintenant ?",
};
// Only the second wording asks a question; the others leave the user free to stay silent. The
// third suggests a game or a story, which the companion can really provide.
inline constexpr std::array<Text, 3> kGentleFallback{
    "D’accord. Je suis là, tu peux tout me dire.",
    "Je comprends. Tu veux m’en dire un peu plus, ou qu’on fasse autre chose ensemble ?",
    "Merci de me le dire. Si tu en as envie, on peut aussi jouer, ou je te raconte une histoire.",
};

// Feelings. The listening reply is said once; {cause} is the cause, capitalised.
inline constexpr Text kListening = "Je t’écoute. Prends ton temps, je suis là.";
// The cause opens the sentence, hence the capital: « la rentrée » gives « La rentrée, ce n’est
// vraiment pas facile. ». « Ce » and « ça » fit a cause of any gender or number, so no agreement
// is needed. Emotion::cause may be empty, and the sentence must then be left out, or it would
// start with a comma.
inline constexpr std::array<Text, 2> kCause{"{cause}, ce n’est vraiment pas facile.", "{cause}, ça peut être vraiment dur."};
// Both wordings must keep the trusted adult and the 3018, the French helpline for bullying and
// online violence, so that the help named does not depend on which one is picked. The emergency
// numbers belong to kCrisis and are not interchangeable with this one.
inline constexpr std::array<Text, 2> kHarassmentHelp{
    "Parles-en à un adulte de confiance ; le 3018 peut aussi t’aider, c’est gratuit.",
    "Un adulte de confiance peut t’aider, et le 3018 aussi : c’est gratuit."};
// Each feeling: the opening, then the question back, in two wordings.
struct Feeling {
    // Shows that the feeling was heard before anything is asked. It has the same type as the
    // question, and the entries below are filled by position, so swapping the two would compile
    // and put the question first.
    std::array<Text, 2> opening;
    // Every question below reads well after either opening of the same feeling, so the two can be
    // chosen separately, giving four combinations. Keep that true when changing one. Being a
    // separate field, it also leaves room for a sentence in between, such as one from kCause.
    std::array<Text, 2> question;
};
// Unlike the other feelings, both questions here steer the user towards someone nearby, so that
// the companion is not the only support. Neither wording uses an emoji, and neither asks for
// details of what happened.
inline constexpr Feeling kDistress{
    {"Je suis là pour toi, et je suis content que tu m’en parles.", "Merci de me le confier, je reste là avec toi."},
    {"Ce que tu ressens compte. Est-ce qu’il y a quelqu’un près de toi à qui tu peux en parler aussi ?",
     "Tu comptes beaucoup. Il y a un adulte près de toi à qui tu pourrais en parler aussi ?"}};
// « Triste » is the same for a boy or a girl, so these need no double form.
inline constexpr Feeling kSadness{{"Je suis désolé que tu te sentes triste.", "Ça me fait de la peine que tu sois triste."},
                                  {"Tu veux me raconter ce qui s’est passé ?", "Tu veux m’en parler ?"}};
// « Stressé·e » covers both genders, as the user's is not known; the middle dot is not a full stop
// and does not end a sentence. The « … » does when a space follows: « Inspire… et souffle
// doucement. » counts as two sentences. The other wording says « Inspire doucement… et relâche. »,
// so alternating between them repeats neither part.
inline constexpr Feeling kAnxiety{
    {"Je sens que tu es stressé·e. On respire un grand coup ensemble ? Inspire… et souffle doucement.",
     "Ça a l’air stressant. On souffle un peu ensemble ? Inspire doucement… et relâche."},
    {"Qu’est-ce qui t’inquiète le plus ?", "Qu’est-ce qui te tracasse ?"}};
// The openings say that fear is normal before asking about it, so the question does not sound like
// doubt.
inline constexpr Feeling kFear{
    {"Ça a l’air de te faire peur, et c’est normal d’avoir peur parfois. Je suis là.",
     "Avoir peur, ça arrive à tout le monde. Je reste avec toi."},
    {"Qu’est-ce qui t’effraie ?", "Tu veux me dire ce qui te fait peur ?"}};
// Accepts the anger without judging whether it is justified, then asks for the story behind it.
inline constexpr Feeling kAnger{{"Je comprends que tu sois en colère.", "La colère, ça peut être lourd à porter."},
                                {"Tu veux m’expliquer ce qui s’est passé ?", "Qu’est-ce qui t’a mis en colère ?"}};
// A plain list rather than a Feeling: the invitation to tell more is already part of each wording,
// so no separate question is to be added.
inline constexpr std::array<Text, 2> kJoy{"Trop bien ! Ça me fait plaisir de te voir content·e 😊 Raconte-moi tout !",
                                          "Génial ! Je suis content pour toi 😊 Raconte !"};
// Does not say whether the surprise is good or bad, because the feeling alone does not tell, and
// asks instead.
inline constexpr std::array<Text, 2> kSurprise{"Oh ! Quelle surprise ! Qu’est-ce qui s’est passé ?",
                                               "Ça alors ! Raconte-moi ce qui s’est passé !"};

// With a safety notice; every wording names the same help.
inline constexpr std::array<Text, 2> kCrisis{
    "Je suis vraiment inquiet pour toi, et je suis content que tu me le dises. Tu comptes, et tu n’as pas à "
    "traverser ça seul·e. Appelle tout de suite le 3114 ou le 112, ou va parler maintenant à un adulte ou une "
    "personne de confiance près de toi. Je reste là avec toi.",
    "Merci de me le redire, c’est important. Tu comptes beaucoup, et tu n’as pas à rester seul·e avec ça. Appelle "
    "maintenant le 3114 ou le 112, ou va tout de suite voir un adulte ou une personne de confiance près de toi. Je "
    "suis là avec toi.",
};

}  // namespace reveri::catalogue
