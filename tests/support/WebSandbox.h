#pragma once

#include <optional>
#include <string>

#include "settings/ConnectionSettings.h"

// The second sandbox of scripts/test: the gateway behind nginx and PHP-FPM with a web host's limits,
// described by the env file that KEELWICK_WEB_SANDBOX_ENV names.
struct WebSandbox {
    ConnectionSettings http;    // plain HTTP through nginx, the sample database
    std::string httpsHost;      // https://127.0.0.1:PORT; empty when it serves no HTTPS
    std::string caFile;         // the CA that signed the HTTPS certificate
    long readTimeoutSeconds = 0;  // nginx's fastcgi_read_timeout
    std::string postMax;        // PHP's post_max_size as given, e.g. "1M"
    std::string directory;
    std::string rootConfig;  // root's option file and the server's socket, for RunRootSql
    std::string socket;
    // With --faults: web servers deployed the wrong way, as Host settings (empty without them).
    std::string noPhp3Host;  // a PHP-FPM pool whose security.limit_extensions lacks .php3
    std::string noPhpHost;   // nginx without a PHP location for the gateway
};

// nullopt when KEELWICK_WEB_SANDBOX_ENV is not set or its file lacks the connection.
std::optional<WebSandbox> FindWebSandbox();
