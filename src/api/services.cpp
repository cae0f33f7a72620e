#include "api/services.h"

#include "util/profile.h"

namespace reveri::api {

Services& processServices()
{
    static const std::unique_ptr<Vault> vault = makeSystemVault(profile::current());
    static Services services{SettingsFile{}, *vault};
    return services;
}

} // namespace reveri::api
