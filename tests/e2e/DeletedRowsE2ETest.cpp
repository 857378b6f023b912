// The copy of deleted rows and its restore against the sandbox: each case deletes the orphan rows of a
// child table through the gateway as a Delete with a copy does, puts the copy back, and reads the table
// back (every column by name, and the server's checksum) to compare it with the table before.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "statements/DeletedRows.h"
#include "statements/Statements.h"
#include "support/SandboxGateway.h"

namespace {

// The tests fill a child table whose keys 2 and 3 have no parent, delete those rows batch by batch
// after writing them to a copy file, and then restore from that file. CopiedDelete, Restore and
// Table carry this round trip: the first returns the file's path, the second replays it, and the
// third gives a snapshot to compare before and after. Around that, the tests vary what could spoil
// it, such as server settings, rows written in between, triggers, damaged files, a full disk and
// loose file modes. Server globals and temporary folders are shared state that TearDown puts back.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Truncating an existing file keeps its mode, so a rewritten copy is not refused for its
// permissions when a test means to have its text refused.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class DeletedRowsE2ETest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before anything touches the server.
        if (IsSkipped()) {
            return;
        }
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/keelwick-copies-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        // Set only once the folder exists. TearDown takes a non-empty base as the sign that there
        // is something to clean up.
        base = name;
        folder = base + "/deleted";
        Run("drop table if exists " + Child() + ", " + parent);
        Run("create table " + parent + " (k int not null primary key)");
        // The parent holds key 1 alone, which makes child rows with k 2 or 3 orphans in the tests
        // below.
        Run("insert into " + parent + " values (1)");
    }

    void TearDown() override {
        if (!base.empty()) {
            // Settings go back first, while the gateway and the root session are still in use. The
            // unmount comes before remove_all because a mount point cannot be removed while it is
            // mounted.
            for (const std::string& sql : restoreGlobals) {
                Root(sql);
            }
            query.Execute("drop table if exists " + Child() + ", " + parent);
            if (!mountedAt.empty()) {
                ::umount(mountedAt.c_str());
            }
            std::error_code ignored;
            std::filesystem::remove_all(base, ignored);
        }
    }

    // Quoted for use in SQL, since one case puts a line feed and a semicolon in the name. Calls
    // that take a table name as data, such as ReadDeleteTable, get the bare child instead.
    std::string Child() const { return "`" + child + "`"; }

    void Run(const std::string& sql) {
        query.Execute(sql);
        ASSERT_EQ(query.GetError(), "") << sql;
    }

    // As the sandbox's root, in a session of its own (global settings, a second client).
    void Root(const std::string& sql) {
        EXPECT_TRUE(RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"), sql))
            << sql;
    }

    // Sets a global variable for the rest of the test; TearDown sets it back.
    void SetGlobal(const std::string& name, const std::string& value) {
        // The old value is noted before the change, so it is put back even if the change fails
        // halfway. The new value goes into the statement as given, so a string must bring its own
        // quotes, as in "'Europe/Berlin'".
        query.Query("select @@global." + name);
        ASSERT_TRUE(query.SeekRow(0));
        restoreGlobals.push_back("set global " + name + " = '" + query.GetValue(0) + "'");
        Root("set global " + name + " = " + value);
    }

    // Every column of the child by name (INVISIBLE ones too), exactly, in id order, and its checksum.
    std::vector<std::string> Table() {
        DeleteTable table;
        std::string error;
        EXPECT_TRUE(ReadDeleteTable(query, child, table, error)) << error;
        std::string columns;
        // INVISIBLE columns are left out of a select *, hence the list of names. unix_timestamp
        // keeps apart two moments that read the same in local time, the cast shows more digits of
        // a FLOAT than its own text does, and hex keeps character sets out of the comparison.
        for (const CopyColumn& column : table.columns) {
            const std::string name = "`" + column.name + "`";
            columns += (columns.empty() ? "" : ", ") +
                       (column.kind == CopyKind::Timestamp ? "unix_timestamp(" + name + ")"
                        : column.kind == CopyKind::Float   ? "cast(" + name + " as double)"
                                                           : "hex(" + name + ")");
        }
        std::vector<std::string> rows;
        // Sorts by the first column as it is printed, so an id sorts by its hex text. Comparing
        // two snapshots needs only an order that repeats.
        query.Query("select " + columns + " from " + Child() + " order by 1");
        EXPECT_EQ(query.GetError(), "");
        while (query.NextRow()) {
            std::string row;
            for (int c = 0; c < query.GetColumnCount(); ++c) {
                // NULL gets a word of its own, so that it differs from an empty string, which
                // leaves just the bar.
                row += query.IsNull(c) ? "NULL|" : query.GetValue(c) + "|";
            }
            rows.push_back(row);
        }
        query.Query("checksum table " + Child());
        EXPECT_EQ(query.GetError(), "");
        if (query.SeekRow(0)) {
            // The checksum counts as one more entry, so a table with a single row left gives a
            // list of two.
            rows.push_back("checksum " + query.GetValue(1));
        }
        return rows;
    }

    // Deletes the child's orphan rows of keys 2 and 3 (column k, parent keys in `parent`) as a Delete with
    // a copy does, one key a batch, and returns the copy's path.
    std::string CopiedDelete(const std::function<void(CDeletedRowsFile&, std::size_t)>& beforeBatch = {}) {
        OrphanDeleteRequest request{child,     "k",  parent,         "k",      TYPE_INTEGER,
                                    "int(11)", true, {{"2"}, {"3"}}, "int(11)"};
        // A limit of one byte is smaller than any statement, which forces a batch for each key:
        // key 2 is batch 0 and key 3 is batch 1.
        const OrphanDeleteBatches built = BuildOrphanDeleteBatches(request, 1);
        EXPECT_EQ(built.batches.size(), 2u);
        DeleteTable table;
        CDeletedRowsFile copy;
        std::string error;
        EXPECT_TRUE(ReadDeleteTable(query, child, table, error)) << error;
        EXPECT_TRUE(copy.Create(folder, table, error)) << error;
        for (std::size_t b = 0; b < built.batches.size(); ++b) {
            // The hook runs before the batch is read, so a test can make the writes of one chosen
            // batch fail.
            if (beforeBatch) {
                beforeBatch(copy, b);
            }
            query.Query(BuildRowCopyQuery(built.batches[b], table));
            EXPECT_EQ(query.GetError(), "");
            std::vector<std::string> keys;
            // The batch must be in the file before its rows go. When the append fails, the loop
            // ends with the rows of this batch still in the table, and lastError keeps the reason
            // for the test.
            if (!copy.AppendBatch(query, keys, lastError)) {
                break;
            }
            // The deletes are built from the keys that AppendBatch handed back, which ties them to
            // the rows that were copied.
            for (const std::string& sql : BuildCopiedRowsDeletes(built.batches[b], table, keys)) {
                query.Execute(sql);
                EXPECT_EQ(query.GetError(), "") << sql;
            }
        }
        // Also reached after a failed append, so the batches written before the failure still end
        // up in a finished copy.
        EXPECT_TRUE(copy.Finish(error)) << error;
        return copy.Path();
    }

    RestoreResult Restore(const std::string& path, std::string table = "") {
        return RestoreDeletedRows(query, path, {settings.database, table.empty() ? child : table});
    }

    CDbQuery query{MakeCurlTransport(), nullptr, [this] { return settings; }};
    // Not const, unlike the parent: the exactness test renames it for each case, and the helpers
    // follow because they read it at each call.
    std::string child = "kw_copy_child_" + std::to_string(::getpid());
    const std::string parent = "kw_copy_parent_" + std::to_string(::getpid());
    std::string base;
    std::string folder;
    std::string lastError;
    std::vector<std::string> restoreGlobals;
    std::string mountedAt;
};

