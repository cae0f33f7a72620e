#include "api/vault.h"

#include "util/text.h"

// The D-Bus path calls (search, get secret) sit behind this flag; unchanged since libsecret 0.18.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string_view>

namespace reveri::api {

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct HashUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct PathsFree {
    void operator()(gchar** p) const { g_strfreev(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

const SecretSchema* tokenSchema()
{
    static const SecretSchema schema = {
        "fr.reveri.desktop.Token",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

std::unique_ptr<GHashTable, HashUnref> tokenAttributes(const std::string& account)
{
    return std::unique_ptr<GHashTable, HashUnref>(
        secret_attributes_build(tokenSchema(), "service", kTokenService, "account", account.c_str(), nullptr));
}

std::string tokenLabel(const std::string& profile)
{
    std::string label = "Reveri Desktop — jeton de l’appareil";
    if (!profile.empty()) label += " (profil " + profile + ")";
    return label;
}

std::string describe(const GError* error, const char* fallback)
{
    return error && error->message && *error->message ? std::string(error->message) : std::string(fallback);
}

constexpr const char* kLocked = "le trousseau par défaut est verrouillé";

// One prompt at a time for the whole process: commands that find the keyring
// locked while a prompt is up take its outcome instead of queueing their own.
struct UnlockPrompts {
    std::mutex running;
    std::atomic<unsigned long> finished{0};
};

UnlockPrompts& unlockPrompts()
{
    static UnlockPrompts prompts;
    return prompts;
}

// The token is read on every request, so the read must cost nothing that
// stays: libsecret's own secret read keeps about 1.3 KiB per call in this
// version (its reply is never released), which over weeks of requests is the
// host's only steady growth. GetSecrets is asked directly instead, over a
// "plain" session of our own: the secret crosses only the private session bus
// to the keyring, which any program of this user may already read.
class PlainSecretReader {
public:
    TokenRead read(GDBusConnection* connection, const char* itemPath)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto session = sessionFor(connection);
            if (!session.ok()) return {TokenRead::Kind::Failed, session.error()};
            GError* raw = nullptr;
            std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
                connection, kSecretsName, kSecretsPath, "org.freedesktop.Secret.Service", "GetSecrets",
                g_variant_new("(^aoo)", std::array<const char*, 2>{itemPath, nullptr}.data(), session.value().c_str()),
                G_VARIANT_TYPE("(a{o(oayays)})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw));
            const ErrorPtr error(raw);
            if (reply) return decode(reply.get(), itemPath);
            // The keyring may have restarted since the session was opened: one new session, then give up.
            forgetSession(session.value());
            if (attempt == 1) return {TokenRead::Kind::Failed, describe(error.get(), "lecture refusée")};
        }
        return {TokenRead::Kind::Failed, "lecture refusée"};
    }

private:
    static constexpr const char* kSecretsName = "org.freedesktop.secrets";
    static constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

    // The session's path, opened on first use; reads themselves run side by side.
    Result<std::string> sessionFor(GDBusConnection* connection)
    {
        std::lock_guard lock(mutex_);
        if (connection == connection_ && !sessionPath_.empty()) return Result<std::string>::success(sessionPath_);
        GError* raw = nullptr;
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            connection, kSecretsName, kSecretsPath, "org.freedesktop.Secret.Service", "OpenSession",
            g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &raw));
        const ErrorPtr error(raw);
        if (!reply) return Result<std::string>::failure(describe(error.get(), "session du trousseau refusée"));
        const gchar* path = nullptr;
        GVariant* output = nullptr;
        g_variant_get(reply.get(), "(v&o)", &output, &path);
        const std::unique_ptr<GVariant, VariantUnref> ignored(output);
        connection_ = connection;
        sessionPath_ = path ? path : "";
        return Result<std::string>::success(sessionPath_);
    }

    void forgetSession(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        if (sessionPath_ == path) sessionPath_.clear(); // another read may have opened a new one already
    }

    static TokenRead decode(GVariant* reply, const char* itemPath)
    {
        GVariantIter* secrets = nullptr;
        g_variant_get(reply, "(a{o(oayays)})", &secrets);
        const std::unique_ptr<GVariantIter, void (*)(GVariantIter*)> owned(secrets, g_variant_iter_free);
        const gchar* path = nullptr;
        GVariant* secret = nullptr;
        while (g_variant_iter_next(secrets, "{&o@(oayays)}", &path, &secret)) {
            const std::unique_ptr<GVariant, VariantUnref> held(secret);
            if (std::string_view(path) != itemPath) continue;
            const std::unique_ptr<GVariant, VariantUnref> value(g_variant_get_child_value(secret, 2));
            gsize length = 0;
            const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value.get(), &length, 1));
            return {TokenRead::Kind::Found, std::string(bytes ? bytes : "", bytes ? length : 0)};
        }
        // Locked between the search and the read: the keyring leaves it out.
        return {TokenRead::Kind::NoEntry, {}};
    }

    std::mutex mutex_;
    GDBusConnection* connection_ = nullptr; // compared only: libsecret's shared bus connection lives as long as the process
    std::string sessionPath_;
};

TokenRead readSecret(GDBusConnection* connection, const char* itemPath)
{
    static PlainSecretReader reader;
    return reader.read(connection, itemPath);
}

class SecretServiceEntry final : public TokenEntry {
public:
    SecretServiceEntry(GPtr<SecretService> service, const std::string& profile)
        : service_(std::move(service)), account_(tokenAccount(profile)), label_(tokenLabel(profile))
    {
    }

