// The settings file where Windows programs keep theirs: %APPDATA%\fr.reveri.desktop.
#include "api/server_address.h"
#include "api/settings.h"
#include "files/path_text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace reveri;
namespace fs = std::filesystem;

fs::path roamingAppData()
{
    PWSTR raw = nullptr;
    EXPECT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw)));
    fs::path path(raw);
    CoTaskMemFree(raw);
    return path;
}

TEST(WindowsSettings, LivesInRoamingAppDataAndIsReplacedWhole)
{
    const api::SettingsFile settings;
    const auto path = settings.configFilePath();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path.value(), roamingAppData() / L"fr.reveri.desktop" / L"config.json");

    ASSERT_EQ(settings.setServerAddress("https://premier.example"), std::nullopt);
    ASSERT_EQ(settings.setServerAddress("https://café.example/base/"), std::nullopt);
    EXPECT_EQ(settings.readServerAddress().value(), "https://café.example/base");
    std::string content;
    {
        // Closed before the folder is removed: Windows keeps an open file.
        std::ifstream in(path.value(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(content, "{\n  \"api_url\": \"https://café.example/base\"\n}");
    // Only the file itself: the temporary one was moved over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.value().parent_path()), {}), 1);
    fs::remove_all(path.value().parent_path());
}

TEST(WindowsSettings, AFileInTheFolderPlaceGivesTheSystemDescription)
{
    const fs::path scratch = fs::temp_directory_path() / L"reveri-settings-blocked";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::ofstream(scratch / L"blocked") << "x";
    const api::SettingsFile settings{scratch / L"blocked" / L"fr.reveri.desktop"};
    const auto failure = settings.setServerAddress("https://host");
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->empty());
    // No folder, so no file: the built-in address.
    EXPECT_EQ(settings.readServerAddress().value(), std::string(api::kDefaultApiUrl));
    fs::remove_all(scratch);
}

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file the user made read-only is left as it is; one with a typo is an error, not the
// built-in server.
TEST(WindowsSettings, AReadOnlyOrUnusableFileIsNeitherReplacedNorReadAsTheDefault)
{
    const fs::path scratch = fs::temp_directory_path() / L"reveri-settings-kept";
    fs::remove_all(scratch);
    const api::SettingsFile settings{scratch};
    ASSERT_EQ(settings.setServerAddress("https://kept.example"), std::nullopt);
    const fs::path file = scratch / L"config.json";
    const std::string previous = contentOf(file);

    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto refused = settings.setServerAddress("https://other.example");
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->starts_with("Enregistrement impossible : ")) << *refused;
    EXPECT_EQ(contentOf(file), previous);
    EXPECT_EQ(settings.readServerAddress().value(), "https://kept.example");
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), {}), 1);
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));

    std::ofstream(file, std::ios::binary) << "{\"api_url\": \"https://kept.example\"";
    const auto typo = settings.readServerAddress();
    ASSERT_FALSE(typo.ok()) << typo.value();
    EXPECT_TRUE(typo.error().starts_with("Fichier de réglages inutilisable (")) << typo.error();
    fs::remove_all(scratch);
}

TEST(WindowsSettings, SavingThroughASymbolicLinkWritesItsTarget)
{
    const fs::path scratch = fs::temp_directory_path() / L"reveri-settings-linked";
    fs::remove_all(scratch);
    fs::create_directories(scratch / L"synced");
    fs::create_directories(scratch / L"fr.reveri.desktop");
    const fs::path target = scratch / L"synced" / L"reveri.json";
    const fs::path link = scratch / L"fr.reveri.desktop" / L"config.json";
    std::ofstream(target, std::ios::binary) << "{\"api_url\": \"https://old.example\"}";
    // Wine answers success and makes no link.
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        fs::remove_all(scratch);
        GTEST_SKIP() << "no symbolic links here";
    }
    const api::SettingsFile settings{scratch / L"fr.reveri.desktop"};
    ASSERT_EQ(settings.setServerAddress("https://new.example"), std::nullopt);
    EXPECT_TRUE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(contentOf(target), "{\n  \"api_url\": \"https://new.example\"\n}");
    EXPECT_EQ(settings.readServerAddress().value(), "https://new.example");
    fs::remove_all(scratch);
}

} // namespace