struct ExactCase {
    const char* what;
    std::string name;     // the child's name, after kw_copy_child_<pid>
    std::string columns;  // besides id (the primary key) and k (the key of the check)
    std::string rows;     // "(id, k, ...)" rows; keys 2 and 3 are orphans, 1 has its parent
    std::string session;  // SET STATEMENT settings of the insert, if any
    std::vector<std::pair<std::string, std::string>> globals;  // in force during Delete and Undo
    // Last, with a default, so that a case can leave it out; only the AUTO_INCREMENT case sets it.
    std::string idType = "int not null primary key";
};

TEST_F(DeletedRowsE2ETest, UndoPutsBackExactlyWhatWent) {
    // Each case sets a trap for the restore. Zero dates must go back under a strict sql_mode that
    // forbids them. 00:30 and 01:30 UTC on 2023-10-29 both read 02:30 in Berlin, so local time
    // cannot tell them apart. An id of 0 would normally draw a new AUTO_INCREMENT number. The last
    // table name would run as SQL if it were written unquoted after a comment.
    const std::vector<ExactCase> cases = {
        {"every kind of value, an INVISIBLE and two generated columns",
         "",
         "inv varchar(10) invisible default 'd', g int as (length(t)) virtual, s int as (k + 1) stored, "
         "t text character set latin1, n decimal(30,10), f float, dbl double, b bit(5), bl blob, d date, "
         "dt datetime(6), e enum('x','y'), st set('a','b'), ts timestamp(6) null",
         "(1, 1, 'has', 'parent', 1, 1, 1, 1, x'00', '2020-01-01', null, 'x', 'a', null), "
         "(2, 2, 'hid\\'den', concat('caf', char(233), ' \\');drop table x;-- ', char(10)), "
         "12345678901234567890.0123456789, 1.0000001, 0.1, b'10101', x'00ff0a0d095c27', '0000-00-00', "
         "'2020-01-02 03:04:05.678901', 'y', 'a,b', '2021-06-30 12:00:00.5'), "
         "(3, 3, null, null, null, null, null, null, null, null, null, null, null, null), "
         "(4, 3, '', '', 0, -3.4028234e38, -1e308, b'0', '', '2000-00-00', '0000-00-00 00:00:00', 'x', '', "
         "'0000-00-00 00:00:00')",
         "",
         {{"sql_mode", "'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,ERROR_FOR_DIVISION_BY_ZERO'"}}},
        {"TIMESTAMPs in the hour that a daylight-saving time zone repeats",
         "",
         "ts timestamp(3) null",
         "(1, 1, null), (2, 2, '2023-10-29 00:30:00.250'), (3, 3, '2023-10-29 01:30:00.250'), "
         "(4, 3, '2023-03-26 01:00:00')",
         "time_zone = '+00:00'",
         {{"time_zone", "'Europe/Berlin'"}}},
        {"an AUTO_INCREMENT id 0",
         "",
         "note varchar(10)",
         "(0, 2, 'zero'), (1, 1, 'one'), (5, 3, 'five'), (6, 3, 'six')",
         "sql_mode = 'NO_AUTO_VALUE_ON_ZERO'",
         {},
         "int not null auto_increment primary key"},
        {"a table name with a line feed and a statement after it",
         "\nselect 1; drop table x; --",
         "note varchar(10)",
         "(1, 1, 'a'), (2, 2, 'b'), (3, 3, 'c'), (4, 3, 'd')",
         "",
         {}},
    };
    // The daylight-saving case needs the zone in the server's tables (loaded once per sandbox).
    const int loaded = std::system(("mariadb-tzinfo-to-sql /usr/share/zoneinfo/Europe/Berlin Europe/Berlin "
                                    "2>/dev/null | mariadb --defaults-file='" +
                                    Env("KEELWICK_SANDBOX_ROOT_CONFIG") + "' --force --socket='" +
                                    Env("KEELWICK_SANDBOX_SOCKET") + "' mysql >/dev/null 2>&1")
                                       .c_str());
    (void)loaded;
    // The load's exit status is ignored, so this query decides whether the zone is there.
    // CONVERT_TZ gives NULL for an unknown zone, and the test then stops instead of running the
    // case without it.
    query.Query("select convert_tz('2023-10-29 00:30:00', '+00:00', 'Europe/Berlin')");
    ASSERT_TRUE(query.SeekRow(0));
    ASSERT_EQ(query.GetValue(0), "2023-10-29 02:30:00");
    const std::string stem = child;
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Until the next line, child still names the previous case's table, so this drop clears
        // that one.
        query.Execute("drop table if exists " + Child());
        child = stem + c.name;
        Run("create table " + Child() + " (id " + c.idType + ", k int, " + c.columns + ", key (k))");
        Run((c.session.empty() ? "" : "set statement " + c.session + " for ") + "insert into " + Child() +
            " (id, k, " +
            [&] {
                // The insert needs a list of columns: without one, INVISIBLE columns take no
                // value, and generated columns cannot be given one. The names come from the table
                // just created, in its own order, so the values of a case must follow that order
                // after id and k.
                std::string names;
                DeleteTable table;
                std::string error;
                ReadDeleteTable(query, child, table, error);
                for (const CopyColumn& column : table.columns) {
                    if (!column.generated && column.name != "id" && column.name != "k") {
                        names += (names.empty() ? "" : ", ") + column.name;
                    }
                }
                return names;
            }() +
            ") values " + c.rows);
        // Set only after the insert, which needs its own looser settings to store such values. The
        // snapshots before and after are then read under the same globals.
        for (const auto& [name, value] : c.globals) {
            SetGlobal(name, value);
        }
        const std::vector<std::string> before = Table();
        const std::string path = CopiedDelete();
        ASSERT_EQ(Table().size(), 2u) << "row 1 and the checksum";

        const RestoreResult result = Restore(path);
        EXPECT_EQ(result.error, "");
        // Each case has exactly three rows with key 2 or 3, whatever their ids are.
        EXPECT_EQ(RestoreResultText(result), "3 rows put back.");
        EXPECT_EQ(Table(), before);
        // A second restore finds every row there again and changes nothing.
        EXPECT_EQ(RestoreResultText(Restore(path)), "0 rows put back; 3 were there again.");
        EXPECT_EQ(Table(), before);
        // Put back inside the loop so that one case's settings do not reach the next. Clearing the
        // list keeps TearDown from sending them again.
        for (const std::string& sql : restoreGlobals) {
            Root(sql);
        }
        restoreGlobals.clear();
    }
    // The last case's table goes here, because TearDown will look only for the plain name restored
    // below.
    query.Execute("drop table if exists " + Child());
    child = stem;
}

