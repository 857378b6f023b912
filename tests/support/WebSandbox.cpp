/*
 * Reads the env file into a map, skipping lines without the prefix or an equals sign, and fills
 * the struct from it. The five keys of the connection and the timeout must have values; the others
 * may stay empty.
 */
#include "support/WebSandbox.h"

#include <cstdlib>
#include <fstream>
#include <map>

std::optional<WebSandbox> FindWebSandbox() {
    const char* path = std::getenv("KEELWICK_WEB_SANDBOX_ENV");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    const std::string prefix = "export KEELWICK_SANDBOX_";
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        // The prefix holds no equals sign, so the key length can't underflow: "export
        // KEELWICK_SANDBOX_HOST=a=b" stores "a=b" under HOST. A repeated key keeps its last value.
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos) {
            values[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
        }
    }
    for (const char* needed : {"HOST", "USER", "PASSWORD", "DATABASE", "WEB_TIMEOUT"}) {
        // operator[] yields an empty string for an absent key, so an unreadable file ends here
        // too.
        if (values[needed].empty()) {
            return std::nullopt;
        }
    }
    WebSandbox sandbox;
    sandbox.http = ConnectionSettings{values["HOST"], values["USER"], values["PASSWORD"], values["DATABASE"]};
    sandbox.httpsHost = values["HTTPS_HOST"];
    sandbox.caFile = values["CA_FILE"];
    sandbox.readTimeoutSeconds = std::strtol(values["WEB_TIMEOUT"].c_str(), nullptr, 10);
    sandbox.postMax = values["POST_MAX"];
    sandbox.directory = values["DIR"];
    sandbox.rootConfig = values["ROOT_CONFIG"];
    sandbox.socket = values["SOCKET"];
    sandbox.noPhp3Host = values["NO_PHP3_HOST"];
    sandbox.noPhpHost = values["NO_PHP_HOST"];
    return sandbox;
}
