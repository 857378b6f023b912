// The structure with its declared keys, side by side in interleaved runs (medians): the structure query
// alone through the mariadb client on the server's socket and through the gateway; the structure and
// then key_column_usage one after the other, as the load asked them before; and LoadSchema, which asks
// the keys beside the structure, as the sandbox's account (key_column_usage) and, with
// KEELWICK_BENCH_PROCESS_USER and KEELWICK_BENCH_PROCESS_PASSWORD, as an account that may read InnoDB's
// dictionary.
//
//   structure_keys_bench --host HOST --database DB [--runs N]
//
// KEELWICK_SANDBOX_USER, KEELWICK_SANDBOX_PASSWORD, and for the mariadb client KEELWICK_SANDBOX_ROOT_CONFIG
// and KEELWICK_SANDBOX_SOCKET, as the sandbox's env file sets them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GatewayBenchArgs.h"
#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "schema/SchemaLoader.h"
#include "schema/SchemaQuery.h"

namespace {

double Seconds(const std::function<bool()>& work, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Road {
    std::string name;
    std::function<bool()> run;
    std::vector<double> times;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<GatewayBenchArgs> args = ReadGatewayBenchArgs(argc, argv, "structure_keys_bench");
    if (!args) {
        return 2;
    }
    const ConnectionSettings settings = args->settings;
    const auto fresh = [](const ConnectionSettings& s) {
        return std::make_unique<CDbQuery>(MakeCurlTransport(), nullptr, [s] { return s; });
    };
    std::size_t keys = 0;
    std::vector<Road> roads;

    const std::string rootConfig = Env("KEELWICK_SANDBOX_ROOT_CONFIG"), socket = Env("KEELWICK_SANDBOX_SOCKET");
    std::string sqlFile;
    if (!rootConfig.empty() && !socket.empty()) {
        sqlFile = "/tmp/structure_keys_bench_" + std::to_string(::getpid()) + ".sql";
        if (FILE* f = std::fopen(sqlFile.c_str(), "w")) {
            std::fputs((SchemaQuerySql() + ";\n").c_str(), f);
            std::fclose(f);
            const std::string command = "mariadb --defaults-file='" + rootConfig + "' --socket='" + socket + "' '" +
                                        settings.database + "' <'" + sqlFile + "' >/dev/null";
            roads.push_back({"structure query, mariadb", [command] { return std::system(command.c_str()) == 0; }, {}});
        }
    }
    roads.push_back({"structure query, gateway", [&] {
                         auto q = fresh(settings);
                         q->Query(SchemaQuerySql());
                         return q->GetError().empty();
                     }, {}});
    roads.push_back({"structure, then key_column_usage", [&] {
                         auto q = fresh(settings);
                         q->Query(SchemaQuerySql());
                         const bool ok = q->GetError().empty();
                         q->Query(DeclaredKeysSql());
                         return ok && q->GetError().empty();
                     }, {}});
    const auto load = [&keys, &fresh](const ConnectionSettings& s) {
        auto q = fresh(s);
        CDbSchema schema;
        const bool ok = LoadSchema(schema, *q, [](const std::string& e) { std::fprintf(stderr, "%s\n", e.c_str()); });
        keys = schema.GetDeclaredKeys().size();
        return ok;
    };
    roads.push_back({"LoadSchema, keys beside", [&] { return load(settings); }, {}});
    if (!Env("KEELWICK_BENCH_PROCESS_USER").empty()) {
        ConnectionSettings process = settings;
        process.user = Env("KEELWICK_BENCH_PROCESS_USER");
        process.password = Env("KEELWICK_BENCH_PROCESS_PASSWORD");
        roads.push_back({"LoadSchema, InnoDB dictionary", [process, &load] { return load(process); }, {}});
    }

    bool ok = true;
    for (int run = 0; run < args->runs + 1; ++run) {
        for (Road& road : roads) {
            const double t = Seconds(road.run, ok);
            if (run > 0) {  // the first round warms the server's caches
                road.times.push_back(t);
            }
        }
    }
    if (!sqlFile.empty()) {
        std::remove(sqlFile.c_str());
    }
    const double base = Median(roads.front().times);
    std::printf("%s: %zu declared keys, medians of %d interleaved runs\n", settings.database.c_str(), keys,
                args->runs);
    for (const Road& road : roads) {
        const double m = Median(road.times);
        std::printf("  %-36s %7.3f s  %5.2fx\n", road.name.c_str(), m, m / base);
    }
    return ok ? 0 : 1;
}