TEST_F(DeletedRowsE2ETest, ARowThereAgainIsSkippedAndCountedAndTheRestGoBack) {
    Run("create table " + Child() + " (id int not null primary key, k int, note varchar(20))");
    Run("insert into " + Child() +
        " values (1, 1, 'kept'), (2, 2, 'first'), (3, 3, 'second'), (4, 3, 'third')");
    const std::string path = CopiedDelete();
    // Takes id 3 again with other values and a key that has a parent. The restore must go by the
    // primary key and leave this newer row as it is, so only ids 2 and 4 return.
    Run("insert into " + Child() + " values (3, 1, 'written since')");
    const RestoreResult result = Restore(path);
    EXPECT_EQ(RestoreResultText(result), "2 rows put back; 1 was there again.");
    query.Query("select id, k, note from " + Child() + " order by id");
    std::vector<std::string> rows;
    while (query.NextRow()) {
        rows.push_back(query.GetValue(0) + " " + query.GetValue(1) + " " + query.GetValue(2));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1 1 kept", "2 2 first", "3 1 written since", "4 3 third"}));
}

TEST_F(DeletedRowsE2ETest, ABeforeInsertTriggerThatChangesValuesIsSaid) {
    // Upper case changes 'two' and 'three' but not 'FOUR', so two of the three rows count as
    // changed. The second trigger runs too but alters nothing, and the result must then not
    // mention it.
    const std::vector<std::pair<std::string, std::string>> triggers = {
        {"set new.note = upper(new.note)",
         "3 rows put back. The table's BEFORE INSERT trigger (kw_copy_bi) ran for the rows put back and "
         "changed "
         "the values of 2 rows."},
        {"set new.note = new.note", "3 rows put back."},
    };
    for (const auto& [body, said] : triggers) {
        SCOPED_TRACE(body);
        // Dropping the table drops its trigger as well, so the next body can use the same trigger
        // name.
        query.Execute("drop table if exists " + Child());
        Run("create table " + Child() + " (id int not null primary key, k int, note varchar(20))");
        Run("insert into " + Child() +
            " values (1, 1, 'kept'), (2, 2, 'two'), (3, 3, 'three'), (4, 3, 'FOUR')");
        // Created after the insert, or the original rows would already be in upper case and the
        // restore would have nothing to change. The root session starts without a database, hence
        // the use.
        Root("use " + settings.database + "; create trigger kw_copy_bi before insert on " + Child() +
             " for each row " + body + ";");
        const std::string path = CopiedDelete();
        EXPECT_EQ(RestoreResultText(Restore(path)), said);
    }
}

TEST_F(DeletedRowsE2ETest, ACopyThatIsCutChangedOrOfAnotherTableIsRefusedBeforeAnythingGoesIn) {
    Run("create table " + Child() + " (id int not null primary key, k int, note varchar(20))");
    Run("insert into " + Child() + " values (1, 1, 'kept'), (2, 2, 'two'), (3, 3, 'three')");
    const std::string path = CopiedDelete();
    const std::string whole = ReadFile(path);
    // The table once its orphans are gone. Each refusal below has to leave it exactly like this,
    // which shows that no row went in before the file was found wanting.
    const std::vector<std::string> after = Table();
    // Where the first row's line starts; the case that changes a value searches for its '=' from
    // here, past the file's header.
    const std::size_t row = whole.find("-- row ");
    ASSERT_NE(row, std::string::npos);

    struct Refusal {
        const char* what;
        std::function<std::string(std::string)> change;  // of the file's text
        std::string table;                               // expected; empty: the child
        std::string said;                                // part of the error
    };
    const std::vector<Refusal> refusals = {
        {"cut after a whole batch", [](std::string t) { return t.substr(0, t.rfind("-- end ")); }, "",
         "has no end mark"},
        {"cut in a line", [](std::string t) { return t.substr(0, t.size() - 5); }, "", "cut short"},
        {"a value changed",
         [row](std::string t) {
             // Flips the lowest bit of the second character after the '=', as '2' would become
             // '3'. The length stays the same, so only the checksum can give the change away.
             t[t.find('=', row) + 2] ^= 1;
             return t;
         },
         "", "do not match its checksum"},
        {"a row added after the end", [](std::string t) { return t + "-- row =31 =32 N\n"; }, "",
         "after its end"},
        {"of another table", [](std::string t) { return t; }, "kw_other", "not of kw_other"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        // Starts from the whole text each time, so the damage of one case does not add to the
        // next.
        WriteFile(path, r.change(whole));
        const RestoreResult result = Restore(path, r.table);
        EXPECT_NE(result.error.find(r.said), std::string::npos) << result.error;
        EXPECT_EQ(result.rowsBack, 0);
        EXPECT_EQ(Table(), after);
        const std::vector<DeletedRowsCopy> listed = ListDeletedRowCopies(folder);
        ASSERT_EQ(listed.size(), 1u);
        // The listing is not told which table is expected, so a whole copy meant for another table
        // shows no problem there. The damaged ones must show theirs.
        EXPECT_EQ(listed[0].problem.empty(), r.table == "kw_other");
    }
    // Of another database than the settings name.
    WriteFile(path, whole);
    const RestoreResult other = RestoreDeletedRows(query, path, {"kw_elsewhere", child});
    EXPECT_NE(other.error.find("not of kw_elsewhere"), std::string::npos) << other.error;
    EXPECT_EQ(Table(), after);
    const std::vector<DeletedRowsCopy> listed = ListDeletedRowCopies(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].database, settings.database);
    EXPECT_EQ(listed[0].table, child);
    EXPECT_EQ(listed[0].rows, 2);
    EXPECT_EQ(listed[0].problem, "");
}

TEST_F(DeletedRowsE2ETest, AFullDiskCutsTheCopyBackToItsLastWholeBatchAndThatBatchIsNotDeleted) {
    Run("create table " + Child() + " (id int not null primary key, k int, note longtext)");
    // The sizes decide the outcome: the first orphan is small enough for the copy, while the
    // second one's 40000 characters exceed what either way of failing leaves room for.
    Run("insert into " + Child() +
        " values (1, 1, 'kept'), (2, 2, repeat('a', 2000)), (3, 3, repeat('b', 40000))");
    // A small file system of its own where one can be mounted (as root); otherwise the copy's own seam
    // fails its writes as a full disk does.
    const std::string small = base + "/small";
    std::filesystem::create_directory(small);
    const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    // Noted only when the mount worked, so that TearDown does not try to unmount a plain folder.
    mountedAt = mounted ? small : std::string();
    folder = small + "/deleted";
    const std::string path = CopiedDelete([mounted](CDeletedRowsFile& copy, std::size_t batch) {
        if (!mounted && batch == 1) {
            copy.FailWritesAfter(20000);
        }
    });
    EXPECT_NE(lastError.find("No space left on device"), std::string::npos) << lastError;
    EXPECT_NE(lastError.find("Nothing of this batch was deleted."), std::string::npos) << lastError;
    const std::vector<DeletedRowsCopy> listed = ListDeletedRowCopies(folder);
    ASSERT_EQ(listed.size(), 1u);
    // The copy lists without a problem although a write failed: the half-written batch was taken
    // off, and what remains was finished as a whole copy of one row.
    EXPECT_EQ(listed[0].problem, "");
    EXPECT_EQ(listed[0].rows, 1);
    query.Query("select id from " + Child() + " order by id");
    std::vector<std::string> ids;
    while (query.NextRow()) {
        ids.push_back(query.GetValue(0));
    }
    // Row 2 went with the first batch. Row 3 stays because its copy failed before its delete was
    // sent.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(RestoreResultText(Restore(path)), "1 row put back.");
}

TEST_F(DeletedRowsE2ETest, AFolderThatOthersMayWriteIsRefused) {
    Run("create table " + Child() + " (id int not null primary key, k int)");
    Run("insert into " + Child() + " values (1, 1), (2, 2), (3, 3)");
    const std::string path = CopiedDelete();
    // Loosened only after a good copy exists, so that creating, listing and restoring are each
    // refused for the folder's mode alone. chmod sets the mode as given, whereas a mode passed on
    // creation would be narrowed by the umask.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    DeleteTable table;
    std::string error;
    ASSERT_TRUE(ReadDeleteTable(query, child, table, error)) << error;
    CDeletedRowsFile copy;
    EXPECT_FALSE(copy.Create(folder, table, error));
    EXPECT_NE(error.find("can be written by others (mode 0777)"), std::string::npos) << error;
    const std::vector<DeletedRowsCopy> listed = ListDeletedRowCopies(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(listed[0].problem.find("can be written by others"), std::string::npos);
    EXPECT_NE(Restore(path).error.find("can be written by others"), std::string::npos);
    // The folder is made private again first, so that the refusal below can come only from the
    // file's own mode, which lets its group and others write.
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0622), 0);
    EXPECT_NE(Restore(path).error.find("can be written by others (mode 0622)"), std::string::npos);
}

