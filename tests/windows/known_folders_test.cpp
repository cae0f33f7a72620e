// The user folders from the known-folder service, their final paths, and the
// search roots built from them.
#include "files/folders.h"
#include "files/path_text.h"
#include "platform/user_places.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>

namespace {

using namespace reveri;
namespace fs = std::filesystem;

std::string known(const KNOWNFOLDERID& id)
{
    PWSTR raw = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &raw)));
    const std::string path = files::utf8FromPath(fs::path(raw));
    CoTaskMemFree(raw);
    return path;
}

TEST(KnownFolders, EachKindIsItsKnownFolder)
{
    const std::pair<files::FolderKind, const KNOWNFOLDERID*> kinds[] = {
        {files::FolderKind::Documents, &FOLDERID_Documents}, {files::FolderKind::Desktop, &FOLDERID_Desktop},
        {files::FolderKind::Downloads, &FOLDERID_Downloads}, {files::FolderKind::Pictures, &FOLDERID_Pictures},
        {files::FolderKind::Music, &FOLDERID_Music},         {files::FolderKind::Videos, &FOLDERID_Videos}};
    for (const auto& [kind, id] : kinds) EXPECT_EQ(files::resolveUserFolder(kind), known(*id));
}

TEST(KnownFolders, CanonicalPathsAreFinalAndRootsLieInsideNone)
{
    const std::string documents = known(FOLDERID_Documents);
    fs::create_directories(files::pathFromUtf8(documents) / L"Été" / L"sous");
    const auto canonical = files::canonicalPath(documents + "\\Été\\.\\sous\\..");
    ASSERT_TRUE(canonical);
    EXPECT_TRUE(canonical->starts_with("\\\\?\\")) << *canonical;
    EXPECT_TRUE(canonical->ends_with("\\Documents\\Été")) << *canonical;
    EXPECT_FALSE(files::canonicalPath(documents + "\\absent"));

    const auto roots = files::searchRoots();
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(roots.front(), files::canonicalPath(documents));
    for (const std::string& a : roots)
        for (const std::string& b : roots) EXPECT_FALSE(files::isStrictlyInside(a, b)) << a << " in " << b;
    EXPECT_TRUE(files::isStrictlyInside(*canonical, roots.front()));
    EXPECT_FALSE(files::isStrictlyInside(roots.front() + "2\\x", roots.front()));
    fs::remove_all(files::pathFromUtf8(documents) / L"Été");
}

TEST(KnownFolders, ComputerNameIsTheSystemOne)
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(name, &size));
    EXPECT_EQ(platform::computerName(), files::utf8FromPath(fs::path(std::wstring(name, size))));
}

} // namespace
