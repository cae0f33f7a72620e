#include "cli.hpp"

#include <algorithm>
#include <cctype>

namespace reveri {

std::string usage() {
    return "utilisation :\n"
           "  reveri-server [serve] [--listen HOTE:PORT] [--data DOSSIER] [--database BASE] [--config FICHIER]\n"
           "                [--tls-cert FICHIER --tls-key FICHIER]\n"
           "  reveri-server pair-code [--account NOM] [--data DOSSIER] [--database BASE] [--config FICHIER]\n"
           "  reveri-server devices [--account NOM] [--data DOSSIER] [--database BASE] [--config FICHIER]\n"
           "  reveri-server revoke-device UUID [--data DOSSIER] [--database BASE] [--config FICHIER]\n"
           "  reveri-server account [--account NOM] [--companion NOM] [--level child|preteen|full]\n"
           "                [--grant APPARENCE]... [--data DOSSIER] [--database BASE] [--config FICHIER]\n"
           "BASE : postgresql://UTILISATEUR@HOTE:PORT/NOM, ou un fichier SQLite (par défaut DOSSIER/reveri.db)\n";
}

std::optional<HostPort> parse_listen(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
    int p = std::stoi(port);
    if (p > 65535) return std::nullopt;
    return HostPort{host, p};
}

ParseResult parse_args(const std::vector<std::string>& args) {
    Options o;
    std::size_t i = 0;
    static const std::vector<std::string> commands = {"serve", "pair-code", "devices", "revoke-device", "account"};
    if (i < args.size() && std::find(commands.begin(), commands.end(), args[i]) != commands.end()) o.command = args[i++];
    auto value = [&](const std::string& flag, std::string& out) -> bool {
        if (i + 1 >= args.size()) return false;
        out = args[++i];
        (void)flag;
        return true;
    };
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--test-clock" && o.command == "serve") {
            o.test_clock = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) {
            if (o.command == "revoke-device" && o.device.empty()) {
                o.device = a;
                continue;
            }
            return {std::nullopt, "argument inattendu : " + a};
        }
        if (!value(a, v)) return {std::nullopt, "valeur manquante après " + a};
        bool serve = o.command == "serve";
        if (a == "--listen" && serve) o.listen = v;
        else if (a == "--config") o.config_file = v;  // every command: new accounts take its companion name
        else if (a == "--tls-cert" && serve) o.tls_cert = v;
        else if (a == "--tls-key" && serve) o.tls_key = v;
        else if (a == "--data") o.data_dir = v;
        else if (a == "--database") o.database = v;
        else if (a == "--account" && !serve && o.command != "revoke-device") o.account = v;
        else if (a == "--companion" && o.command == "account") o.companion = v;
        else if (a == "--level" && o.command == "account") o.level = v;
        else if (a == "--grant" && o.command == "account") o.grant.push_back(v);
        else return {std::nullopt, "option inconnue pour " + o.command + " : " + a};
    }
    if (o.tls_cert.has_value() != o.tls_key.has_value())
        return {std::nullopt, "--tls-cert et --tls-key vont ensemble"};
    if (o.listen && !parse_listen(*o.listen)) return {std::nullopt, "adresse d’écoute invalide : " + *o.listen};
    if (o.command == "revoke-device" && o.device.empty()) return {std::nullopt, "identifiant d’appareil manquant"};
    if (o.level && *o.level != "child" && *o.level != "preteen" && *o.level != "full")
        return {std::nullopt, "niveau inconnu : " + *o.level};
    return {o, {}};
}

}  // namespace reveri
