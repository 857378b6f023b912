#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "settings/ConnectionSettings.h"

// What a benchmark against a gateway is pointed at: --host HOST --database DB [--runs N] from its command
// line, the user and password from the sandbox's KEELWICK_SANDBOX_USER and KEELWICK_SANDBOX_PASSWORD.
struct GatewayBenchArgs {
    ConnectionSettings settings;
    int runs = 3;
};

// nullopt, with the usage on stderr, where a part is missing or the runs are fewer than one.
inline std::optional<GatewayBenchArgs> ReadGatewayBenchArgs(int argc, char** argv, const char* name) {
    GatewayBenchArgs args;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--host") == 0) {
            args.settings.host = argv[i + 1];
        } else if (std::strcmp(argv[i], "--database") == 0) {
            args.settings.database = argv[i + 1];
        } else if (std::strcmp(argv[i], "--runs") == 0) {
            args.runs = std::atoi(argv[i + 1]);
        }
    }
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    if (args.settings.host.empty() || args.settings.database.empty() || args.runs < 1 || !user || !password) {
        std::fprintf(stderr,
                     "usage: %s --host HOST --database DB [--runs N]\n"
                     "(KEELWICK_SANDBOX_USER and KEELWICK_SANDBOX_PASSWORD set)\n",
                     name);
        return std::nullopt;
    }
    args.settings.user = user;
    args.settings.password = password;
    return args;
}
