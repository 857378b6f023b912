// The orphan-only Delete of many keys through the gateway against one statement of every key: in batches
// of 256 KiB of SQL (the size of before), of what a host with post_max_size 1M leaves after its refusal
// (0.9 MiB of form), of 4 MiB (the first size, under PHP's default 8M), and of 4 MiB with the copy of
// the deleted rows taken before each batch, as the window plans it (half the keys a batch, the copied
// rows named in its delete). The ways go in turn in every round.
//   delete_bench [KEYS] [ROUNDS]   with KEELWICK_SANDBOX_HOST, _USER, _PASSWORD, _DATABASE set
//                                  (default 1000000 keys, 2 rounds; the best round of each way counts)
// bench/delete runs it against a sandbox of its own, whose post_max_size lets the one statement through.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "statements/DeleteBatchSize.h"
#include "statements/DeletedRows.h"
#include "statements/Statements.h"
#include "BenchSql.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both tables are dropped and made anew before each timed Delete and dropped again at the end, so
// whatever the database holds under these names is lost.
const std::string CHILD = "kw_bench_delete_child";
const std::string PARENT = "kw_bench_delete_parent";

// A child table of `keys` rows, each with a key of its own that no parent holds.
bool MakeTables(CDbQuery& db, int keys) {
    // The && chain stops at the first statement that fails. The parent stays empty, so every child
    // row is an orphan. For keys = 3 the server's sequence table seq_1_to_3 gives ids 1 to 3 with
    // k from 10000001 to 10000003, and char(9) puts a tab inside each note.
    return Run(db, "drop table if exists " + CHILD + ", " + PARENT) &&
           Run(db, "create table " + PARENT + " (k int not null primary key)") &&
           Run(db, "create table " + CHILD + " (id int not null primary key, k int, note varchar(40), key (k))") &&
           Run(db, "insert into " + CHILD + " select seq, seq + 10000000, concat('row ', seq, char(9), 'tab') from "
                   "seq_1_to_" + std::to_string(keys));
}

struct Way {
    const char* name;
    std::size_t bytes;  // of SQL a statement
    bool copy;
};

const Way WAYS[] = {
    {"one statement", SIZE_MAX, false},
    {"batches of 256 KiB", 256 * 1024, false},
    // What SmallerDeleteBatchBytes makes of a 4 MiB batch refused under post_max_size 1M.
    {"batches for a 1M limit", SmallerDeleteBatchBytes(FIRST_DELETE_BATCH_BYTES, {true, 5592405, 1u << 20}), false},
    {"batches of 4 MiB", FIRST_DELETE_BATCH_BYTES, false},
    {"batches of 4 MiB + copy", FIRST_DELETE_BATCH_BYTES, true},
};

// Seconds for the Delete of every key, -1 on a failure.
double DeleteAll(CDbQuery& db, const OrphanDeleteRequest& request, const Way& way, const std::string& folder,
                 long long* copied) {
    const auto start = Clock::now();
    const OrphanDeleteBatches built =
        BuildOrphanDeleteBatches(request, way.copy ? way.bytes / 2 : way.bytes);
    DeleteTable table;
    CDeletedRowsFile copy;
    std::string error;
    if (way.copy && (!ReadDeleteTable(db, CHILD, table, error) || !copy.Create(folder, table, error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    long long deleted = 0;
    std::size_t sent = 0;
    std::vector<std::string> rowKeys;
    for (const OrphanDeleteBatch& batch : built.batches) {
        std::vector<std::string> statements{batch.statement};
        if (way.copy) {
            db.Query(BuildRowCopyQuery(batch, table));
            if (!db.GetError().empty() || !copy.AppendBatch(db, rowKeys, error)) {
                std::fprintf(stderr, "copy: %s%s\n", db.GetError().c_str(), error.c_str());
                return -1;
            }
            statements = BuildCopiedRowsDeletes(batch, table, rowKeys, way.bytes / 2);
        }
        for (const std::string& statement : statements) {
            if (!Run(db, statement)) {
                return -1;
            }
            deleted += db.GetAffectedRows();
            ++sent;
        }
    }
    if (way.copy && !copy.Finish(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (deleted != static_cast<long long>(request.keys.size())) {
        std::fprintf(stderr, "deleted %lld rows of %zu\n", deleted, request.keys.size());
        return -1;
    }
    if (way.copy) {
        *copied = copy.Rows();
        ::unlink(copy.Path().c_str());
    }
    std::printf("  %-26s %7.2f s in %zu statement(s)\n", way.name, seconds, sent);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int keys = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    const ConnectionSettings settings{Env("KEELWICK_SANDBOX_HOST"), Env("KEELWICK_SANDBOX_USER"),
                                      Env("KEELWICK_SANDBOX_PASSWORD"), Env("KEELWICK_SANDBOX_DATABASE")};
    if (settings.host.empty()) {
        std::fprintf(stderr, "KEELWICK_SANDBOX_HOST and the rest are not set: run bench/delete\n");
        return 2;
    }
    char folderTemplate[] = "/tmp/keelwick-delete-bench-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    if (folder == nullptr) {
        return 1;
    }
    CDbQuery db(MakeCurlTransport(), nullptr, [&settings] { return settings; });
    OrphanDeleteRequest request{CHILD, "k", PARENT, "k", TYPE_INTEGER, "int(11)", true, {}, "int(11)"};
    for (int n = 1; n <= keys; ++n) {
        request.keys.push_back({std::to_string(n + 10000000)});
    }
    std::printf("Delete of %d orphan keys, one row each\n", keys);
    constexpr std::size_t WAY_COUNT = sizeof WAYS / sizeof WAYS[0];
    std::vector<double> best(WAY_COUNT, 1e9);
    long long copied = 0;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t w = 0; w < WAY_COUNT; ++w) {
            if (!MakeTables(db, keys)) {
                return 1;
            }
            const double seconds = DeleteAll(db, request, WAYS[w], folder, &copied);
            if (seconds < 0) {
                return 1;
            }
            best[w] = std::min(best[w], seconds);
        }
    }
    Run(db, "drop table if exists " + CHILD + ", " + PARENT);
    ::rmdir(folder);
    std::printf("best of %d rounds, the ways in turn:\n", rounds);
    for (std::size_t w = 0; w < WAY_COUNT; ++w) {
        std::printf("  %-26s %7.2f s  %5.2fx one statement\n", WAYS[w].name, best[w], best[w] / best[0]);
    }
    std::printf("the copy (%lld rows) costs %.0f %% of the Delete in batches of 4 MiB\n", copied,
                100.0 * (best[WAY_COUNT - 1] - best[WAY_COUNT - 2]) / best[WAY_COUNT - 2]);
    return 0;
}