TEST_F(DeletedRowsE2ETest, AReplayByHandUnderNoBackslashEscapesPutsBackTheValuesAndRunsNothingElse) {
    Run("create table " + Child() + " (id int not null primary key, k int, note text, bl blob)");
    // Stored under the default mode, the second note is the text ');drop table ...;-- and the
    // third is back\slash'. Had the copy escaped such quotes with a backslash,
    // NO_BACKSLASH_ESCAPES would end the string early and run the rest as a statement.
    Run("insert into " + Child() + " values (1, 1, 'kept', null), (2, 2, '\\');drop table " + parent +
        ";-- ', x'5c27'), (3, 3, 'back\\\\slash\\'', '')");
    const std::vector<std::string> before = Table();
    const std::string path = CopiedDelete();
    // The file is fed to the command-line client as a plain script, without RestoreDeletedRows.
    // The init command changes the sql_mode and the client character set before the script's first
    // statement.
    const std::string command = "mariadb --defaults-file='" + Env("KEELWICK_SANDBOX_ROOT_CONFIG") +
                                "' --socket='" + Env("KEELWICK_SANDBOX_SOCKET") +
                                "' --init-command=\"set session sql_mode = 'NO_BACKSLASH_ESCAPES', "
                                "character_set_client = latin1\" '" +
                                settings.database + "' < '" + path + "'";
    // Without --force the client stops at the first failing statement and exits non-zero, so a
    // zero also says that the whole script ran.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Table(), before);
    // Only the error counts: the query would fail if the drop hidden in the note had run.
    query.Query("select count(*) from " + parent);
    EXPECT_EQ(query.GetError(), "");
}

}  // namespace
