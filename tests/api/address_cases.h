#pragma once
// Typed server addresses: how each is stored or why it is refused, and the
// address a request to it really goes to (what the HTTP client is given
// before the request's path).
#include <string>

namespace reveri::apitest::addresses {

inline const std::string kNotAUrl = "Adresse du serveur invalide (exemple : https://api.reveri.example).";
inline const std::string kInvalid = "Adresse du serveur invalide.";
inline const std::string kHttpsOnly = "Une adresse https:// est obligatoire (http n'est accepté que pour localhost).";
inline const std::string kNoCredentials = "L'adresse du serveur ne doit contenir ni identifiants, ni paramètres.";

struct AddressCase {
    const char* typed;
    const char* stored; // nullptr when refused
    const char* sentTo = nullptr; // when stored
    const std::string* error = nullptr; // when refused
};

inline const AddressCase kAddresses[] = {
    {"  https://myserver/  ", "https://myserver", "https://myserver"},
    {"https://host///", "https://host", "https://host"},
    {"https://host/ /", "https://host", "https://host"},
    {"https://host/\t/ \n", "https://host", "https://host"},
    {"http://localhost:8000", "http://localhost:8000", "http://localhost:8000"},
    {"http://127.0.0.1", "http://127.0.0.1", "http://127.0.0.1"},
    {"http://[::1]:3000", "http://[::1]:3000", "http://[::1]:3000"},
    {"http://LOCALHOST", "http://LOCALHOST", "http://localhost"},
    {"HTTPS://MyServer", "HTTPS://MyServer", "https://myserver"},
    {"https://host/prefix/", "https://host/prefix", "https://host/prefix"},
    {"\u3000\u00a0https://host:8443/p\u2029", "https://host:8443/p", "https://host:8443/p"},
    // hosts that only parsing makes local
    {"http://0x7f.0.0.1", "http://0x7f.0.0.1", "http://127.0.0.1"},
    {"http://2130706433:8787", "http://2130706433:8787", "http://127.0.0.1:8787"},
    {"http://[0:0::1]", "http://[0:0::1]", "http://[::1]"},
    {"http://127.0.0.1:80/x", "http://127.0.0.1:80/x", "http://127.0.0.1/x"},
    {"http://LocalHost.", nullptr, nullptr, &kHttpsOnly}, // "localhost." is not one of the four
    {"http://192.168.1.10", nullptr, nullptr, &kHttpsOnly},
    {"http://127.0.0.2", nullptr, nullptr, &kHttpsOnly},
    {"http://myserver", nullptr, nullptr, &kHttpsOnly},
    {"http://xn--fa-hia.de", nullptr, nullptr, &kHttpsOnly},
    {"https://faß.de", "https://faß.de", "https://xn--fa-hia.de"},
    {"https://xn--/", nullptr, nullptr, &kNotAUrl},
    // spellings the URL rules accept and read their own way
    {"https:\\\\host\\p", "https:\\\\host\\p", "https://host/p"},
    {"https://ho\tst", "https://ho\tst", "https://host"},
    {"https:host", "https:host", "https://host"},
    {"https://host/my prefix", "https://host/my prefix", "https://host/my%20prefix"},
    {"https://host/café/", "https://host/café", "https://host/caf%C3%A9"},
    {"https://host:443/a/./b/../c", "https://host:443/a/./b/../c", "https://host/a/c"},
    {"https://HOST:08443/{v}", "https://HOST:08443/{v}", "https://host:8443/%7Bv%7D"},
    {"https://host/a%2fb", "https://host/a%2fb", "https://host/a%2fb"},
    {"https://host?", nullptr, nullptr, &kNoCredentials},
    {"https://host#x", nullptr, nullptr, &kNoCredentials},
    {"https://host#", nullptr, nullptr, &kNoCredentials},
    {"https://user@host", nullptr, nullptr, &kNoCredentials},
    {"https://:secret@host", nullptr, nullptr, &kNoCredentials},
    {"https://user:secret@host", nullptr, nullptr, &kNoCredentials},
    {"https://@host", "https://@host", "https://host"}, // empty user info is no user info
    {"ftp://user@host", nullptr, nullptr, &kInvalid},
    {"mailto:someone", nullptr, nullptr, &kInvalid},
    {"file:///etc", nullptr, nullptr, &kInvalid},
    {"localhost:8000", nullptr, nullptr, &kInvalid},
    {"not a url", nullptr, nullptr, &kNotAUrl},
    {"https://", nullptr, nullptr, &kNotAUrl},
    {"https://host:99999", nullptr, nullptr, &kNotAUrl},
    {"https://a b", nullptr, nullptr, &kNotAUrl},
};

} // namespace reveri::apitest::addresses