    TokenRead read() override
    {
        TokenRead found = search();
        if (found.kind == TokenRead::Kind::Failed && found.text == kLocked && unlockOnce()) found = search();
        return found;
    }

    VaultOutcome store(const std::string& token) override
    {
        if (auto failure = lockedFailureAfterUnlock()) return {VaultOutcome::Kind::Failed, *failure};
        GError* raw = nullptr;
        auto attributes = tokenAttributes(account_);
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
        const gboolean stored =
            secret_service_store_sync(service_.get(), tokenSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                      label_.c_str(), value.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (!stored || error) return {VaultOutcome::Kind::Failed, describe(error.get(), "écriture refusée")};
        return {VaultOutcome::Kind::Done, {}};
    }

    VaultOutcome forget() override
    {
        // Items of a locked collection cannot be deleted and would look absent.
        if (auto failure = lockedFailureAfterUnlock()) return {VaultOutcome::Kind::Failed, *failure};
        GError* raw = nullptr;
        auto attributes = tokenAttributes(account_);
        const gboolean removed =
            secret_service_clear_sync(service_.get(), tokenSchema(), attributes.get(), nullptr, &raw);
        ErrorPtr error(raw);
        if (error) return {VaultOutcome::Kind::Failed, describe(error.get(), "suppression refusée")};
        return {removed ? VaultOutcome::Kind::Done : VaultOutcome::Kind::NoEntry, {}};
    }

private:
    TokenRead search()
    {
        // Raw paths rather than lookup: lookup would prompt for a locked item on its own terms.
        GError* raw = nullptr;
        auto attributes = tokenAttributes(account_);
        gchar** unlockedPaths = nullptr;
        gchar** lockedPaths = nullptr;
        const gboolean searched = secret_service_search_for_dbus_paths_sync(
            service_.get(), tokenSchema(), attributes.get(), nullptr, &unlockedPaths, &lockedPaths, &raw);
        ErrorPtr error(raw);
        std::unique_ptr<gchar*, PathsFree> unlocked(unlockedPaths), locked(lockedPaths);
        if (!searched || error) return {TokenRead::Kind::Failed, describe(error.get(), "recherche refusée")};

        if (!unlocked || !unlocked.get()[0]) {
            if (locked && locked.get()[0]) return {TokenRead::Kind::Failed, kLocked};
            // A locked collection may hide its items entirely: nothing found is not yet "nothing stored".
            if (auto failure = lockedFailure()) return {TokenRead::Kind::Failed, *failure};
            return {TokenRead::Kind::NoEntry, {}};
        }
        return readSecret(g_dbus_proxy_get_connection(G_DBUS_PROXY(service_.get())), unlocked.get()[0]);
    }

    GPtr<SecretCollection> defaultCollection(ErrorPtr& error)
    {
        GError* raw = nullptr;
        GPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        error.reset(raw);
        return collection;
    }

    std::optional<std::string> lockedFailure()
    {
        ErrorPtr error;
        GPtr<SecretCollection> collection = defaultCollection(error);
        if (error) return describe(error.get(), "trousseau par défaut illisible");
        if (collection && collectionLocked(collection.get())) return std::string(kLocked);
        return std::nullopt;
    }

    // Asked of the service itself: the proxy's cached property learns of an
    // unlock only when its change signal is dispatched, which a worker thread
    // blocked in sync calls may not have seen yet.
    static bool collectionLocked(SecretCollection* collection)
    {
        GDBusProxy* proxy = G_DBUS_PROXY(collection);
        GError* raw = nullptr;
        std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
            g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy), g_dbus_proxy_get_object_path(proxy),
            "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw));
        const ErrorPtr error(raw);
        if (!reply) return secret_collection_get_locked(collection);
        GVariant* inner = nullptr;
        g_variant_get(reply.get(), "(v)", &inner);
        const std::unique_ptr<GVariant, VariantUnref> value(inner);
        return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) ? g_variant_get_boolean(value.get())
                                                                          : secret_collection_get_locked(collection);
    }

