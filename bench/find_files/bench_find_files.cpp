// Times find_files over a generated tree of 60,000 entries and, in the same
// run, `find` over the same tree. Prints figures; never fails on time.
//   bench_find_files [RUNS]
#include "files/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEntries = 60'000;

const std::vector<std::string> kRoots = {"Documents", "Bureau", "Téléchargements", "Images", "Musique", "Vidéos"};
const std::vector<std::string> kFolderWords = {"Réunions", "Congés été", "Impôts", "Crèche", "Noël en famille",
                                               "Santé", "École", "Voyage à Sète", "Déménagement", "Archives"};
const std::vector<std::string> kFileWords = {"facture électricité", "relevé bancaire", "photo été",
                                             "déclaration impôts", "compte rendu réunion", "devis rénovation",
                                             "bulletin scolaire", "ordonnance", "contrat de location",
                                             "chanson française", "vidéo anniversaire", "reçu"};
const std::vector<std::string> kExtensions = {".pdf", ".odt", ".jpg", ".mp3", ".mp4", ".txt"};

// Four folder levels of four under each root, files spread evenly: 60,000 entries in all.
std::size_t buildTree(const fs::path& base)
{
    std::vector<fs::path> folders;
    std::size_t entries = 0;
    for (const auto& root : kRoots) {
        fs::create_directories(base / root);
        std::vector<fs::path> level = {base / root};
        folders.push_back(base / root);
        for (int depth = 1; depth <= 4; ++depth) {
            std::vector<fs::path> next;
            for (const auto& parent : level)
                for (int i = 0; i < 4; ++i) {
                    const auto word = kFolderWords[(next.size() + static_cast<std::size_t>(depth)) % kFolderWords.size()];
                    next.push_back(parent / (word + " " + std::to_string(depth) + "-" + std::to_string(i)));
                    fs::create_directory(next.back());
                    ++entries;
                }
            folders.insert(folders.end(), next.begin(), next.end());
            level = std::move(next);
        }
    }
    for (std::size_t n = 0; entries < kEntries; ++n, ++entries) {
        const auto& folder = folders[n % folders.size()];
        const auto name = kFileWords[n % kFileWords.size()] + " " + std::to_string(2015 + n % 10) + " n" +
                          std::to_string(n) + kExtensions[n % kExtensions.size()];
        std::ofstream(folder / name);
    }
    return entries;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double runFind(const std::vector<std::string>& roots, const std::vector<std::string>& words)
{
    std::vector<std::string> args = {"find"};
    args.insert(args.end(), roots.begin(), roots.end());
    for (const auto& w : words) {
        args.push_back("-iname");
        args.push_back("*" + w + "*");
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string pattern = (fs::temp_directory_path() / "reveri-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const fs::path base(pattern);

    const auto built = Clock::now();
    const std::size_t entries = buildTree(base);
    std::printf("tree: %zu entries under %zu roots in %s (built in %.0f ms)\n", entries, kRoots.size(),
                base.c_str(), std::chrono::duration<double, std::milli>(Clock::now() - built).count());

    std::vector<std::string> roots;
    for (const auto& r : kRoots) roots.push_back(fs::canonical(base / r).string());

    const std::vector<std::string> queries = {"facture", "photos été 2019", "Déclaration impôts 2024",
                                              "introuvable"};
    std::printf("%-26s %6s %14s %12s %7s\n", "query", "hits", "find_files ms", "find ms", "ratio");
    for (const auto& query : queries) {
        const auto words = reveri::files::tokenizeQuery(query);
        std::vector<double> ours, theirs;
        std::size_t hits = 0;
        reveri::files::findFiles(query, roots); // warm the cache like find's first run below
        runFind(roots, words);
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            hits = reveri::files::findFiles(query, roots).size();
            ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            theirs.push_back(runFind(roots, words));
        }
        const double a = median(ours), b = median(theirs);
        std::printf("%-26s %6zu %14.1f %12.1f %6.2fx\n", ("\"" + query + "\"").c_str(), hits, a, b, a / b);
    }
    std::printf("(median of %d runs each; find_files limits: 60,000 entries, 4 s, 8 results)\n", runs);

    std::error_code ignored;
    fs::remove_all(base, ignored);
    return 0;
}
