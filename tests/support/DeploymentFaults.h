#pragma once

#include <string>
#include <vector>

#include "settings/ConnectionSettings.h"
#include "support/ScriptedHttpServer.h"
#include "support/WebSandbox.h"

// The usual mistakes of a first deployment, each as real web servers of the sandbox answer it, with the
// advice the message must give and the raw words it must keep after the advice. The command line and the
// window are tested on the same table.
struct DeploymentFault {
    std::string name;
    ConnectionSettings settings;
    std::string advice;  // a part of the advice
    std::string raw;     // a part of the raw text kept after it
};

inline std::vector<DeploymentFault> DeploymentFaults(const WebSandbox& web) {
    const ConnectionSettings good = web.http;
    auto at = [&good](const std::string& host) {
        ConnectionSettings s = good;
        s.host = host;
        return s;
    };
    const std::string closed = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    ConnectionSettings noPassword = good;
    noPassword.password.clear();
    return {
        {"PHP-FPM without .php3 in security.limit_extensions", at(web.noPhp3Host),
         "security.limit_extensions = .php .php3", "(HTTP 403 Forbidden)"},
        {"nginx without a PHP location", at(web.noPhpHost),
         "does not run PHP for database/query.php3", "(HTTP 405 Not Allowed)"},
        {"HTTPS with a CA that is not given", at(web.httpsHost), "CA file in Settings... (profile key CAFile), "
                                                                "or to keelwick-check with --cacert FILE",
         "SSL certificate problem: unable to get local issuer certificate"},
        {"https:// on the port of plain HTTP", at("https://" + good.host),
         "does not speak HTTPS", "wrong version number"},
        {"a port where nothing listens", at(closed), "Nothing answers at \"" + closed + "\": check the Host",
         "Couldn't connect to server"},
        {"no password", noPassword, "KEELWICK_PASSWORD", "(using password: NO)"},
    };
}
