// Search roots, reveal, open folder and open link, with a recording desktop.
#include "files/actions.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <map>

namespace reveri::files {
namespace {

using testing::TempTree;

// Checks which search roots, reveals, links, folders and queries the file actions accept, without
// starting any program. This opener stands in for the desktop: it logs each request as a verb and
// its argument, then returns the preset failure, where nullopt means success. The tests build real
// files and links in a temporary tree or give fixed inputs, call an action, then compare both the
// answer and the log. An empty log proves that a refused input never reached the desktop.
class RecordingOpener final : public DesktopOpener {
public:
    std::optional<std::string> openUri(const std::string& uri) override { return record("uri " + uri); }
    std::optional<std::string> openFolder(const std::string& path) override { return record("folder " + path); }
    void showItem(const std::string& path, std::function<void(OpenOutcome)> done) override
    {
        done(record("show " + path));
    }

    std::vector<std::string> calls;
    std::optional<std::string> failure;

private:
    std::optional<std::string> record(std::string call)
    {
        calls.push_back(std::move(call));
        return failure;
    }
};

// The fake opener answers at once, so the answer is there on return.
Answer reveal(const std::string& path, const std::vector<std::string>& roots, DesktopOpener& opener)
{
    // The callback writes to this local by reference, which holds only because it runs before
    // revealFile() returns. If it is never called, the caller gets the error "no answer" instead
    // of an empty optional.
    std::optional<Answer> answer;
    revealFile(path, roots, opener, [&](Answer a) { answer = std::move(a); });
    return answer.value_or(Answer::error("no answer"));
}

FolderResolver resolverFor(std::map<FolderKind, std::string> folders)
{
    // The map is captured by copy because the returned resolver outlives this function's
    // parameter.
    return [folders](FolderKind kind) -> std::optional<std::string> {
        auto it = folders.find(kind);
        if (it == folders.end()) return std::nullopt;
        return it->second;
    };
}

TEST(SearchRoots, CanonicalWithoutHomeDuplicatesOrNestedFolders)
{
    TempTree t;
    const std::string home = t.folder("home").string();
    for (const char* f : {"home/Documents/Musique", "home/Bureau", "home/Images", "home/a/b", "home/Vidéos"}) t.folder(f);
    // Two links inside home, one to a subfolder and one back to home itself, so that roots can be
    // compared by where they lead and not by their spelling.
    t.link("home/lien-images", t / "home/Images");
    t.link("home/lien-maison", t / "home");
    const auto at = [&](const char* relative) { return (t / relative).string(); };
    using enum FolderKind;

    struct Case {
        const char* what;
        std::map<FolderKind, std::string> folders;
        std::vector<std::string> roots;
    };
    // Expected roots are canonical paths in order. In the fourth case Documents gives home/a/b and
    // Downloads gives home/Bureau; then Videos gives home/a, which holds home/a/b, so that root
    // goes and home/a comes last: Bureau, a. In the duplicates case the trailing slash of
    // "home/Documents/" does not make it a different folder.
    const std::vector<Case> cases = {
        {"kind order, links resolved",
         {{Videos, at("home/Vidéos")}, {Documents, at("home/Documents")}, {Pictures, at("home/lien-images")}},
         {at("home/Documents"), at("home/Images"), at("home/Vidéos")}},
        {"home folder counts as unset, also through a link",
         {{Documents, at("home")}, {Desktop, at("home/lien-maison")}, {Music, at("home/Bureau")}},
         {at("home/Bureau")}},
        {"duplicates and nested folders dropped",
         {{Documents, at("home/Documents")}, {Desktop, at("home/Documents/")}, {Music, at("home/Documents/Musique")},
          {Pictures, at("home/lien-images")}, {Videos, at("home/Images")}},
         {at("home/Documents"), at("home/Images")}},
        {"a later folder holding an earlier one replaces it",
         {{Documents, at("home/a/b")}, {Downloads, at("home/Bureau")}, {Videos, at("home/a")}},
         {at("home/Bureau"), at("home/a")}},
        {"missing folders skipped", {{Documents, at("home/absent")}, {Desktop, ""}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(searchRoots(resolverFor(c.folders), home), c.roots) << c.what;
}

TEST(RevealFile, ShowsOnlyItemsStrictlyInsideARoot)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    t.file("docs/contrat.pdf");
    t.folder("docs/Projets");
    t.file("docs2/voisin.txt");
    t.file("dehors/secret.txt");
    t.link("docs/vers-dehors.txt", t / "dehors/secret.txt");
    t.link("dehors/vers-docs.pdf", t / "docs/contrat.pdf");
    // The only root is docs. The sibling docs2 begins with the same characters, so a plain string
    // prefix test would wrongly let it in.
    const std::vector<std::string> roots = {docs};

    struct Case {
        std::string path;
        std::string shown; // empty: refused with `error`
        std::string error;
    };
    const std::string cannotShow = "Ce fichier ne peut pas être montré.";
    // The resolved target decides, not the path as written: a link outside docs that leads into it
    // is shown under its target's path, while a link inside docs that leads out is refused. The
    // root itself is refused with or without a trailing slash. The path with an embedded NUL must
    // not be cut down to contrat.pdf, which exists and would be shown.
    const std::vector<Case> cases = {
        {docs + "/contrat.pdf", docs + "/contrat.pdf", ""},
        {docs + "/Projets", docs + "/Projets", ""},
        {docs + "/Projets/../contrat.pdf", docs + "/contrat.pdf", ""},
        {(t / "dehors/vers-docs.pdf").string(), docs + "/contrat.pdf", ""},
        {docs, "", cannotShow},
        {docs + "/", "", cannotShow},
        {(t / "docs2/voisin.txt").string(), "", cannotShow}, // shares the root's prefix only
        {(t / "dehors/secret.txt").string(), "", cannotShow},
        {docs + "/vers-dehors.txt", "", cannotShow},
        {docs + "/../dehors/secret.txt", "", cannotShow},
        {"/etc/hostname", "", cannotShow},
        {docs + "/absent.pdf", "", "Fichier introuvable."},
        {"", "", "Fichier introuvable."},
        {docs + "/contrat.pdf" + std::string(1, '\0') + "x", "", "Fichier introuvable."},
    };
    for (const auto& c : cases) {
        RecordingOpener opener;
        const Answer answer = reveal(c.path, roots, opener);
        if (c.shown.empty()) {
            EXPECT_EQ(answer.error(), c.error) << c.path;
            // A refusal must come before the desktop is asked, so the error text alone is not
            // enough.
            EXPECT_TRUE(opener.calls.empty()) << c.path;
        } else {
            EXPECT_TRUE(answer.ok()) << c.path;
            EXPECT_EQ(opener.calls, std::vector<std::string>{"show " + c.shown}) << c.path;
        }
    }

    // The path is valid here, so the error can only come from the opener, and its text must reach
    // the caller unchanged.
    RecordingOpener failing;
    failing.failure = "Le gestionnaire de fichiers ne répond pas.";
    EXPECT_EQ(reveal(docs + "/contrat.pdf", roots, failing).error(), *failing.failure);
}

TEST(OpenExternal, OpensOnlyShortHttpsAndMailtoLinks)
{
    const std::string refused = "Ce lien ne peut pas être ouvert.";
    const std::string longLink = "https://exemple.fr/" + std::string(2000 - 19, 'a');
    ASSERT_EQ(longLink.size(), 2000u);
    // Schemes are matched in lower case from the very first character, so a leading space or
    // "HTTPS" is refused. The NUL case passes its length, 20, because a string built from the
    // pointer alone would stop before the NUL. In UTF-8, U+0085 and U+00A0 share the lead byte C2
    // and differ only in the second, so both sides of that boundary are tried.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://exemple.fr/facture?id=3", true},
        {"mailto:ami@exemple.fr", true},
        {"mailto:", true},
        {"https://exemple.fr/un chemin/é", true},
        {longLink, true},
        {longLink + "b", false},
        {"http://exemple.fr", false},
        {"HTTPS://exemple.fr", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {" https://exemple.fr", false},
        {"https://exemple.fr/\nautre", false},
        {"https://exemple.fr/\r", false},
        {std::string("https://exemple.fr/\0", 20), false},
        {"https://exemple.fr/\x7f", false},
        {"https://exemple.fr/\u0085", false}, // C1 control
        {"https://exemple.fr/\u00a0", true},  // first character after the C1 range
        {"", false},
    };
    for (const auto& [url, opens] : cases) {
        RecordingOpener opener;
        const Answer answer = openExternal(url, opener);
        if (opens) {
            EXPECT_TRUE(answer.ok()) << url;
            // The link must arrive exactly as given: the space and the é in "un chemin/é" are not
            // escaped on the way.
            EXPECT_EQ(opener.calls, std::vector<std::string>{"uri " + url});
        } else {
            EXPECT_EQ(answer.error(), refused) << url;
            EXPECT_TRUE(opener.calls.empty()) << url;
        }
    }

    RecordingOpener failing;
    failing.failure = "Aucune application pour « https ».";
    EXPECT_EQ(openExternal("https://exemple.fr", failing).error(), *failing.failure);
}

TEST(OpenFolder, OpensOnlyTheSixKindsWhenSet)
{
    // Only Downloads is set, so "documents" is a known kind without a folder and gets the same
    // error as an unknown name. Names must match exactly, including case and trailing spaces.
    const auto resolve = resolverFor({{FolderKind::Downloads, "/maison/Téléchargements"}});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"downloads", "folder /maison/Téléchargements"},
        {"documents", ""}, // not set
        {"Documents", ""},
        {"bureau", ""},
        {"downloads ", ""},
        {"", ""},
    };
    for (const auto& [kind, call] : cases) {
        RecordingOpener opener;
        const Answer answer = openFolder(kind, resolve, opener);
        if (call.empty()) {
            EXPECT_EQ(answer.error(), "Dossier inconnu.") << kind;
            EXPECT_TRUE(opener.calls.empty());
        } else {
            EXPECT_TRUE(answer.ok()) << kind;
            EXPECT_EQ(opener.calls, std::vector<std::string>{call});
        }
    }
}

TEST(FindFilesAnswer, AQueryWithoutWordsNeverTouchesTheDisk)
{
    for (const char* query : {"les des sur", "a b", ""}) {
        bool rootsAsked = false;
        // The roots come through a callback so that the test can see whether they were requested.
        // Had they been, the walk would have started at "/".
        const Answer answer = findFilesAnswer(query, [&] {
            rootsAsked = true;
            return std::vector<std::string>{"/"};
        });
        // Such a query is not an error: its answer is an empty array.
        EXPECT_EQ(answer.value(), Json::array()) << query;
        EXPECT_FALSE(rootsAsked) << query;
    }
}

TEST(FindFilesAnswer, GivesAtMostEightHits)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    // Twelve files match, more than the limit, and the plural "Photos" still finds names
    // containing "photo".
    for (int i = 0; i < 12; ++i) t.file("docs/photo " + std::to_string(i) + ".jpg");
    const Answer answer = findFilesAnswer("Photos", [&] { return std::vector<std::string>{docs}; });
    ASSERT_TRUE(answer.value().is_array());
    EXPECT_EQ(answer.value().size(), 8u);
}

TEST(FindFilesAnswer, TheWalkTimeCountsFromTheCall)
{
    // A call that waited past its 4 seconds answers at once with what it has: nothing.
    TempTree t;
    const std::string docs = t.folder("docs").string();
    t.file("docs/photo.jpg");
    const auto roots = [&] { return std::vector<std::string>{docs}; };
    // The last argument lies one second in the past, so no time is left for the walk. The same
    // query without it finds the file, which shows that time, not matching, caused the empty
    // result.
    EXPECT_EQ(findFilesAnswer("photo", roots, std::chrono::steady_clock::now() - std::chrono::seconds(1)).value(), Json::array());
    EXPECT_EQ(findFilesAnswer("photo", roots).value().size(), 1u);
}

} // namespace
} // namespace reveri::files
