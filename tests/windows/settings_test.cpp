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
    EXPECT_EQ(settings.readServerAddress(), "https://café.example/base");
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
    EXPECT_EQ(settings.readServerAddress(), std::string(api::kDefaultApiUrl));
    fs::remove_all(scratch);
}

} // namespace
