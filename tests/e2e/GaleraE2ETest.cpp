// Keelwick against a Galera cluster (sandbox/sandbox start --galera 3, run by scripts/test --galera): the
// gateway on node 1, the check, --all, a Delete in batches with its copy and Undo, and every node reading
// the same afterwards; a batch that loses a certification conflict with a write on node 2 is rolled back
// whole and goes through when it is sent again. Skipped unless the sandbox's env names a cluster.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gateway/DbQuery.h"
#include "statements/DeletedRows.h"
#include "statements/Statements.h"
#include "support/SandboxGateway.h"

namespace {

std::string Env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::string() : value;
}

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// What a command prints on stdout, and its exit status.
std::pair<std::string, int> Output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {out, -1};
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

constexpr int kRows = 6000;        // child rows; every third has no parent
constexpr int kOrphans = kRows / 3;

class GaleraE2ETest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const int nodes = std::atoi(Env("KEELWICK_SANDBOX_GALERA_NODES").c_str());
        if (nodes < 2) {
            GTEST_SKIP() << "the sandbox is no Galera cluster: scripts/test --galera starts one";
        }
        sockets.push_back(Env("KEELWICK_SANDBOX_SOCKET"));
        for (int n = 2; n <= nodes; ++n) {
            sockets.push_back(Env("KEELWICK_SANDBOX_NODE" + std::to_string(n) + "_SOCKET"));
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-galera-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // Galera replicates InnoDB tables with a primary key; every row of the child names its parent by k.
        Run("drop table if exists " + child + ", " + parent);
        Run("create table " + parent + " (k int primary key) engine=InnoDB");
        Run("create table " + child + " (id int primary key, k int, note varchar(40), index (k)) engine=InnoDB");
        Run("insert into " + parent + " select seq from seq_1_to_" + std::to_string(kRows) + " where seq % 3 <> 0");
        Run("insert into " + child + " select seq, seq, concat('row ', seq) from seq_1_to_" + std::to_string(kRows));
    }
    void TearDown() override {
        if (!sockets.empty()) {
            for (const std::string& sql : restoreGlobals) {
                OnNode(0, sql);
            }
            query.Execute("drop table if exists " + child + ", " + parent);
        }
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    void Run(const std::string& sql) {
        query.Execute(sql);
        ASSERT_EQ(query.GetError(), "") << sql;
    }

    // Runs sql as root on node n (0 for node 1), after the node has applied every write the cluster has
    // committed, and returns what it prints (tab-separated, no header).
    std::string OnNode(std::size_t n, const std::string& sql) {
        const auto [out, status] =
            Output("mariadb --defaults-file=" + Quoted(Env("KEELWICK_SANDBOX_ROOT_CONFIG")) + " --socket=" +
                   Quoted(sockets[n]) + " -N " + Quoted(Env("KEELWICK_SANDBOX_DATABASE")) + " -e " +
                   Quoted("set session wsrep_sync_wait = 15; " + sql));
        EXPECT_EQ(status, 0) << "node " << n + 1 << ": " << sql;
        return out;
    }

    // The child table as every node holds it: its checksum and row count, the same on each.
    std::string EveryNodeReadsTheSame() {
        const std::string sql = "select count(*), sum(crc32(concat_ws('|', id, k, note))) from " + child;
        const std::string first = OnNode(0, sql);
        for (std::size_t n = 1; n < sockets.size(); ++n) {
            EXPECT_EQ(OnNode(n, sql), first) << "node " << n + 1 << " differs from node 1";
        }
        return first;
    }

    void SetGlobal(const std::string& name, const std::string& value) {
        restoreGlobals.push_back("set global " + name + " = " + OnNode(0, "select @@global." + name));
        OnNode(0, "set global " + name + " = " + value);
    }

    // The orphans of the child, in batches of at most maxSqlBytes each.
    OrphanDeleteBatches Batches(std::size_t maxSqlBytes) const {
        OrphanDeleteRequest request{child, "k", parent, "k", TYPE_INTEGER, "int(11)", true, {}, "int(11)"};
        for (int k = 3; k <= kRows; k += 3) {
            request.keys.push_back({std::to_string(k), false});
        }
        return BuildOrphanDeleteBatches(request, maxSqlBytes);
    }

    // One batch as the window's Delete sends it: the copy first, then the delete of the copied rows. Returns
    // the last statement's error (empty when every statement went through) and adds the rows it removed.
    std::string CopiedBatch(CDeletedRowsFile& copy, const DeleteTable& table, const OrphanDeleteBatch& batch,
                            long long& removed) {
        query.Query(BuildRowCopyQuery(batch, table));
        if (!query.GetError().empty()) {
            return query.GetError();
        }
        std::vector<std::string> keys;
        std::string error;
        if (!copy.AppendBatch(query, keys, error)) {
            return error;
        }
        for (const std::string& sql : BuildCopiedRowsDeletes(batch, table, keys)) {
            query.Execute(sql);
            if (!query.GetError().empty()) {
                return query.GetError();
            }
            removed += query.GetAffectedRows();
        }
        return {};
    }

    CDbQuery query{MakeCurlTransport(), nullptr, [this] { return settings; }};
    const std::string child = "kw_galera_child_" + std::to_string(::getpid());
    const std::string parent = "kw_galera_parent_" + std::to_string(::getpid());
    std::vector<std::string> sockets;  // node 1 first
    std::string folder;
    std::vector<std::string> restoreGlobals;
};

