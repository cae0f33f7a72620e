#include "api/server_address.h"
#include "api/settings.h"
#include "address_cases.h"
#include "test_support.h"

#include <fstream>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using namespace reveri;
using api::normalizeServerAddress;
using namespace apitest::addresses;

TEST(ServerAddress, NormalizesOrRefusesEachTypedAddress)
{
    for (const AddressCase& c : kAddresses) {
        const auto result = normalizeServerAddress(c.typed);
        if (c.stored) {
            ASSERT_TRUE(result.ok()) << c.typed << ": " << result.error();
            EXPECT_EQ(result.value(), c.stored) << c.typed;
            // The settings file is normalised again when read: a stored address must stay as it is.
            const auto again = normalizeServerAddress(result.value());
            ASSERT_TRUE(again.ok()) << c.stored;
            EXPECT_EQ(again.value(), result.value()) << c.typed;
        } else {
            ASSERT_FALSE(result.ok()) << c.typed << " was stored as " << result.value();
            EXPECT_EQ(result.error(), *c.error) << c.typed;
        }
    }
}

TEST(ServerAddress, DefaultPassesItsOwnRules)
{
    const auto def = normalizeServerAddress(api::kDefaultApiUrl);
    ASSERT_TRUE(def.ok());
    EXPECT_EQ(def.value(), api::kDefaultApiUrl);
    EXPECT_TRUE(def.value().starts_with("https://")) << def.value();
    EXPECT_TRUE(normalizeServerAddress(api::kExampleApiUrl).ok());
}

// --- settings file ----------------------------------------------------------

class SettingsFileTest : public ::testing::Test {
protected:
    apitest::TempDir dir;
    api::SettingsFile settings{dir.path() / "nested" / "fr.reveri.desktop"};
    std::filesystem::path file() const { return dir.path() / "nested" / "fr.reveri.desktop" / "config.json"; }

    void write(const std::string& content)
    {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << content;
    }
    std::string content() const
    {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(SettingsFileTest, ReadsTheDefaultFromEveryUnusableFile)
{
    const std::string def(api::kDefaultApiUrl);
    EXPECT_EQ(settings.readServerAddress(), def); // no file
    for (const char* bad : {R"({"api_url": 42})", "not json", R"({"api_url": "http://myserver"})", "[\"https://a\"]",
                            R"({"api_url": null})", "", "{\"api_url\": \"https://\xff\"}"}) {
        write(bad);
        EXPECT_EQ(settings.readServerAddress(), def) << bad;
    }
}

TEST_F(SettingsFileTest, ReNormalizesAHandEditedFileAndIgnoresOtherMembers)
{
    write(R"({"theme": "dark", "api_url": "  https://Edited.example/base//  ", "n": [1, 2]})");
    EXPECT_EQ(settings.readServerAddress(), "https://Edited.example/base");
}

TEST_F(SettingsFileTest, WritesExactlyOneMemberInThePrettyForm)
{
    write(R"({"theme": "dark", "api_url": "https://old"})");
    ASSERT_EQ(settings.setServerAddress("  https://myserver/  "), std::nullopt);
    EXPECT_EQ(content(), "{\n  \"api_url\": \"https://myserver\"\n}");
    EXPECT_EQ(settings.readServerAddress(), "https://myserver");

    ASSERT_EQ(settings.setServerAddress("https://café.example/\"q\""), std::nullopt);
    EXPECT_EQ(content(), "{\n  \"api_url\": \"https://café.example/\\\"q\\\"\"\n}");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file().parent_path()), {}), 1);
}

TEST_F(SettingsFileTest, RefusedAddressLeavesThePreviousFileUntouched)
{
    const std::string previous = "{\"api_url\": \"https://kept\", \"x\": 1}";
    write(previous);
    EXPECT_EQ(settings.setServerAddress(" \t\u3000"), "L'adresse du serveur ne peut pas être vide.");
    EXPECT_EQ(settings.setServerAddress("http://192.168.1.10"), kHttpsOnly);
    EXPECT_EQ(settings.setServerAddress("https://user@host"), kNoCredentials);
    EXPECT_EQ(content(), previous);
}

// POSIX permissions and messages; the Windows settings tests check their own.
#ifndef _WIN32
TEST_F(SettingsFileTest, ReportsAFolderThatCannotBeCreatedOrWritten)
{
    // A file where the folder should be: the system's description, no prefix.
    std::ofstream(dir.path() / "nested") << "x";
    EXPECT_EQ(settings.setServerAddress("https://host"), std::string("Not a directory"));
    EXPECT_EQ(settings.readServerAddress(), std::string(api::kDefaultApiUrl));

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    api::SettingsFile readOnly{dir.path() / "ro"};
    std::filesystem::create_directories(dir.path() / "ro");
    ::chmod((dir.path() / "ro").c_str(), 0500);
    EXPECT_EQ(readOnly.setServerAddress("https://host"), "Enregistrement impossible : Permission denied");
}
#endif

} // namespace
