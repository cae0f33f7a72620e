// The device token in the Windows Credential Manager: one generic credential,
// target "<account>.Reveri Desktop", user name the account, the token as
// UTF-16 LE without terminator, persisted for the user across logons.
#include "api/vault.h"

#include "platform/windows/wide_text.h"
#include "util/profile.h"

#include <windows.h>
#include <wincred.h>

#include <memory>

namespace reveri::api {
namespace {

using platform::windows::systemMessage;
using platform::windows::toUtf8;
using platform::windows::toWide;

struct CredFreer {
    void operator()(CREDENTIALW* c) const { CredFree(c); }
};

class CredentialEntry final : public TokenEntry {
public:
    explicit CredentialEntry(const std::string& account)
        : account_(toWide(account)), target_(toWide(account + "." + kTokenService))
    {
    }

    TokenRead read() override
    {
        CREDENTIALW* raw = nullptr;
        if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NOT_FOUND) return {TokenRead::Kind::NoEntry, {}};
            return {TokenRead::Kind::Failed, systemMessage(error)};
        }
        const std::unique_ptr<CREDENTIALW, CredFreer> credential(raw);
        const auto* units = reinterpret_cast<const wchar_t*>(credential->CredentialBlob);
        const std::wstring_view token(units, credential->CredentialBlobSize / sizeof(wchar_t));
        return {TokenRead::Kind::Found, toUtf8(token)};
    }

    VaultOutcome store(const std::string& token) override
    {
        std::wstring secret = toWide(token);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target_.data();
        credential.UserName = account_.data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.CredentialBlobSize = static_cast<DWORD>(secret.size() * sizeof(wchar_t));
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(secret.data());
        const bool ok = CredWriteW(&credential, 0);
        const DWORD error = ok ? 0 : GetLastError();
        SecureZeroMemory(secret.data(), secret.size() * sizeof(wchar_t));
        if (!ok) return {VaultOutcome::Kind::Failed, systemMessage(error)};
        return {VaultOutcome::Kind::Done, {}};
    }

    VaultOutcome forget() override
    {
        if (CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0)) return {VaultOutcome::Kind::Done, {}};
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND) return {VaultOutcome::Kind::NoEntry, {}};
        return {VaultOutcome::Kind::Failed, systemMessage(error)};
    }

private:
    std::wstring account_;
    std::wstring target_;
};

class CredentialManagerVault final : public Vault {
public:
    explicit CredentialManagerVault(std::optional<std::string> profile) : profile_(std::move(profile)) {}

    Result<std::unique_ptr<TokenEntry>> open() override
    {
        if (!profile_)
            return Result<std::unique_ptr<TokenEntry>>::failure("nom de profil invalide (REVERI_PROFILE)");
        return Result<std::unique_ptr<TokenEntry>>::success(
            std::make_unique<CredentialEntry>(tokenAccount(*profile_)));
    }

private:
    std::optional<std::string> profile_;
};

} // namespace

std::unique_ptr<Vault> makeSystemVault(std::optional<std::string> profile)
{
    return std::make_unique<CredentialManagerVault>(std::move(profile));
}

} // namespace reveri::api