// keelwick-check reads node 1 through the gateway; what it counts is what every node holds.
TEST_F(GaleraE2ETest, TheCheckAndAllCountWhatEveryNodeHolds) {
    const std::string password = "KEELWICK_PASSWORD=" + Quoted(settings.password) + " XDG_CONFIG_HOME=/nonexistent ";
    const std::string login = " --host " + Quoted(settings.host) + " --user " + Quoted(settings.user) +
                              " --database " + Quoted(settings.database);
    const auto count = Output(password + Quoted(KEELWICK_CHECK_BINARY) + login + " --from " + child + ".k --to " +
                              parent + ".k --count");
    EXPECT_EQ(count.second, 1);
    EXPECT_EQ(count.first, std::to_string(kOrphans) + "\n");
    for (std::size_t n = 0; n < sockets.size(); ++n) {
        EXPECT_EQ(OnNode(n, "select count(*) from " + child + " a where not exists (select 1 from " + parent +
                                " b where b.k = a.k)"),
                  std::to_string(kOrphans) + "\n")
            << "node " << n + 1;
    }
    // A declared key, counted by --all on the cluster as on one server.
    Run("set statement foreign_key_checks = 0 for alter table " + child + " add constraint kw_galera_fk foreign key (k)"
        " references " + parent + " (k)");
    const auto all = Output(password + Quoted(KEELWICK_CHECK_BINARY) + login + " --all --from " + child +
                            ".k --format junit");
    EXPECT_EQ(all.second, 1) << all.first;
    EXPECT_NE(all.first.find("tests=\"1\" failures=\"1\" errors=\"0\""), std::string::npos) << all.first;
    EXPECT_NE(all.first.find(std::to_string(kOrphans) + " orphan rows"), std::string::npos) << all.first;
}

// The Delete in batches with its copy, then Undo: each batch is one write set far inside the cluster's
// limits, and every node holds the same table after each step.
TEST_F(GaleraE2ETest, ADeleteInBatchesAndItsUndoReachEveryNode) {
    const std::string before = EveryNodeReadsTheSame();
    // Batches of a tenth of the usual size, so that the cluster takes several write sets one after another.
    const OrphanDeleteBatches built = Batches(DEFAULT_DELETE_BATCH_BYTES / 20);
    ASSERT_GE(built.batches.size(), 2u);
    DeleteTable table;
    CDeletedRowsFile copy;
    std::string error;
    ASSERT_TRUE(ReadDeleteTable(query, child, table, error)) << error;
    ASSERT_TRUE(copy.Create(folder, table, error)) << error;
    // wsrep_max_ws_rows 0 sets no bound; a batch is then bounded by the request's size alone.
    const long long maxRows = std::atoll(OnNode(0, "select @@wsrep_max_ws_rows").c_str());
    long long removed = 0;
    for (const OrphanDeleteBatch& batch : built.batches) {
        const long long before = removed;
        ASSERT_EQ(CopiedBatch(copy, table, batch, removed), "");
        EXPECT_TRUE(maxRows == 0 || removed - before <= maxRows);
    }
    ASSERT_TRUE(copy.Finish(error)) << error;
    EXPECT_EQ(removed, kOrphans);
    EXPECT_NE(EveryNodeReadsTheSame(), before);
    EXPECT_EQ(OnNode(2 % sockets.size(), "select count(*) from " + child), std::to_string(kRows - kOrphans) + "\n");

    const RestoreResult back = RestoreDeletedRows(query, copy.Path(), {settings.database, child});
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.rowsBack, kOrphans);
    EXPECT_EQ(EveryNodeReadsTheSame(), before);
}