    std::optional<std::string> lockedFailureAfterUnlock()
    {
        auto failure = lockedFailure();
        if (failure && *failure == kLocked && unlockOnce()) failure = lockedFailure();
        return failure;
    }

    // Asks the service to unlock the default collection, which shows its own
    // prompt to the user; at most once for this entry. true: worth looking again.
    bool unlockOnce()
    {
        if (unlockAsked_) return false;
        unlockAsked_ = true;
        UnlockPrompts& prompts = unlockPrompts();
        const unsigned long before = prompts.finished.load();
        std::lock_guard lock(prompts.running);
        if (prompts.finished.load() != before) return true; // another command's prompt just ended

        ErrorPtr error;
        GPtr<SecretCollection> collection = defaultCollection(error);
        bool unlocked = false;
        if (collection) {
            GList objects{collection.get(), nullptr, nullptr};
            GList* done = nullptr;
            GError* raw = nullptr;
            secret_service_unlock_sync(service_.get(), &objects, nullptr, &done, &raw);
            error.reset(raw);
            unlocked = done != nullptr;
            g_list_free_full(done, g_object_unref);
        }
        prompts.finished.fetch_add(1);
        return unlocked;
    }

    GPtr<SecretService> service_;
    std::string account_;
    std::string label_;
    bool unlockAsked_ = false;
};

class SecretServiceVault final : public Vault {
public:
    explicit SecretServiceVault(std::optional<std::string> profile) : profile_(std::move(profile)) {}

    Result<std::unique_ptr<TokenEntry>> open() override
    {
        if (!profile_) return Result<std::unique_ptr<TokenEntry>>::failure("nom de profil invalide (REVERI_PROFILE)");
        GError* raw = nullptr;
        GPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
        ErrorPtr error(raw);
        if (!service || error)
            return Result<std::unique_ptr<TokenEntry>>::failure(
                describe(error.get(), "service de secrets introuvable"));
        return Result<std::unique_ptr<TokenEntry>>::success(
            std::make_unique<SecretServiceEntry>(std::move(service), *profile_));
    }

private:
    std::optional<std::string> profile_;
};

} // namespace

std::unique_ptr<Vault> makeSecretServiceVault(std::optional<std::string> profile)
{
    return std::make_unique<SecretServiceVault>(std::move(profile));
}


std::unique_ptr<Vault> makeSystemVault(std::optional<std::string> profile)
{
    return makeSecretServiceVault(std::move(profile));
}

} // namespace reveri::api
