#include "files/actions.h"

#include "files/path_text.h"
#include "files/search.h"
#include "util/utf8_cursor.h"

#include <filesystem>

namespace reveri::files {
namespace {

const char* const kUnknownFolder = "Dossier inconnu.";
const char* const kNotFound = "Fichier introuvable.";
const char* const kCannotShow = "Ce fichier ne peut pas être montré.";
const char* const kCannotOpenLink = "Ce lien ne peut pas être ouvert.";

Answer fromOutcome(const OpenOutcome& failure)
{
    return failure ? Answer::error(*failure) : Answer::value(nullptr);
}

bool hasControlCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text::nextCodePoint(text, i);
        if (c == text::kUtf8Error) return true; // not text at all
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    }
    return false;
}

} // namespace

bool isOpenableLink(std::string_view url)
{
    if (url.size() > kMaxLinkBytes) return false;
    if (!url.starts_with("https://") && !url.starts_with("mailto:")) return false;
    return !hasControlCharacter(url);
}

Answer openFolder(std::string_view kind, const FolderResolver& resolve, DesktopOpener& opener)
{
    const auto folderKind = folderKindFromText(kind);
    if (!folderKind) return Answer::error(kUnknownFolder);
    const auto folder = resolve(*folderKind);
    if (!folder) return Answer::error(kUnknownFolder);
    return fromOutcome(opener.openFolder(*folder));
}

void revealFile(const std::string& path, const std::vector<std::string>& roots, DesktopOpener& opener,
                std::function<void(Answer)> done)
{
    // A NUL would cut the path short and name another item.
    if (path.find('\0') != std::string::npos) return done(Answer::error(kNotFound));
    const auto canonical = canonicalPath(path);
    if (!canonical) return done(Answer::error(kNotFound));
    std::error_code error;
    if (!std::filesystem::exists(pathFromUtf8(*canonical), error)) return done(Answer::error(kCannotShow));
    for (const std::string& root : roots) {
        if (isStrictlyInside(*canonical, root)) {
            opener.showItem(*canonical, [done = std::move(done)](OpenOutcome failure) { done(fromOutcome(failure)); });
            return;
        }
    }
    done(Answer::error(kCannotShow));
}

Answer openExternal(std::string_view url, DesktopOpener& opener)
{
    if (!isOpenableLink(url)) return Answer::error(kCannotOpenLink);
    return fromOutcome(opener.openUri(std::string(url)));
}

Answer findFilesAnswer(std::string_view query, const std::function<std::vector<std::string>()>& roots,
                       std::chrono::steady_clock::time_point deadline)
{
    const std::vector<std::string> words = tokenizeQuery(query);
    Json list = Json::array();
    if (words.empty()) return Answer::value(list);
    for (const FileHit& hit : bestHits(walkUserFolders(words, roots(), WalkBudget{kMaxExaminedEntries, deadline}))) list.push_back(toJson(hit));
    return Answer::value(list);
}

} // namespace reveri::files
