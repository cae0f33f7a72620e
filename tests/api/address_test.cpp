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

// The built-in server only while no file exists: a file there that gives no address (a typo
// made by hand, say) would otherwise send the device token to a server the user never chose.
TEST_F(SettingsFileTest, ReadsTheDefaultOnlyWhenNoFileExists)
{
    const auto none = settings.readServerAddress();
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(none.value(), api::kDefaultApiUrl);

    const std::string noAddress = "Il n’indique pas d’adresse de serveur (api_url).";
    const std::string notJson = "Son contenu n’est pas un objet JSON valide.";
    const std::pair<const char*, std::string> unusable[] = {
        {"{\n  \"api_url\": \"https://mine.example\"\n", notJson},
        {"{\n  \"api_url\": \"https://mine.example\",\n}", notJson},
        {"{\n  \"api_ur\": \"https://mine.example\"\n}", noAddress},
        {R"({"api_url": 42})", noAddress},
        {R"({"api_url": null})", noAddress},
        {"not json", notJson},
        {"[\"https://a\"]", notJson},
        {"", notJson},
        {R"({"api_url": "http://myserver"})", kHttpsOnly},
        {"{\"api_url\": \"https://\xff\"}", "Son contenu n’est pas du texte UTF-8."},
    };
    for (const auto& [content, reason] : unusable) {
        write(content);
        const auto read = settings.readServerAddress();
        ASSERT_FALSE(read.ok()) << content << " gave " << read.value();
        EXPECT_EQ(read.error(), "Fichier de réglages inutilisable (" + file().string() + "). " + reason +
                                    " Enregistrez de nouveau l’adresse du serveur.")
            << content;
    }
    // Saving an address is the way out: it replaces the file whole.
    ASSERT_EQ(settings.setServerAddress("https://mine.example"), std::nullopt);
    EXPECT_EQ(settings.readServerAddress().value(), "https://mine.example");
}

TEST_F(SettingsFileTest, ReNormalizesAHandEditedFileAndIgnoresOtherMembers)
{
    write(R"({"theme": "dark", "api_url": "  https://Edited.example/base//  ", "n": [1, 2]})");
    EXPECT_EQ(settings.readServerAddress().value(), "https://Edited.example/base");
}

TEST_F(SettingsFileTest, WritesExactlyOneMemberInThePrettyForm)
{
    write(R"({"theme": "dark", "api_url": "https://old"})");
    ASSERT_EQ(settings.setServerAddress("  https://myserver/  "), std::nullopt);
    EXPECT_EQ(content(), "{\n  \"api_url\": \"https://myserver\"\n}");
    EXPECT_EQ(settings.readServerAddress().value(), "https://myserver");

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
    // No folder, so no file: the built-in address.
    EXPECT_EQ(settings.readServerAddress().value(), std::string(api::kDefaultApiUrl));

    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    api::SettingsFile readOnly{dir.path() / "ro"};
    std::filesystem::create_directories(dir.path() / "ro");
    ::chmod((dir.path() / "ro").c_str(), 0500);
    EXPECT_EQ(readOnly.setServerAddress("https://host"), "Enregistrement impossible : Permission denied");
}

TEST_F(SettingsFileTest, AFileThatCannotBeReadIsAnErrorNotTheDefault)
{
    namespace fs = std::filesystem;
    const auto reason = [&](const std::string& why) {
        return "Fichier de réglages inutilisable (" + file().string() + "). " + why +
               " Enregistrez de nouveau l’adresse du serveur.";
    };
    fs::create_directories(file());
    EXPECT_EQ(settings.readServerAddress().error(), reason("Ce n’est pas un fichier."));
    fs::remove(file());
    // A link into a folder that is not mounted today, say.
    fs::create_symlink(dir.path() / "elsewhere" / "config.json", file());
    EXPECT_EQ(settings.readServerAddress().error(), reason("Le lien mène à un fichier absent."));
    fs::create_directories(dir.path() / "elsewhere");
    std::ofstream(dir.path() / "elsewhere" / "config.json") << R"({"api_url": "https://linked.example"})";
    EXPECT_EQ(settings.readServerAddress().value(), "https://linked.example");

    if (::geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
    ::chmod((dir.path() / "elsewhere" / "config.json").c_str(), 0);
    EXPECT_EQ(settings.readServerAddress().error(), reason("Lecture impossible : Permission denied."));
}

// A config.json the user linked elsewhere (a synced folder) is written where the link points.
TEST_F(SettingsFileTest, SavingThroughALinkWritesItsTargetAndKeepsTheLink)
{
    namespace fs = std::filesystem;
    const fs::path synced = dir.path() / "synced";
    fs::create_directories(synced);
    fs::create_directories(file().parent_path());
    struct LinkCase {
        const char* name;
        fs::path link;   // what config.json points at
        fs::path target; // the file that ends up written
        bool existing;
    };
    const LinkCase cases[] = {
        {"absolute", synced / "a.json", synced / "a.json", true},
        {"relative", fs::path("..") / ".." / "synced" / "b.json", synced / "b.json", true},
        {"through a second link", synced / "hop", synced / "c.json", true},
        {"to a file not made yet", synced / "d.json", synced / "d.json", false},
    };
    fs::create_symlink("c.json", synced / "hop");
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file());
        fs::create_symlink(c.link, file());
        if (c.existing) {
            std::ofstream(c.target) << R"({"api_url": "https://old.example"})";
            fs::permissions(c.target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        ASSERT_EQ(settings.setServerAddress("https://new.example/"), std::nullopt);
        ASSERT_TRUE(fs::is_symlink(file()));
        EXPECT_EQ(fs::read_symlink(file()), c.link);
        std::ifstream in(c.target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\n  \"api_url\": \"https://new.example\"\n}");
        if (c.existing) {
            EXPECT_EQ(fs::status(c.target).permissions(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        }
        EXPECT_EQ(settings.readServerAddress().value(), "https://new.example");
    }
    // Nothing left beside the link or the files.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(synced), {}), 5);
}

// Checked on the mode, not only by access(): root would rename over it all the same.
TEST_F(SettingsFileTest, AReadOnlyFileIsLeftAsItIs)
{
    namespace fs = std::filesystem;
    const std::string previous = R"({"api_url": "https://kept.example"})";
    write(previous);
    fs::create_directories(dir.path() / "synced");
    std::ofstream(dir.path() / "synced" / "config.json") << previous;
    for (const fs::path& readOnly : {file(), dir.path() / "synced" / "config.json"}) {
        SCOPED_TRACE(readOnly.string());
        if (readOnly != file()) {
            fs::remove(file());
            fs::create_symlink(readOnly, file());
        }
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_EQ(settings.setServerAddress("https://other.example"), "Enregistrement impossible : Permission denied");
        std::ifstream in(readOnly, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), previous);
        EXPECT_EQ(settings.readServerAddress().value(), "https://kept.example");
    }
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), {}), 1);
}
#endif

} // namespace
