// The bounded walk over a real folder tree, and the ordering of its hits.
#include "files/search.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace reveri::files {
namespace {

using testing::TempTree;

std::set<std::string> namesOf(const std::vector<FoundItem>& found)
{
    std::set<std::string> names;
    for (const auto& f : found) names.insert(f.hit.name);
    return names;
}

std::vector<std::string> namesOf(const std::vector<FileHit>& hits)
{
    std::vector<std::string> names;
    for (const auto& h : hits) names.push_back(h.name);
    return names;
}

TEST(WalkUserFolders, SkipsHiddenTemporaryBulkyAndLinkedItems)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    t.file("docs/rapport.txt");
    t.file("docs/Sous dossier/Rapport final.odt");
    t.file("docs/.rapport-cache");
    t.file("docs/.git/rapport.txt");
    t.file("docs/~$rapport.docx");
    t.file("docs/~rapport.tmp");
    for (const char* bulky : {"node_modules", "AppData", "Cache", "target", "vendor", "$Recycle.Bin", "NODE_MODULES"})
        t.file(std::string("docs/") + bulky + "/rapport.txt");
    t.file("ailleurs/rapport-externe.txt");
    t.link("docs/rapport-lien.txt", t / "docs/rapport.txt");
    t.link("docs/dossier-lien", t / "ailleurs");
    t.link("docs/boucle", t / "docs");

    const auto found = walkUserFolders({"rapport"}, {docs});
    EXPECT_EQ(namesOf(found), (std::set<std::string>{"rapport.txt", "Rapport final.odt"}));
    EXPECT_EQ(found.size(), 2u) << "nothing is reached twice";
}

TEST(WalkUserFolders, ListsFoldersSevenDeepAndEntersSixDeep)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    std::string folder = "docs";
    for (int depth = 0; depth <= 8; ++depth) {
        t.file(folder + "/profond-" + std::to_string(depth) + ".txt");
        t.folder(folder + "/profond-dossier-" + std::to_string(depth));
        folder += "/n" + std::to_string(depth + 1);
    }

    std::set<std::string> expected;
    for (int depth = 0; depth <= 7; ++depth) expected.insert("profond-" + std::to_string(depth) + ".txt");
    for (int depth = 0; depth <= 6; ++depth) expected.insert("profond-dossier-" + std::to_string(depth));
    const auto found = walkUserFolders({"profond"}, {docs});
    EXPECT_EQ(namesOf(found), expected);
    for (const auto& f : found)
        if (f.hit.name == "profond-7.txt") {
            EXPECT_EQ(f.depth, 7);
        }
}

TEST(WalkUserFolders, DescribesWhereEachHitIs)
{
    TempTree t;
    const std::string docs = t.folder("Documents").string();
    t.file("Documents/plan.txt", 1'700'000'000);
    t.folder("Documents/Projets/Plans 2024", 1'600'000'000);

    auto found = walkUserFolders({"plan"}, {docs});
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.hit.name < b.hit.name; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].hit.path, docs + "/Projets/Plans 2024");
    EXPECT_EQ(found[0].hit.folder, "Documents/Projets");
    EXPECT_TRUE(found[0].hit.isDir);
    EXPECT_EQ(found[0].hit.modified, 1'600'000'000u);
    EXPECT_EQ(found[1].hit.path, docs + "/plan.txt");
    EXPECT_EQ(found[1].hit.folder, "Documents");
    EXPECT_FALSE(found[1].hit.isDir);
    EXPECT_EQ(found[1].hit.modified, 1'700'000'000u);

    const Json json = toJson(found[1].hit);
    EXPECT_EQ(json, (Json{{"path", docs + "/plan.txt"},
                          {"name", "plan.txt"},
                          {"folder", "Documents"},
                          {"modified", 1'700'000'000u},
                          {"is_dir", false}}));
}

TEST(WalkUserFolders, NamesThatAreNotUtf8ComeWithReplacementCharacters)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    t.file("docs/devis-\xe9t\xe9.txt"); // Latin-1 bytes
    const auto found = walkUserFolders({"devi"}, {docs});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].hit.name, "devis-\uFFFDt\uFFFD.txt");
}

