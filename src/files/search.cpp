#include "files/search.h"

#include "files/folder_listing.h"
#include "files/path_text.h"
#include "files/text.h"
#include "util/utf8_cursor.h"

#include <algorithm>
#include <array>

namespace reveri::files {
namespace {

constexpr std::array<std::string_view, 6> kStopWords = {"les", "des", "sur", "mon", "une", "pour"};
constexpr std::array<std::string_view, 6> kSkippedFolderNames = {"appdata", "cache",  "node_modules",
                                                                 "target",  "vendor", "$recycle.bin"};

// Splits at runs of White_Space characters.
std::vector<std::string_view> splitWhiteSpace(std::string_view text)
{
    std::vector<std::string_view> pieces;
    std::ptrdiff_t start = -1;
    for (std::size_t i = 0; i < text.size();) {
        const auto at = static_cast<std::ptrdiff_t>(i);
        const char32_t c = text::nextCodePoint(text, i);
        const bool space = c != text::kUtf8Error && isWhiteSpace(c);
        if (space && start >= 0) {
            pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        } else if (!space && start < 0) {
            start = at;
        }
    }
    if (start >= 0) pieces.push_back(text.substr(static_cast<std::size_t>(start)));
    return pieces;
}

bool isStopWord(std::string_view word)
{
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

bool isSkippedFolderName(std::string_view lowerName)
{
    return std::find(kSkippedFolderNames.begin(), kSkippedFolderNames.end(), lowerName) !=
           kSkippedFolderNames.end();
}

std::string_view baseName(std::string_view path)
{
    const auto slash = path.rfind(kPathSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True when `path` is `root` or lies below it (both canonical).
bool isAtOrBelow(std::string_view path, std::string_view root)
{
    if (path.substr(0, root.size()) != root) return false;
    return path.size() == root.size() || root.ends_with(kPathSeparator) || path[root.size()] == kPathSeparator;
}

std::string displayFolder(std::string_view parent, const std::vector<std::string>& roots)
{
    for (const std::string& root : roots) {
        if (!isAtOrBelow(parent, root)) continue;
        std::string shown(baseName(root));
        std::string_view rest = parent.substr(root.size());
        if (!rest.empty() && rest.front() != kPathSeparator) shown += kPathSeparator;
        shown += rest;
        return validUtf8(shown);
    }
    return validUtf8(parent);
}

std::string joinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.ends_with(kPathSeparator)) path += kPathSeparator;
    path += name;
    return path;
}

} // namespace

std::vector<std::string> tokenizeQuery(std::string_view query)
{
    const std::string lower = lowercaseText(query);
    std::vector<std::string> words;
    for (std::string_view piece : splitWhiteSpace(lower)) {
        if (words.size() == kMaxQueryWords) break;
        if (characterCount(piece) < 3) continue;
        if (isStopWord(piece)) continue;
        std::string word(piece);
        if (word.ends_with('s') && characterCount(std::string_view(word).substr(0, word.size() - 1)) >= 3)
            word.pop_back();
        words.push_back(std::move(word));
    }
    return words;
}

int matchRank(std::string_view lowerName, const std::vector<std::string>& words)
{
    if (words.empty()) return 2;
    const auto lastSpace = lowerName.rfind(' ');
    const std::string_view head =
        trimWhiteSpace(lastSpace == std::string_view::npos ? lowerName : lowerName.substr(0, lastSpace));
    std::string joined;
    for (const std::string& w : words) {
        if (!joined.empty()) joined += ' ';
        joined += w;
    }
    const std::string& first = words.front();
    std::string_view headNoPlural = head;
    while (headNoPlural.ends_with('s')) headNoPlural.remove_suffix(1);
    if (head == joined || trimWhiteSpace(lowerName) == joined || headNoPlural == first) return 0;
    if (lowerName.starts_with(first)) return 1;
    return 2;
}

std::vector<FoundItem> walkUserFolders(const std::vector<std::string>& words, const std::vector<std::string>& roots)
{
    return walkUserFolders(words, roots, WalkBudget{kMaxExaminedEntries, std::chrono::steady_clock::now() + kMaxWalkTime});
}

std::vector<FoundItem> walkUserFolders(const std::vector<std::string>& words, const std::vector<std::string>& roots,
                                       const WalkBudget& budget)
{
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::string folder;
        int depth = 0;
        std::size_t listed = 0; // entries already examined in an earlier turn
    };
    std::vector<FoundItem> found;
    // One stack per root, the last root's first.
    std::vector<std::vector<Pending>> stacks;
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) stacks.push_back({Pending{*root, 0, 0}});
    std::size_t examined = 0;

