/*
 * Runs the orphan check and the Delete built from it against a live database and compares which
 * child rows are left. The cases are plain data: a test fills DeleteCase entries and hands them
 * one by one to Run, which creates the tables, takes the keys from the check's own reply, builds
 * the Delete from those keys and reads the ids before and after. The statements share a query
 * object and one pair of table names, so a reply has to be read before the next statement goes
 * out.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "statements/Statements.h"
#include "support/CatalogBuilder.h"
#include "support/SandboxGateway.h"

// The orphan-only Delete against the sandbox: each case makes a child and a parent table that show one
// of the faults of a plain "delete ... where k in (...)", runs the check as the application does,
// selects orphan rows, deletes them and reads the child table back.
namespace {

// The id lists name child rows by the first value of their text. orphanIds must be ascending,
// because Run sorts what it reads before comparing; the other two lists are merely searched, so
// their order is free. deletedIds may hold fewer or more rows than were selected.
struct DeleteCase {
    const char* what;
    std::string childKeyType;   // the child's key column "k"
    std::string parentKeyType;  // the parent's key column "k"; empty: the child refers to its own id
    std::vector<std::string> childRows;   // "(id, k)"
    std::vector<std::string> parentRows;  // "(k)"
    std::vector<int> orphanIds;           // what the check must list
    std::vector<int> selectedIds;         // the orphans the operator selects; empty: all of them
    std::string between;                  // SQL run after the check, before the Delete
    std::vector<int> deletedIds;          // what the Delete must remove, and nothing else
    // Switches nullsKnown off in the request even where the reply can tell the two apart. NULL and
    // '' then make one and the same key, so in the case that selects row 1 (NULL), row 2 ('') goes
    // too.
    bool plainReply = false;              // the check's reply did not tell NULL from empty text
};

class OrphanDeleteE2ETest : public SandboxTest {
  protected:
    void TearDown() override { Drop(); }

    // A self-reference creates no parent table and the first call may find neither, hence "if
    // exists". Run starts with this because its cases reuse both names.
    void Drop() { query.Execute("drop table if exists " + child + ", " + parent); }

    std::vector<int> ChildIds() {
        query.Query("select id from " + child + " order by id");
        EXPECT_EQ(query.GetError(), "");
        std::vector<int> ids;
        while (query.NextRow()) {
            ids.push_back(std::stoi(query.GetValue(0)));
        }
        return ids;
    }

    // A failed ASSERT ends Run for this case and the caller's loop goes on with the next. The
    // order of steps matters: the keys are taken from the check's reply before c.between changes
    // the data, so the Delete has to find out by itself that a row has gained a parent.
    void Run(const DeleteCase& c) {
        SCOPED_TRACE(c.what);
        Drop();
        const bool selfReference = c.parentKeyType.empty();
        query.Execute("create table " + child + " (id int not null primary key, k " + c.childKeyType + ")");
        ASSERT_EQ(query.GetError(), "");
        query.Execute("insert into " + child + " values " + Join(c.childRows));
        ASSERT_EQ(query.GetError(), "");
        if (!selfReference) {
            query.Execute("create table " + parent + " (k " + c.parentKeyType + ")");
            ASSERT_EQ(query.GetError(), "");
            // An insert without rows is no valid SQL, so an empty parent is left as created.
            // childRows has no such test and needs at least one row.
            if (!c.parentRows.empty()) {
                query.Execute("insert into " + parent + " values " + Join(c.parentRows));
                ASSERT_EQ(query.GetError(), "");
            }
        }

        // The check, as the application builds it from the loaded catalog.
        CDbSchema schema;
        ASSERT_TRUE(LoadSchema(schema, query, [](const std::string& e) { ADD_FAILURE() << e; }));
        const FieldRef key1 = FindField(schema, child, "k");
        const FieldRef key2 = selfReference ? FindField(schema, child, "id") : FindField(schema, parent, "k");
        const FieldRef childId = FindField(schema, child, "id");
        ASSERT_NE(key1, NO_FIELD);
        ASSERT_NE(key2, NO_FIELD);
        schema.SetFlags(FieldRefTable(childId), FieldRefField(childId), SEL_TABLE1);
        schema.SetFlags(FieldRefTable(key1), FieldRefField(key1), SEL_TABLE1);
        // In a self-reference key2 is the child's id, which was given SEL_TABLE1 above; without
        // the old flags in the new value that mark would be lost.
        schema.SetFlags(FieldRefTable(key2), FieldRefField(key2),
                        schema.GetFlags(FieldRefTable(key2), FieldRefField(key2)) | SEL_TABLE2);
        const OrphanQuery check = BuildOrphanQuery(schema, key1, key2);
        query.Query(check.sql);
        ASSERT_EQ(query.GetError(), "") << check.sql;
        const std::vector<int>& selected = c.selectedIds.empty() ? c.orphanIds : c.selectedIds;

        OrphanDeleteRequest request;
        std::string name;
        std::string type;
        schema.GetTable(FieldRefTable(key1), request.table1);
        schema.GetTable(FieldRefTable(key2), request.table2);
        schema.GetField(FieldRefTable(key1), FieldRefField(key1), request.key1Name, request.keyType,
                        request.keyClass);
        schema.GetField(FieldRefTable(key2), FieldRefField(key2), request.key2Name, request.key2Type,
                        request.keyClass);
        // The call for key2 has just written its own class into request.keyClass. Reading key1
        // once more puts the child key's class back; name and type are discarded.
        schema.GetField(FieldRefTable(key1), FieldRefField(key1), name, type, request.keyClass);
        request.nullsKnown = query.KnowsNulls() && !c.plainReply;
        const int keyColumn = query.FindColumn(check.keyName);
        std::vector<int> listed;
        std::map<int, DeleteKey> selectedKeys;
        std::set<std::pair<std::string, bool>> taken;
        while (query.NextRow()) {
            const int id = std::stoi(query.GetValue(0));
            listed.push_back(id);
            const DeleteKey key{query.GetValue(keyColumn), request.nullsKnown && query.IsNull(keyColumn)};
            const bool isSelected = std::count(selected.begin(), selected.end(), id) > 0;
            if (isSelected) {
                selectedKeys[id] = key;
            }
            // selectedKeys keeps a key per selected row for the read-back below, while
            // request.keys gets each distinct pair of text and NULL mark once. Two selected floats
            // shown as 1 would make a single key; NULL and '' make two if nullsKnown is set.
            if (isSelected && taken.insert({key.text, key.isNull}).second) {
                request.keys.push_back(key);
            }
        }
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, c.orphanIds) << check.sql;

        // --count and the scan's counts answer with the number of rows the check lists.
        const std::string countSql = BuildOrphanCountQuery(schema, key1, key2);
        CDbQuery counter{MakeCurlTransport(), nullptr, [this] { return settings; }};
        counter.Query(countSql);
        ASSERT_EQ(counter.GetError(), "") << countSql;
        ASSERT_TRUE(counter.SeekRow(0));
        EXPECT_EQ(counter.GetValue(0), std::to_string(c.orphanIds.size())) << countSql;
        const std::vector<ScanCount> counts =
            CountScanCandidates(schema, counter, {ScanCandidate{key1, key2, ScanRule::TableName}});
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0].error, "");
        EXPECT_EQ(counts[0].orphans, static_cast<std::int64_t>(c.orphanIds.size()));

        if (!c.between.empty()) {
            query.Execute(c.between);
            ASSERT_EQ(query.GetError(), "");
        }
        // Read after c.between, so that a child row it adds is expected to stay: in the last
        // self-reference case 99 joins 1, 5 and 11, the Delete takes 1 and 11, and 5 and 99 must
        // be left.
        const std::vector<int> before = ChildIds();
        const OrphanOnlyDelete remove = BuildOrphanOnlyDelete(request);
        ASSERT_TRUE(remove.statement) << "refused: " << remove.refusedText;
        query.Execute(*remove.statement);
        ASSERT_EQ(query.GetError(), "") << *remove.statement;
        // The number alone would not show that the wrong rows went, so the ids are compared below
        // as well.
        EXPECT_EQ(query.GetAffectedRows(), static_cast<long long>(c.deletedIds.size())) << *remove.statement;

        std::vector<int> expected;
        for (int id : before) {
            if (!std::count(c.deletedIds.begin(), c.deletedIds.end(), id)) {
                expected.push_back(id);
            }
        }
        EXPECT_EQ(ChildIds(), expected) << *remove.statement;

        // The read-back after the Delete names the selected keys that still have rows (orphans or not, as
        // the list cannot tell rows of one key text apart), and no other.
        std::set<std::pair<bool, std::string>> kept;
        query.Query("select k from " + child);
        while (query.NextRow()) {
            const std::pair<bool, std::string> row{query.IsNull(0), query.GetValue(0)};
            for (const auto& [id, key] : selectedKeys) {
                // A NULL row is covered by a key marked NULL or, when the reply could not mark it,
                // by an empty text. Where a parent 5 is added after the check, keys 5 and 6 were
                // selected and row 1 with key 5 stays, so kept is just {false, "5"}.
                const bool coversNull = key.isNull || (!request.nullsKnown && key.text.empty());
                if (key.text == row.second && (row.first ? coversNull : !key.isNull)) {
                    kept.insert(row);
                }
            }
        }
        const OrphanDeleteBatches batches = BuildOrphanDeleteBatches(request);
        ASSERT_EQ(batches.batches.size(), 1u);
        query.Query(batches.batches[0].remainingQuery);
        ASSERT_EQ(query.GetError(), "") << batches.batches[0].remainingQuery;
        std::set<std::pair<bool, std::string>> readBack;
        while (query.NextRow()) {
            readBack.insert({query.GetValue(0) == "1", query.GetValue(1)});
        }
        EXPECT_EQ(readBack, kept) << batches.batches[0].remainingQuery;
    }

    static std::string Join(const std::vector<std::string>& rows) {
        std::string text;
        for (const std::string& row : rows) {
            text += (text.empty() ? "" : ", ") + row;
        }
        return text;
    }

    // The process id keeps test processes that run side by side on one machine apart; cases within
    // a process share the names.
    const std::string child = "kw_e2e_child_" + std::to_string(::getpid());
    const std::string parent = "kw_e2e_parent_" + std::to_string(::getpid());
    CDbQuery query{MakeCurlTransport(), nullptr, [this] { return settings; }};
};

TEST_F(OrphanDeleteE2ETest, OnlySelectedRowsThatAreStillOrphansAreDeleted) {
    const std::string ci = "varchar(10) collate utf8mb4_general_ci";
    const std::string bin = "varchar(10) collate utf8mb4_bin";
    // The expected ids follow from how the server compares the two columns. With the
    // case-insensitive child, the binary parent 'ABC' matches row 2 alone, so 1 and 3 are orphans;
    // a delete by k = 'abc' in the child's own collation would take all three rows, yet just row 1
    // may go. In the first self-reference, deleting 5 and 11 turns 9 and 12 into orphans, but they
    // had a parent when the statement began and must stay.
    const DeleteCase cases[] = {
        {"text key, NULL and '' keys, parent ''", "varchar(10)", "varchar(10)",
         {"(1, NULL)", "(2, '')", "(3, '  ')", "(4, 'Z')", "(5, 'p')"}, {"('')", "('p')"},
         {1, 4}, {}, "", {1, 4}},
        {"text key, NULL selected, '' not", "varchar(10)", "varchar(10)",
         {"(1, NULL)", "(2, '')", "(3, 'Z')"}, {"('q')"}, {1, 2, 3}, {1}, "", {1}},
        {"text key, '' selected, NULL not", "varchar(10)", "varchar(10)",
         {"(1, NULL)", "(2, '')", "(3, 'Z')"}, {"('q')"}, {1, 2, 3}, {2}, "", {2}},
        {"integer key, NULL and 0", "int", "int", {"(1, NULL)", "(2, 0)", "(3, 7)", "(4, 8)"}, {"(7)"},
         {1, 2, 4}, {}, "", {1, 2, 4}},
        {"plain reply: empty text stands for NULL and ''", "varchar(10)", "varchar(10)",
         {"(1, NULL)", "(2, '')", "(3, 'x')", "(4, 'y')"}, {"('x')"}, {1, 2, 4}, {1}, "", {1, 2}, true},
        {"plain reply, integer key", "int", "int", {"(1, NULL)", "(2, 3)", "(3, 4)"}, {"(3)"}, {1, 3}, {1},
         "", {1}, true},
        {"case-insensitive child, binary parent", ci, bin, {"(1, 'abc')", "(2, 'ABC')", "(3, 'Abc')"},
         {"('ABC')"}, {1, 3}, {1}, "", {1}},
        {"float key shown rounded", "float", "float", {"(1, 1.0)", "(2, 1.0000001)", "(3, 2.5)"}, {"(1.0)"},
         {2, 3}, {2}, "", {2}},
        {"enum key by its label, not its index", "enum('2','1','print')", "enum('2','1','print')",
         {"(1, '1')", "(2, '2')", "(3, 'print')"}, {"('2')"}, {1, 3}, {1}, "", {1}},
        {"latin1 child against utf8mb4 parent", "varchar(10) character set latin1", "varchar(10)",
         {"(1, 'caf\xc3\xa9')", "(2, 'cafe')", "(3, 'x')"}, {"('x')"}, {1, 2}, {1}, "", {1}},
        {"binary key with a byte that is no character", "varbinary(10)", "varbinary(10)",
         {"(1, x'41FF42')", "(2, x'41FF43')", "(3, 'x')"}, {"('x')"}, {1, 2}, {1}, "", {1}},
        {"a kept binary key with a byte that is no character", "varbinary(10)", "varbinary(10)",
         {"(1, x'41FF42')", "(2, x'41FF43')"}, {"(x'00')"}, {1, 2}, {}, "insert into " + parent + " values (x'41FF42')",
         {2}},
        {"zerofill integer key, shown padded", "int(3) unsigned zerofill", "int(3) unsigned zerofill",
         {"(1, 7)", "(2, 8)", "(3, 1000)"}, {"(8)"}, {1, 3}, {}, "", {1, 3}},
        {"bit keys by their value", "bit(8)", "bit(8)", {"(1, 65)", "(2, 66)", "(3, 67)", "(4, NULL)"}, {"(66)"},
         {1, 3, 4}, {}, "", {1, 3, 4}},
        {"keys with quote, backslash, TAB, LF, NUL", "varchar(20)", "varchar(20)",
         {"(1, 'O\\'Neil\\\\')", "(2, concat('a', char(9), 'b', char(10)))", "(3, concat('x', char(0), 'y'))",
          "(4, 'x')"},
         {"('x')"}, {1, 2, 3}, {}, "", {1, 2, 3}},
        {"a parent inserted between the check and the Delete", "int", "int", {"(1, 5)", "(2, 6)", "(3, 1)"},
         {"(1)"}, {1, 2}, {}, "insert into " + parent + " values (5)", {2}},
        {"self-reference: a parent deleted by the same statement still counts", "int", "",
         {"(1, NULL)", "(2, 1)", "(5, 99)", "(9, 5)", "(11, 98)", "(12, 11)"}, {}, {1, 5, 11}, {5, 11}, "",
         {5, 11}},
        {"self-reference: a parent row added between", "int", "", {"(1, NULL)", "(5, 99)", "(11, 98)"}, {},
         {1, 5, 11}, {}, "insert into " + child + " values (99, 1)", {1, 11}},
    };
    for (const DeleteCase& c : cases) {
        Run(c);
    }
}

// MySQL and MariaDB answer "k is null" with true for the zero date of a NOT NULL DATE or DATETIME column,
// a rule kept for old ODBC clients: a child whose key is 0000-00-00 and whose parent exists must still
// not be listed, counted or deleted.
TEST_F(OrphanDeleteE2ETest, AZeroDateIsAValueLikeAnyOther) {
    std::vector<DeleteCase> cases;
    for (const std::string type : {"date", "datetime", "datetime(6)"}) {
        const std::string zero = type == "date" ? "'0000-00-00'" : "'0000-00-00 00:00:00'";
        const std::string day = type == "date" ? "'2020-01-02'" : "'2020-01-02 03:04:05'";
        const std::string other = type == "date" ? "'2021-05-06'" : "'2021-05-06 07:08:09'";
        const std::string rows[] = {"(1, " + zero + ")", "(2, " + day + ")", "(3, " + other + ")"};
        // The parent holds the zero date and day, so rows 1 and 2 are matched. Testing the joined
        // parent's k for null would be true for the zero date it found, and would list row 1 as
        // well.
        cases.push_back({"zero parent found, nullable child", type, type + " not null",
                         {rows[0], rows[1], rows[2], "(4, NULL)"}, {"(" + zero + ")", "(" + day + ")"},
                         {3, 4}, {}, "", {3, 4}});
        // The check lists 1 and 3; the zero parent then arrives, so the Delete must leave row 1
        // though its key was selected.
        cases.push_back({"zero parent added between, not null on both sides", type + " not null",
                         type + " not null", {rows[0], rows[1], rows[2]}, {"(" + day + ")"}, {1, 3}, {},
                         "insert into " + parent + " values (" + zero + ")", {3}});
        // A NULL in the parent matches no key, and must not empty the list either, as it would
        // with a simple "not in": rows 2 and 3 stay orphans.
        cases.push_back({"nullable parent", type + " not null", type, {rows[0], rows[1], rows[2]},
                         {"(" + zero + ")", "(NULL)"}, {2, 3}, {}, "", {2, 3}});
        // Rows 1 and 4 are both orphans but the zero date alone is selected, so the NULL row has
        // to survive.
        cases.push_back({"zero child, no zero parent", type, type + " not null",
                         {rows[0], rows[1], "(4, NULL)"}, {"(" + day + ")"}, {1, 4}, {1}, "", {1}});
    }
    for (const DeleteCase& c : cases) {
        // The same four titles come back for three types, so the trace adds the types to tell them
        // apart.
        SCOPED_TRACE(c.childKeyType + " -> " + c.parentKeyType);
        Run(c);
    }
}

}  // namespace