// Node 1's delete holds the lock of one orphan row and waits for another (held by a session of node 1's
// root); node 2 then writes the first row. Galera's applier aborts the local delete, which loses the
// conflict (error 1213): it ran none of its rows, and a second sending goes through.
TEST_F(GaleraE2ETest, ABatchThatLosesAConflictWithNode2RanNothingAndGoesThroughWhenSentAgain) {
    // The server would otherwise send the aborted statement again by itself, into the same lock.
    SetGlobal("wsrep_retry_autocommit", "0");
    const std::string before = EveryNodeReadsTheSame();
    const OrphanDeleteBatches built = Batches(DEFAULT_DELETE_BATCH_BYTES);
    ASSERT_EQ(built.batches.size(), 1u);
    DeleteTable table;
    CDeletedRowsFile copy;
    std::string error;
    ASSERT_TRUE(ReadDeleteTable(query, child, table, error)) << error;
    ASSERT_TRUE(copy.Create(folder, table, error)) << error;

    // The highest orphan's lock, held by root on node 1 while the statement runs.
    const std::string last = std::to_string(kRows);
    const std::string holder = "mariadb --defaults-file=" + Quoted(Env("KEELWICK_SANDBOX_ROOT_CONFIG")) +
                               " --socket=" + Quoted(sockets[0]) + " " + Quoted(settings.database) + " -e " +
                               Quoted("begin; select id from " + child + " where id = " + last +
                                      " for update; select sleep(60);");
    // Started in the background by a shell that says its id, so that it is ended by that id alone.
    const pid_t lock = static_cast<pid_t>(
        std::atol(Output(holder + " >" + Quoted(folder + "/holder.log") + " 2>&1 </dev/null & echo $!").first.c_str()));
    ASSERT_GT(lock, 0);
    const auto waitFor = [this](const std::string& sql) {
        for (int i = 0; i < 600; ++i) {
            if (OnNode(0, sql) != "0\n") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    EXPECT_TRUE(waitFor("select count(*) from information_schema.innodb_trx where trx_rows_locked > 0"))
        << "the lock's holder said: " << Output("cat " + Quoted(folder + "/holder.log")).first
        << OnNode(0, "select id, user, command, state, info from information_schema.processlist");

    long long removed = 0;
    std::string refused;
    std::thread batch([&] { refused = CopiedBatch(copy, table, built.batches[0], removed); });
    // The delete has locked the rows below and waits for the last one.
    EXPECT_TRUE(waitFor("select count(*) from information_schema.processlist where user = '" + settings.user +
                        "' and info like 'delete %'"));
    OnNode(1, "update " + child + " set note = 'written on node 2' where id = 3");
    batch.join();
    ::kill(lock, SIGTERM);

    EXPECT_NE(refused.find("Deadlock"), std::string::npos) << refused;
    EXPECT_TRUE(FailureIsRolledBackConflict(query)) << query.GetError();
    EXPECT_EQ(removed, 0);
    // Nothing of the batch ran: every orphan is there on every node, with node 2's write.
    const std::string changed = EveryNodeReadsTheSame();
    EXPECT_NE(changed, before);
    EXPECT_EQ(OnNode(2 % sockets.size(), "select count(*), max(note) from " + child + " where id = 3"),
              "1\twritten on node 2\n");

    // Sent again, copy and all, as the Delete does after such a refusal.
    ASSERT_TRUE(copy.DropLastBatch(error)) << error;
    EXPECT_EQ(CopiedBatch(copy, table, built.batches[0], removed), "");
    ASSERT_TRUE(copy.Finish(error)) << error;
    EXPECT_EQ(removed, kOrphans);
    EveryNodeReadsTheSame();
    // Undo puts back the rows as they were when they went: node 2's write included.
    const RestoreResult back = RestoreDeletedRows(query, copy.Path(), {settings.database, child});
    EXPECT_EQ(back.error, "");
    EXPECT_EQ(back.rowsBack, kOrphans);
    EXPECT_EQ(EveryNodeReadsTheSame(), changed);
}

}  // namespace
