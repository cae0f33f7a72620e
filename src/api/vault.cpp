#include "api/vault.h"

#include "util/text.h"

#include <string_view>

namespace reveri::api {

std::string tokenAccount(const std::string& profile)
{
    return profile.empty() ? std::string(kTokenUser) : std::string(kTokenUser) + "/" + profile;
}

std::string vaultOpenFailure(const std::string& d) { return "Coffre sécurisé inaccessible : " + d; }
std::string vaultReadFailure(const std::string& d) { return "Lecture du coffre impossible : " + d; }
std::string vaultStoreFailure(const std::string& d) { return "Enregistrement du jeton impossible : " + d; }
std::string vaultForgetFailure(const std::string& d) { return "Déconnexion impossible : " + d; }

namespace {

constexpr const char* kControlCharacter = "le jeton enregistré contient un caractère de contrôle";

} // namespace

bool holdsControlCharacter(std::string_view token)
{
    for (unsigned char c : token)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

TokenRead readUsableToken(TokenEntry& entry)
{
    TokenRead read = entry.read();
    if (read.kind == TokenRead::Kind::Found && holdsControlCharacter(read.text))
        return {TokenRead::Kind::Failed, kControlCharacter};
    return read;
}

Result<bool> tokenPresent(TokenEntry& entry)
{
    const TokenRead read = entry.read();
    switch (read.kind) {
    case TokenRead::Kind::Found:
        if (text::isBlank(read.text)) return Result<bool>::success(false);
        if (holdsControlCharacter(read.text)) return Result<bool>::failure(vaultReadFailure(kControlCharacter));
        return Result<bool>::success(true);
    case TokenRead::Kind::NoEntry: return Result<bool>::success(false);
    case TokenRead::Kind::Failed: break;
    }
    return Result<bool>::failure(vaultReadFailure(read.text));
}

} // namespace reveri::api
