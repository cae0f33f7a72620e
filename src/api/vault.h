#pragma once
// The device token's one entry in the user's secret store. Every operation
// goes to the store: nothing is kept in memory.
#include "api/result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace reveri::api {

inline constexpr const char* kTokenService = "Reveri Desktop";
inline constexpr const char* kTokenUser = "api-token";

struct TokenRead {
    enum class Kind { Found, NoEntry, Failed };
    Kind kind;
    std::string text; // the token when Found, the description when Failed
};

struct VaultOutcome {
    enum class Kind { Done, NoEntry, Failed };
    Kind kind;
    std::string description; // when Failed
};

class TokenEntry {
public:
    virtual ~TokenEntry() = default;
    virtual TokenRead read() = 0;
    virtual VaultOutcome store(const std::string& token) = 0;
    virtual VaultOutcome forget() = 0;
};

class Vault {
public:
    virtual ~Vault() = default;
    // Fails only when the secret store cannot be used at all; the error is the description.
    virtual Result<std::unique_ptr<TokenEntry>> open() = 0;
};

// The entry's account attribute: kTokenUser for the user's own profile (""),
// "api-token/NAME" for a named one. The store takes an item as matching when it
// carries all the attributes asked for, so a profile must differ in a value, not
// by one more attribute, or the user's own lookups and writes would reach it.
std::string tokenAccount(const std::string& profile);

// The Secret Service (libsecret), item of schema fr.reveri.desktop.Token in the
// default collection, for the given profile (util/profile.h); no profile (an
// unusable name) makes every open() fail.
// A locked collection is asked to unlock (the service's own prompt) once per opened entry.
std::unique_ptr<Vault> makeSecretServiceVault(std::optional<std::string> profile = std::string());

// The platform's secret store: the Secret Service on Linux, the Credential
// Manager on Windows.
std::unique_ptr<Vault> makeSystemVault(std::optional<std::string> profile = std::string());

// The callers' texts.
std::string vaultOpenFailure(const std::string& description);   // "Coffre sécurisé inaccessible : …"
std::string vaultReadFailure(const std::string& description);   // "Lecture du coffre impossible : …"
std::string vaultStoreFailure(const std::string& description);  // "Enregistrement du jeton impossible : …"
std::string vaultForgetFailure(const std::string& description); // "Déconnexion impossible : …"

// A token with a control character cannot go into a header line.
bool holdsControlCharacter(std::string_view token);

// read(), with a token that cannot go into a header line (a control character)
// reported as a read failure: it is never sent.
TokenRead readUsableToken(TokenEntry& entry);

// true: a non-blank token is stored; false: nothing or a blank text; error: the read failure text.
Result<bool> tokenPresent(TokenEntry& entry);

} // namespace reveri::api
