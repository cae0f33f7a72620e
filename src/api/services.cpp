#include "api/services.h"

namespace reveri::api {

Services& processServices()
{
    static const std::unique_ptr<Vault> vault = makeSecretServiceVault();
    static Services services{SettingsFile{}, *vault};
    return services;
}

} // namespace reveri::api
