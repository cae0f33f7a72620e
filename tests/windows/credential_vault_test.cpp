// The device token's entry in the Credential Manager, read back through the
// system's own functions so the entry's exact shape is checked, not only our
// round trip.
#include "api/vault.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <wincred.h>

#include <memory>
#include <string>

namespace {

using namespace reveri;

struct CredFreer {
    void operator()(CREDENTIALW* c) const { CredFree(c); }
};
using Credential = std::unique_ptr<CREDENTIALW, CredFreer>;

Credential readRaw(const wchar_t* target)
{
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &raw)) return nullptr;
    return Credential(raw);
}

std::unique_ptr<api::TokenEntry> openEntry(std::optional<std::string> profile = std::string())
{
    auto entry = api::makeSystemVault(std::move(profile))->open();
    EXPECT_TRUE(entry.ok()) << entry.error();
    return entry.ok() ? std::move(entry.value()) : nullptr;
}

class CredentialVault : public ::testing::Test {
protected:
    void SetUp() override
    {
        CredDeleteW(L"api-token.Reveri Desktop", CRED_TYPE_GENERIC, 0);
        CredDeleteW(L"api-token/essai.Reveri Desktop", CRED_TYPE_GENERIC, 0);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(CredentialVault, StoresOneGenericEntryWithTheTokenAsUtf16)
{
    auto entry = openEntry();
    ASSERT_TRUE(entry);
    const std::string token = "jeton-é-\xF0\x9F\x94\x91"; // é and a character outside the BMP
    ASSERT_EQ(entry->store(token).kind, api::VaultOutcome::Kind::Done);

    const Credential stored = readRaw(L"api-token.Reveri Desktop");
    ASSERT_TRUE(stored) << GetLastError();
    EXPECT_EQ(stored->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(std::wstring(stored->UserName), L"api-token");
    EXPECT_EQ(stored->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    const std::wstring expected = L"jeton-\u00e9-\U0001F511";
    ASSERT_EQ(stored->CredentialBlobSize, expected.size() * sizeof(wchar_t)); // no terminator
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(stored->CredentialBlob), expected.size()), expected);

    const api::TokenRead read = openEntry()->read();
    EXPECT_EQ(read.kind, api::TokenRead::Kind::Found);
    EXPECT_EQ(read.text, token);
}

TEST_F(CredentialVault, ReplaceForgetAndNothingStored)
{
    auto entry = openEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->read().kind, api::TokenRead::Kind::NoEntry);
    EXPECT_EQ(entry->forget().kind, api::VaultOutcome::Kind::NoEntry);

    ASSERT_EQ(entry->store("premier").kind, api::VaultOutcome::Kind::Done);
    ASSERT_EQ(entry->store("second").kind, api::VaultOutcome::Kind::Done);
    EXPECT_EQ(entry->read().text, "second");
    auto present = api::tokenPresent(*entry);
    ASSERT_TRUE(present.ok());
    EXPECT_TRUE(present.value());

    EXPECT_EQ(entry->forget().kind, api::VaultOutcome::Kind::Done);
    EXPECT_EQ(entry->read().kind, api::TokenRead::Kind::NoEntry);
    EXPECT_FALSE(readRaw(L"api-token.Reveri Desktop"));
}

TEST_F(CredentialVault, BlankTokenCountsAsNotPaired)
{
    auto entry = openEntry();
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->store(" \t\u3000").kind, api::VaultOutcome::Kind::Done);
    auto present = api::tokenPresent(*entry);
    ASSERT_TRUE(present.ok());
    EXPECT_FALSE(present.value());
}

TEST_F(CredentialVault, NamedProfileHasItsOwnEntry)
{
    ASSERT_EQ(openEntry("essai")->store("du profil").kind, api::VaultOutcome::Kind::Done);
    EXPECT_EQ(openEntry()->read().kind, api::TokenRead::Kind::NoEntry);
    const Credential stored = readRaw(L"api-token/essai.Reveri Desktop");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::wstring(stored->UserName), L"api-token/essai");

    auto unusable = api::makeSystemVault(std::nullopt)->open();
    ASSERT_FALSE(unusable.ok());
    EXPECT_FALSE(unusable.error().empty());
}

} // namespace
