// Times one query through the gateway with the real client, and how much of that time is the
// client's own work (CPU time of this process) rather than the gateway's, the server's or the wire's.
//   KEELWICK_SANDBOX_* from `sandbox/sandbox env`; build/bench/gateway_bench "select ..."
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/DbQuery.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || Env("KEELWICK_SANDBOX_HOST").empty()) {
        std::fprintf(stderr, "usage: (source the sandbox env file) gateway_bench \"SQL\"\n");
        return 2;
    }
    ConnectionSettings settings;
    settings.host = Env("KEELWICK_SANDBOX_HOST");
    settings.user = Env("KEELWICK_SANDBOX_USER");
    settings.password = Env("KEELWICK_SANDBOX_PASSWORD");
    settings.database = Env("KEELWICK_SANDBOX_DATABASE");

    std::string failure;
    CDbQuery query(
        MakeCurlTransport(), [&](const std::string& d) { failure = d; }, [&] { return settings; });

    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    query.Query(argv[1]);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;

    if (!query.GetError().empty()) {
        std::fprintf(stderr, "gateway_bench: the query failed: %s%s\n", query.GetError().c_str(),
                     failure.c_str());
        return 1;
    }
    const int rows = query.GetRowCount();
    std::printf("rows %d  wall %.3f s  %.0f rows/s  client CPU %.3f s (%.0f%% of the time)\n", rows, wall,
                rows / wall, cpu, 100.0 * cpu / wall);
    return 0;
}
