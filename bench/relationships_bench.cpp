// Times what the declared foreign keys cost and what counting them all takes, through a gateway:
//  - the structure load alone (the one information_schema request) against the load with the declared
//    keys (that request and the one for the keys), each with a fresh client as keelwick-check has;
//  - the scan's counting of the candidates its names imply, against the counting of every declared key
//    (what keelwick-check --all counts), in the same batched requests.
//
//   relationships_bench --host HOST --database DB [--runs N]
//
// The user and password come from KEELWICK_SANDBOX_USER and KEELWICK_SANDBOX_PASSWORD.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GatewayBenchArgs.h"
#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "schema/SchemaQuery.h"
#include "scan/Relationships.h"

namespace {

double Seconds(const std::function<bool()>& work, int runs, bool& ok) {
    double best = 0;
    ok = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        ok = work() && ok;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<GatewayBenchArgs> args = ReadGatewayBenchArgs(argc, argv, "relationships_bench");
    if (!args) {
        return 2;
    }
    const ConnectionSettings& settings = args->settings;
    const int runs = args->runs;
    const auto client = [&settings] {
        return std::make_unique<CDbQuery>(MakeCurlTransport(), nullptr, [&settings] { return settings; });
    };

    bool ok = true, loaded = true;
    CDbSchema schema;
    const double structure = Seconds(
        [&] {
            auto query = client();
            return LoadSchemaAtOnce(schema, *query, {}) == SchemaQueryOutcome::Loaded;
        },
        runs, loaded);
    ok = ok && loaded;
    const double withKeys = Seconds(
        [&] {
            auto query = client();
            return LoadSchema(schema, *query, {});
        },
        runs, loaded);
    ok = ok && loaded;

    const std::vector<DeclaredKey> keys = schema.GetDeclaredKeys();
    std::string tooMany;
    schema.SetDeclaredKeys({});
    const std::vector<ScanCandidate> named = FindScanCandidates(schema, NO_FIELD, tooMany);
    schema.SetDeclaredKeys(keys);
    const std::vector<ScanCandidate> declared = WithDeclaredKeys(schema, {});
    auto query = client();
    std::size_t failed = 0;
    const auto count = [&](const std::vector<ScanCandidate>& candidates) {
        return [&, candidates] {
            for (const ScanCount& c : CountScanCandidates(schema, *query, candidates)) {
                failed += c.measured ? 0 : 1;
            }
            return true;
        };
    };
    const double scanCounts = Seconds(count(named), runs, loaded);
    const double allCounts = Seconds(count(declared), runs, loaded);

    std::printf("%s: %d tables, %zu declared keys, %zu candidates by name\n", settings.database.c_str(),
                schema.GetTableCount(), declared.size(), named.size());
    std::printf("  structure load: %.3f s alone, %.3f s with the declared keys (%.2fx)\n", structure, withKeys,
                withKeys / structure);
    std::printf("  counting: the scan's candidates %.3f s, every declared key %.3f s (%.2fx)\n", scanCounts,
                allCounts, allCounts / scanCounts);
    if (!ok || failed > 0 || !tooMany.empty()) {
        std::fprintf(stderr, "relationships_bench: %zu counts failed %s\n", failed, tooMany.c_str());
        return 1;
    }
    return 0;
}
