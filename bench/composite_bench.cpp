// The Delete by a key of two fields through the gateway: the orphan-only delete of every orphan key in
// batches of at most 256 KiB of SQL against one statement of them all, and the plan the server makes of a
// batch (EXPLAIN: by the key's index, not a scan of the table).
//   composite_bench [KEYS] [ROUNDS]   with KEELWICK_SANDBOX_HOST, _USER, _PASSWORD, _DATABASE set
//                                     (default 200000 keys, 3 rounds; the two ways interleaved, medians)
// bench/composite runs it against a sandbox of its own, whose post_max_size lets the one statement through.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "statements/Statements.h"
#include "BenchSql.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string CHILD = "kw_bench_composite_child";
const std::string PARENT = "kw_bench_composite_parent";

// The parent holds 4 * keys (part, supplier) pairs; the child one row for each of them and `keys` rows more
// whose part the parent has, with another supplier only.
bool MakeTables(CDbQuery& db, int keys) {
    const std::string parents = std::to_string(4 * keys - 1);
    return Run(db, "drop table if exists " + CHILD + ", " + PARENT) &&
           Run(db, "create table " + PARENT + " (part varchar(20) not null, supplier int not null, "
                   "primary key (part, supplier))") &&
           Run(db, "create table " + CHILD + " (id int not null primary key, part varchar(20), supplier int, "
                   "note varchar(40), key (part, supplier))") &&
           Run(db, "insert into " + PARENT + " select concat('p', seq mod 1000), seq div 1000 from seq_0_to_" +
                       parents) &&
           Run(db, "insert into " + CHILD + " select seq + 1, concat('p', seq mod 1000), seq div 1000, 'matched' "
                   "from seq_0_to_" + parents) &&
           Run(db, "insert into " + CHILD + " select seq + 10000000, concat('p', seq mod 1000), 1000000 + seq div 1000, "
                   "'orphan' from seq_0_to_" + std::to_string(keys - 1)) &&
           Run(db, "analyze table " + CHILD + ", " + PARENT);
}

// Seconds for the Delete of every orphan key, -1 on a failure.
double DeleteAll(CDbQuery& db, const CompositeDeleteRequest& request, bool oneStatement, std::size_t* statements) {
    const auto start = Clock::now();
    const OrphanDeleteBatches built =
        BuildCompositeDeleteBatches(request, oneStatement ? SIZE_MAX : DEFAULT_DELETE_BATCH_BYTES);
    long long deleted = 0;
    for (const OrphanDeleteBatch& batch : built.batches) {
        if (!Run(db, batch.statement)) {
            return -1;
        }
        deleted += db.GetAffectedRows();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (deleted != static_cast<long long>(request.keys.size())) {
        std::fprintf(stderr, "deleted %lld rows of %zu\n", deleted, request.keys.size());
        return -1;
    }
    *statements = built.batches.size();
    return seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const ConnectionSettings settings{Env("KEELWICK_SANDBOX_HOST"), Env("KEELWICK_SANDBOX_USER"),
                                      Env("KEELWICK_SANDBOX_PASSWORD"), Env("KEELWICK_SANDBOX_DATABASE")};
    if (settings.host.empty() || keys < 1 || rounds < 1) {
        std::fprintf(stderr, "KEELWICK_SANDBOX_HOST and the rest are not set: run bench/composite\n");
        return 2;
    }
    CDbQuery db(MakeCurlTransport(), nullptr, [&settings] { return settings; });
    CompositeDeleteRequest request;
    request.table1 = CHILD;
    request.table2 = PARENT;
    request.nullsKnown = true;
    request.parts = {{"part", "part", TYPE_OTHER, "varchar(20)", "varchar(20)"},
                     {"supplier", "supplier", TYPE_INTEGER, "int(11)", "int(11)"}};
    for (int n = 0; n < keys; ++n) {
        request.keys.push_back({{"p" + std::to_string(n % 1000)}, {std::to_string(1000000 + n / 1000)}});
    }
    std::printf("Delete of %d orphan keys of two fields, one row each, beside %d rows with a parent\n", keys, 4 * keys);

    if (!MakeTables(db, keys)) {
        return 1;
    }
    // The plan of the first batch, as the server makes it.
    const OrphanDeleteBatches built = BuildCompositeDeleteBatches(request);
    db.Query("explain " + built.batches.front().statement);
    if (!db.GetError().empty()) {
        std::fprintf(stderr, "explain: %s\n", db.GetError().c_str());
        return 1;
    }
    std::printf("EXPLAIN of batch 1 of %zu (%zu keys):\n", built.batches.size(), built.batches.front().keyCount);
    for (int row = 0; db.SeekRow(row); ++row) {
        std::printf("  table %s  type %s  key %s  rows %s  %s\n", db.GetValue(2).c_str(), db.GetValue(3).c_str(),
                    db.GetValue(5).c_str(), db.GetValue(8).c_str(), db.GetValue(9).c_str());
    }

    std::vector<double> one, batches;
    std::size_t oneCount = 0, batchCount = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const bool oneStatement : {round % 2 == 0, round % 2 != 0}) {
            if (!MakeTables(db, keys)) {
                return 1;
            }
            const double seconds = DeleteAll(db, request, oneStatement, oneStatement ? &oneCount : &batchCount);
            if (seconds < 0) {
                return 1;
            }
            (oneStatement ? one : batches).push_back(seconds);
            std::printf("  round %d  %-14s %7.2f s\n", round + 1, oneStatement ? "one statement" : "batches", seconds);
        }
    }
    Run(db, "drop table if exists " + CHILD + ", " + PARENT);
    std::printf("median of %d: one statement %.2f s, %zu batches %.2f s: %.2fx\n", rounds, Median(one), batchCount,
                Median(batches), Median(batches) / Median(one));
    return 0;
}