TEST(WalkUserFolders, StopsOnItsBudgets)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    for (int i = 0; i < 5; ++i) t.file("docs/note-" + std::to_string(i) + ".txt");
    t.file("docs/plus bas/note-profonde.txt");
    const auto now = std::chrono::steady_clock::now();

    // The budget of 3 ends the first listing at its third entry: no other folder is listed.
    const auto found = walkUserFolders({"note"}, {docs}, WalkBudget{3, now + std::chrono::hours(1)});
    EXPECT_LE(found.size(), 3u);
    EXPECT_FALSE(namesOf(found).contains("note-profonde.txt"));

    EXPECT_TRUE(walkUserFolders({"note"}, {docs}, WalkBudget{60'000, now - std::chrono::seconds(1)}).empty());
}

// The last root is walked first; a root far larger than the budget, flat or
// in folders, must leave the others their part of it.
TEST(WalkUserFolders, EveryRootIsSearchedWhateverTheOthersHold)
{
    const struct {
        const char* name;
        int folders; // of the big root; 0: all its files in the root itself
        int filesEach;
    } cases[] = {{"flat", 0, 300}, {"in folders", 30, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree t;
        t.file("Documents/Impôts/rapport annuel.pdf");
        for (int f = 0; f < std::max(c.folders, 1); ++f)
            for (int i = 0; i < c.filesEach; ++i)
                t.file(c.folders ? "Vidéos/dossier " + std::to_string(f) + "/clip " + std::to_string(i) + ".mp4"
                                 : "Vidéos/clip " + std::to_string(i) + ".mp4");
        t.file("Images/rapport photo.jpg");
        for (int i = 0; i < 5; ++i) t.file("Images/photo " + std::to_string(i) + ".jpg");
        const std::vector<std::string> roots = {(t / "Documents").string(), (t / "Images").string(),
                                                (t / "Vidéos").string()};
        const auto found =
            walkUserFolders({"rapport"}, roots, WalkBudget{60, std::chrono::steady_clock::now() + std::chrono::hours(1)});
        EXPECT_EQ(namesOf(found), (std::set<std::string>{"rapport annuel.pdf", "rapport photo.jpg"}));
    }
}

// What a small root leaves unused goes to the others, whichever order the roots
// come in, and a listing cut by the budget goes on where it stopped.
TEST(WalkUserFolders, RootsShareTheWholeBudgetAndExamineNothingTwice)
{
    TempTree t;
    for (int i = 0; i < 2; ++i) t.file("Documents/fichier " + std::to_string(i) + ".txt");
    for (int i = 0; i < 100; ++i) t.file("Vidéos/fichier " + std::to_string(i) + ".mp4");
    const std::string docs = (t / "Documents").string();
    const std::string videos = (t / "Vidéos").string();
    for (const auto& roots : {std::vector{docs, videos}, std::vector{videos, docs}}) {
        SCOPED_TRACE(roots.front());
        const auto found =
            walkUserFolders({"fichier"}, roots, WalkBudget{50, std::chrono::steady_clock::now() + std::chrono::hours(1)});
        std::set<std::string> paths;
        for (const auto& f : found) paths.insert(f.hit.path);
        EXPECT_EQ(found.size(), 50u) << "every entry examined is a hit here";
        EXPECT_EQ(paths.size(), found.size());
        EXPECT_TRUE(namesOf(found).contains("fichier 0.txt"));
        EXPECT_TRUE(namesOf(found).contains("fichier 1.txt"));
    }
}

TEST(BestHits, OrdersByRankThenDepthThenNewestKeepingDiscoveryOrder)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    t.file("docs/facture 2023.pdf", 1000);        // rank 0, depth 0
    t.file("docs/facture 2024.pdf", 2000);        // rank 0, depth 0, newer
    t.file("docs/sous/facture mai.pdf", 9000);    // rank 0, depth 1
    t.file("docs/facture-gaz.pdf", 100);          // rank 1
    t.file("docs/ma facture.pdf", 5000);          // rank 2, tie with the next
    t.file("docs/ta facture.pdf", 5000);
    for (int i = 1; i <= 5; ++i)
        t.file("docs/sous/vieille facture " + std::to_string(i) + ".pdf", 100 + i); // rank 2, depth 1

    const auto found = walkUserFolders({"facture"}, {docs});
    ASSERT_EQ(found.size(), 11u);
    std::vector<std::string> tied; // in discovery order
    for (const auto& f : found)
        if (f.hit.name == "ma facture.pdf" || f.hit.name == "ta facture.pdf") tied.push_back(f.hit.name);

    const std::vector<std::string> expected = {
        "facture 2024.pdf",   "facture 2023.pdf", "facture mai.pdf",          "facture-gaz.pdf", tied[0], tied[1],
        "vieille facture 5.pdf", "vieille facture 4.pdf"};
    EXPECT_EQ(namesOf(bestHits(found)), expected);
}

TEST(BestHits, EqualHitsComeInWalkOrderLastRootFirst)
{
    TempTree t;
    const std::string docs = t.folder("docs").string();
    const std::string videos = t.folder("videos").string();
    t.file("docs/vacances.txt", 1000);
    t.file("videos/vacances.mp4", 1000);
    const auto hits = findFiles("vacances", {docs, videos});
    EXPECT_EQ(namesOf(hits), (std::vector<std::string>{"vacances.mp4", "vacances.txt"}));
}

} // namespace
} // namespace reveri::files
