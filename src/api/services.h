#pragma once
// What the server-facing commands work from: the settings file and the vault.
#include "api/settings.h"
#include "api/vault.h"

namespace reveri::api {

struct Services {
    SettingsFile settings;
    Vault& vault;
};

// The user's settings file and the Secret Service.
Services& processServices();

} // namespace reveri::api