    // Lists folders of `stack` until it is empty or this turn's part of a budget is spent.
    const auto takeTurn = [&](std::vector<Pending>& stack, std::size_t allowance, Clock::time_point turnEnd) {
        std::size_t used = 0;
        while (!stack.empty() && used < allowance && Clock::now() <= turnEnd) {
            const Pending next = std::move(stack.back());
            stack.pop_back();
            std::size_t seen = 0;
            bool cut = false;
            listFolder(next.folder, [&](const FolderEntry& entry, const ModifiedTime& modified) {
                if (seen < next.listed) {
                    ++seen;
                    return true;
                }
                if (used == allowance) {
                    cut = true;
                    return false;
                }
                ++seen;
                ++used;
                const std::string_view name = entry.name;
                if (name.front() == '.' || name.front() == '~') return true;
                if (entry.isLink) return true;

                const std::string lower = lowercaseText(name);
                if (entry.isDir && (next.depth > kDeepestEnteredFolder || isSkippedFolderName(lower))) return true;

                const bool matches = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
                    return lower.find(w) != std::string::npos;
                });
                if (matches) {
                    FoundItem item;
                    item.hit.path = validUtf8(joinPath(next.folder, name));
                    item.hit.name = validUtf8(name);
                    item.hit.folder = displayFolder(next.folder, roots);
                    item.hit.modified = modified();
                    item.hit.isDir = entry.isDir;
                    item.rank = matchRank(lower, words);
                    item.depth = next.depth;
                    found.push_back(std::move(item));
                }
                if (entry.isDir) stack.push_back({joinPath(next.folder, name), next.depth + 1, 0});
                return true;
            });
            // On top again: its rest comes before the folders found in it, as in one listing.
            if (cut) stack.push_back({next.folder, next.depth, seen});
        }
        examined += used;
    };

    for (;;) {
        std::size_t turnsLeft = 0;
        for (const auto& stack : stacks) turnsLeft += stack.empty() ? 0 : 1;
        if (turnsLeft == 0) break;
        for (auto& stack : stacks) {
            if (stack.empty()) continue;
            const Clock::time_point now = Clock::now();
            if (now > budget.deadline || examined >= budget.maxEntries) return found;
            // What a root leaves of its part goes to the roots after it.
            const std::size_t allowance = std::max<std::size_t>(1, (budget.maxEntries - examined) / turnsLeft);
            const Clock::time_point turnEnd = now + (budget.deadline - now) / turnsLeft;
            --turnsLeft;
            takeTurn(stack, allowance, turnEnd);
        }
    }
    return found;
}

std::vector<FileHit> bestHits(std::vector<FoundItem> found, std::size_t limit)
{
    std::stable_sort(found.begin(), found.end(), [](const FoundItem& a, const FoundItem& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.depth != b.depth) return a.depth < b.depth;
        return a.hit.modified > b.hit.modified;
    });
    std::vector<FileHit> hits;
    for (std::size_t i = 0; i < found.size() && i < limit; ++i) hits.push_back(std::move(found[i].hit));
    return hits;
}

std::vector<FileHit> findFiles(std::string_view query, const std::vector<std::string>& roots)
{
    const std::vector<std::string> words = tokenizeQuery(query);
    if (words.empty()) return {};
    return bestHits(walkUserFolders(words, roots));
}

Json toJson(const FileHit& hit)
{
    // Members in the order the page documents them.
    Json object = Json::object();
    object["path"] = hit.path;
    object["name"] = hit.name;
    object["folder"] = hit.folder;
    object["modified"] = hit.modified;
    object["is_dir"] = hit.isDir;
    return object;
}

} // namespace reveri::files
