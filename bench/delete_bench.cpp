// The orphan-only Delete of many keys through the gateway: in batches of at most 256 KiB of SQL against one
// statement of every key, and the cost of the copy of the deleted rows taken before each batch.
//   delete_bench [KEYS] [ROUNDS]   with KEELWICK_SANDBOX_HOST, _USER, _PASSWORD, _DATABASE set
//                                  (default 1000000 keys, 2 rounds; the best round of each way counts)
// bench/delete runs it against a sandbox of its own, whose post_max_size lets the one statement through.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "statements/DeletedRows.h"
#include "statements/Statements.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string CHILD = "kw_bench_delete_child";
const std::string PARENT = "kw_bench_delete_parent";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

bool Run(CDbQuery& db, const std::string& sql) {
    db.Execute(sql);
    if (!db.GetError().empty()) {
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 120).c_str(), db.GetError().c_str());
        return false;
    }
    return true;
}

// A child table of `keys` rows, each with a key of its own that no parent holds.
bool MakeTables(CDbQuery& db, int keys) {
    return Run(db, "drop table if exists " + CHILD + ", " + PARENT) &&
           Run(db, "create table " + PARENT + " (k int not null primary key)") &&
           Run(db, "create table " + CHILD + " (id int not null primary key, k int, note varchar(40), key (k))") &&
           Run(db, "insert into " + CHILD + " select seq, seq + 10000000, concat('row ', seq, char(9), 'tab') from "
                   "seq_1_to_" + std::to_string(keys));
}

enum class Way { OneStatement, Batches, BatchesWithCopy };

// Seconds for the Delete of every key, -1 on a failure.
double DeleteAll(CDbQuery& db, const OrphanDeleteRequest& request, Way way, const std::string& folder,
                 long long* copied) {
    const auto start = Clock::now();
    const OrphanDeleteBatches built =
        BuildOrphanDeleteBatches(request, way == Way::OneStatement      ? SIZE_MAX
                                          : way == Way::BatchesWithCopy ? DEFAULT_DELETE_BATCH_BYTES / 2
                                                                        : DEFAULT_DELETE_BATCH_BYTES);
    DeleteTable table;
    CDeletedRowsFile copy;
    std::string error;
    if (way == Way::BatchesWithCopy &&
        (!ReadDeleteTable(db, CHILD, table, error) || !copy.Create(folder, table, error))) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    long long deleted = 0;
    std::vector<std::string> rowKeys;
    for (const OrphanDeleteBatch& batch : built.batches) {
        std::vector<std::string> statements{batch.statement};
        if (way == Way::BatchesWithCopy) {
            db.Query(BuildRowCopyQuery(batch, table));
            if (!db.GetError().empty() || !copy.AppendBatch(db, rowKeys, error)) {
                std::fprintf(stderr, "copy: %s%s\n", db.GetError().c_str(), error.c_str());
                return -1;
            }
            statements = BuildCopiedRowsDeletes(batch, table, rowKeys);
        }
        for (const std::string& statement : statements) {
            if (!Run(db, statement)) {
                return -1;
            }
            deleted += db.GetAffectedRows();
        }
    }
    if (way == Way::BatchesWithCopy && !copy.Finish(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return -1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (deleted != static_cast<long long>(request.keys.size())) {
        std::fprintf(stderr, "deleted %lld rows of %zu\n", deleted, request.keys.size());
        return -1;
    }
    *copied = copy.Rows();
    if (way == Way::BatchesWithCopy) {
        ::unlink(copy.Path().c_str());
    }
    std::printf("  %-22s %7.2f s in %zu statement(s)\n",
                way == Way::OneStatement ? "one statement" : way == Way::Batches ? "batches" : "batches + copy",
                seconds, built.batches.size());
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
    double best[3] = {1e9, 1e9, 1e9};
    long long copied = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Way way : {Way::OneStatement, Way::Batches, Way::BatchesWithCopy}) {
            if (!MakeTables(db, keys)) {
                return 1;
            }
            const double seconds = DeleteAll(db, request, way, folder, &copied);
            if (seconds < 0) {
                return 1;
            }
            double& b = best[static_cast<int>(way)];
            b = seconds < b ? seconds : b;
        }
    }
    Run(db, "drop table if exists " + CHILD + ", " + PARENT);
    ::rmdir(folder);
    std::printf("best of %d: one statement %.2f s, batches %.2f s (%.2fx), batches with the copy %.2f s\n", rounds,
                best[0], best[1], best[1] / best[0], best[2]);
    std::printf("the copy (%lld rows) costs %.2f s, %.0f %% of the Delete in batches\n", copied, best[2] - best[1],
                100.0 * (best[2] - best[1]) / best[1]);
    return 0;
}
