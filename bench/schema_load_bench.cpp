// Times the structure load through a gateway both ways: the one information_schema request (LoadSchema)
// and "show tables" with one "desc" per table (LoadSchemaByTable), the latter also with the login asked
// for on every request. Each load uses a fresh client, as each run of keelwick-check does, so the first
// request of every load negotiates the login.
//
//   schema_load_bench --host HOST --database DB [--runs N]
//
// The user and password come from KEELWICK_SANDBOX_USER and KEELWICK_SANDBOX_PASSWORD.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "GatewayBenchArgs.h"
#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"

namespace {

class CCountingTransport final : public CHttpTransport {
  public:
    explicit CCountingTransport(std::shared_ptr<CHttpTransport> inner) : m_inner(std::move(inner)) {}
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override {
        ++posts;
        return m_inner->Post(request, sink);
    }
    int posts = 0;

  private:
    std::shared_ptr<CHttpTransport> m_inner;
};

// A client that forgets after each request that the gateway asked for Basic, as the client did before it
// learnt to offer the credentials at once: every request is refused once and sent again.
class CForgetfulTransport final : public CHttpTransport {
  public:
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override {
        return MakeCurlTransport()->Post(request, sink);
    }
};

struct Timing {
    double best = 0;
    int requests = 0;
    int tables = 0;
    std::string error;
};

template <typename Load>
Timing Measure(const ConnectionSettings& settings, int runs, Load load, bool forgetful = false) {
    Timing timing;
    for (int run = 0; run < runs; ++run) {
        auto transport = std::make_shared<CCountingTransport>(
            forgetful ? std::shared_ptr<CHttpTransport>(std::make_shared<CForgetfulTransport>()) : MakeCurlTransport());
        CDbQuery query(transport, nullptr, [&settings] { return settings; });
        CDbSchema schema;
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = load(schema, query, [&error](const std::string& text) { error = text; });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!loaded) {
            timing.error = error.empty() ? "the load failed" : error;
            return timing;
        }
        if (run == 0 || seconds < timing.best) {
            timing.best = seconds;
        }
        timing.requests = transport->posts;
        timing.tables = schema.GetTableCount();
    }
    return timing;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<GatewayBenchArgs> args = ReadGatewayBenchArgs(argc, argv, "schema_load_bench");
    if (!args) {
        return 2;
    }
    const ConnectionSettings& settings = args->settings;
    const int runs = args->runs;

    const Timing atOnce = Measure(settings, runs, [](CDbSchema& s, CDbQuery& q, const LoadErrorSink& e) {
        return LoadSchema(s, q, e);
    });
    const auto perTable = [](CDbSchema& s, CDbQuery& q, const LoadErrorSink& e) {
        return LoadSchemaByTable(s, q, e);
    };
    const Timing byTable = Measure(settings, runs, perTable);
    const Timing asked = Measure(settings, runs, perTable, true);
    for (const Timing* t : {&atOnce, &byTable, &asked}) {
        if (!t->error.empty()) {
            std::fprintf(stderr, "schema_load_bench: %s\n", t->error.c_str());
            return 1;
        }
    }
    std::printf("%-10s %5d tables  one request: %7.3f s  per table: %7.3f s (%d requests, ratio %.1f)  "
                "per table, each refused once: %7.3f s\n",
                settings.database.c_str(), atOnce.tables, atOnce.best, byTable.best, byTable.requests,
                byTable.best / atOnce.best, asked.best);
    return atOnce.tables == byTable.tables ? 0 : 1;
}
