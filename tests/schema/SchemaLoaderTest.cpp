/*
 * Checks how the structure of a database becomes a catalog, over two roads: "show tables" followed
 * by one "desc" per table, and a single information_schema query that LoadSchema tries first. The
 * fixture queues replies on a scripted server, runs one loader and keeps the errors, progress and
 * requests of that load apart from earlier ones, while the catalog itself lives on from load to
 * load. That lets a test fill the catalog, make the next load fail and see what is left. Later
 * tests write one structure out for both roads and hold them to the same rules. The last two check
 * how column defaults are unquoted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "schema/SchemaLoader.h"
#include "schema/SchemaQuery.h"
#include "support/CatalogDump.h"
#include "support/ScriptedGateway.h"

namespace {

// Desc and the hand-written desc replies give their values in this order; the loader itself goes
// by the column names.
const std::vector<std::string> kDescColumns = {"Field", "Type", "Null", "Key", "Default", "Extra"};

// One column and one row per table; an empty list gives a header without rows, which is how a
// database without tables answers.
std::string ShowTables(const std::vector<std::string>& names) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& name : names) {
        rows.push_back({name});
    }
    return OkReply({"Tables_in_shop"}, rows);
}

// A desc reply of {name, type, default} or {name, type, default, key} rows.
std::string Desc(const std::vector<std::vector<std::string>>& fields) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& f : fields) {
        // Each row needs at least three entries, as f[2] is read without a check; only the key may
        // be left out. Null is YES throughout, so tests about NOT NULL fields write their replies
        // themselves.
        rows.push_back({f[0], f[1], "YES", f.size() > 3 ? f[3] : "", f[2], ""});
    }
    return OkReply(kDescColumns, rows);
}

// Ties one catalog and one scripted gateway to the records of the latest load. A test may call
// Load several times: errors and progress start afresh, and requests are counted from where the
// load began, but schema and the gateway's settings carry over.
class SchemaLoaderTest : public ::testing::Test {
  protected:
    using Loader = bool (*)(CDbSchema&, CDbQuery&, const LoadErrorSink&, const LoadProgress&, std::size_t);

    // The per-table reads unless told otherwise; LoadSchema tries the one information_schema query first.
    bool Load(std::vector<std::string> replies, Loader loader = &LoadSchemaByTable,
              std::size_t memoryLimit = DefaultCatalogMemoryLimit()) {
        std::vector<ScriptedResponse> script;
        for (const std::string& reply : replies) {
            script.push_back(ScriptedResponse::Http(reply));
        }
        // The new script has to be in place before the loader runs, since the loader sends its
        // first request at once. Its replies are meant to be used in order, one per structure
        // request.
        gateway.server.SetScript(std::move(script));
        // The server's record of requests goes on growing over a test, so the length before the
        // load marks where this load's own requests begin. Taking it after the loader had run
        // would make SentBodies come out empty.
        requestsBefore = gateway.server.Requests().size();
        routedBefore = gateway.server.RoutedRequests().size();
        errors.clear();
        progress.clear();
        // The two callbacks only collect what they are told, so a test can check the number and
        // the order of the calls as well as their contents.
        return loader(
            schema, gateway.query, [this](const std::string& text) { errors.push_back(text); },
            [this](int done, int total) { progress.emplace_back(done, total); }, memoryLimit);
    }

    // The SQL texts of this load's requests, in order.
    std::vector<std::string> SentBodies() const {
        const std::vector<RecordedRequest> requests = gateway.server.Requests();
        std::vector<std::string> bodies;
        // Starts at the mark Load left, so after two loads only the second one's requests are
        // returned.
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            bodies.push_back(requests[i].body);
        }
        return bodies;
    }

    // The declared keys' reads of this load, which go beside the structure's (routed by the server).
    std::vector<std::string> RoutedBodies() const {
        const std::vector<RecordedRequest> requests = gateway.server.RoutedRequests();
        std::vector<std::string> bodies;
        // Uses a mark of its own, because routed requests are recorded in a separate list from the
        // scripted ones.
        for (std::size_t i = routedBefore; i < requests.size(); ++i) {
            bodies.push_back(requests[i].body);
        }
        return bodies;
    }

    ScriptedGateway gateway;
    // Not cleared by Load. The tests of failing loads depend on the catalog of an earlier load
    // still being here.
    CDbSchema schema;
    std::vector<std::string> errors;
    // Pairs of tables done and tables in all, in the order they were reported.
    std::vector<std::pair<int, int>> progress;
    std::size_t requestsBefore = 0;
    std::size_t routedBefore = 0;
};

// Types come out in lower case whatever the reply's case, and their class is derived from them:
// int is TYPE_INTEGER, decimal is TYPE_REAL, the rest here TYPE_OTHER. The key text is kept as it
// was sent.
TEST_F(SchemaLoaderTest, LoadsEveryTableInReplyOrder) {
    ASSERT_TRUE(Load({ShowTables({"orders", "customers"}),
                      Desc({{"id", "INT(11)", "", "PRI"},
                            {"customer", "int(11)", "0", "MUL"},
                            {"note", "varchar(20)", "n/a"}}),
                      Desc({{"id", "int(11)", "", "PRI"},
                            {"balance", "DECIMAL(10,2)", "0.00"},
                            {"code", "char(3)", "", "UNI"}})}));
    EXPECT_TRUE(errors.empty());
    // The descs follow the order of the table list, orders before customers, and so do the tables
    // in the catalog; this road does not sort.
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody("show tables"), FormBody("desc orders"),
                                                      FormBody("desc customers")}));
    EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{
                                   {"orders",
                                    {{"id", "int(11)", "", TYPE_INTEGER, 0, "PRI"},
                                     {"customer", "int(11)", "0", TYPE_INTEGER, 0, "MUL"},
                                     {"note", "varchar(20)", "n/a", TYPE_OTHER}}},
                                   {"customers",
                                    {{"id", "int(11)", "", TYPE_INTEGER, 0, "PRI"},
                                     {"balance", "decimal(10,2)", "0.00", TYPE_REAL},
                                     {"code", "char(3)", "", TYPE_OTHER, 0, "UNI"}}},
                               }));
    // Progress is reported once before the first desc and then after each table, so two tables
    // make three calls.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
}

// The first load puts a table in the catalog, so a count of 0 after the second shows that an empty
// list replaces the old structure and is not taken for a failure.
TEST_F(SchemaLoaderTest, DatabaseWithoutTables) {
    ASSERT_TRUE(Load({ShowTables({"old"}), Desc({{"id", "int", ""}})}));
    ASSERT_TRUE(Load({ShowTables({})}));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(schema.GetTableCount(), 0);
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody("show tables")}));
}

// The third of five descs fails. The error text goes to the sink once and unchanged, and the reply
// queued after it must stay unused.
TEST_F(SchemaLoaderTest, AFailingDescStopsTheLoadAtOnce) {
    const std::string failure = "Error: Table 'shop.c' is marked as crashed\n";
    EXPECT_FALSE(
        Load({ShowTables({"a", "b", "c", "d", "e"}), Desc({{"id", "int(11)", ""}, {"x", "text", ""}}),
              Desc({{"k", "char(2)", "zz"}}), failure, Desc({{"never", "int", ""}})}));
    EXPECT_EQ(errors, (std::vector<std::string>{failure}));
    EXPECT_EQ(LoadErrorMessage(errors[0]), " Table 'shop.c' is marked as crashed\n");
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody("show tables"), FormBody("desc a"),
                                                      FormBody("desc b"), FormBody("desc c")}));
    // The table list has already replaced the catalog by then, so all five tables are present: a
    // and b with their fields, c and the two that were not asked for with none.
    EXPECT_EQ(Catalog(schema),
              (std::vector<TableInfo>{
                  {"a", {{"id", "int(11)", "", TYPE_INTEGER}, {"x", "text", "", TYPE_OTHER}}},
                  {"b", {{"k", "char(2)", "zz", TYPE_OTHER}}},
                  {"c", {}},
                  {"d", {}},
                  {"e", {}},
              }));
    // What the query object holds afterwards is the last reply that succeeded: the fields of b.
    ASSERT_TRUE(gateway.query.SeekRow(0));
    EXPECT_EQ(gateway.query.GetValue(gateway.query.FindColumn("Field")), "k");
}

// The first reply has no Default column, and the default reads as empty. The second has both
// "field" and "Field", and n rather than wrong must become the name: the header is matched in
// exact letter case, wherever the column stands.
TEST_F(SchemaLoaderTest, DescColumnsAreFoundByName) {
    ASSERT_TRUE(Load({ShowTables({"t", "u"}), OkReply({"Type", "Extra", "Field"}, {{"BIGINT(20)", "", "id"}}),
                      OkReply({"Default", "field", "Type", "Field"}, {{"7", "wrong", "SMALLINT", "n"}})}));
    EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{
                                   {"t", {{"id", "bigint(20)", "", TYPE_INTEGER}}},
                                   {"u", {{"n", "smallint", "7", TYPE_INTEGER}}},
                               }));
}

// Both loads bring the same structure, so the flags cannot have vanished merely because the fields
// changed; the load itself resets them.
TEST_F(SchemaLoaderTest, ALoadClearsEveryFlag) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int", ""}, {"v", "int", ""}})}));
    schema.SetFlags(0, 0, SEL_TABLE1 | SEL_TABLE2);
    schema.SetFlags(0, 1, SEL_TABLE2);
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int", ""}, {"v", "int", ""}})}));
    EXPECT_EQ(schema.GetFlags(0, 0), 0);
    EXPECT_EQ(schema.GetFlags(0, 1), 0);
}

// Four kinds of name: a backtick is doubled inside the quotes, a reserved word and a name with a
// space are quoted, and plain_1 goes out bare. The empty descs show that a table without fields
// does not fail the load.
TEST_F(SchemaLoaderTest, NamesThatAreNotPlainGoOutQuoted) {
    ASSERT_TRUE(Load(
        {ShowTables({"we`ird", "plain_1", "order", "two words"}), Desc({}), Desc({}), Desc({}), Desc({})}));
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody("show tables"), FormBody("desc `we``ird`"),
                                                      FormBody("desc plain_1"), FormBody("desc `order`"),
                                                      FormBody("desc `two words`")}));
    std::string name;
    schema.GetTable(0, name);
    EXPECT_EQ(name, "we`ird") << "the catalog keeps the name as the database gave it";
}

// errorText is what the loader hands to the error sink; shown is what LoadErrorMessage makes of
// that text, with nullopt where it yields no message.
struct FailedListCase {
    const char* what;
    std::optional<std::string> reply;  // none: the gateway cannot be reached
    std::string errorText;
    std::optional<std::string> shown;
};

TEST_F(SchemaLoaderTest, AFailedTableListKeepsThePreviousCatalog) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    schema.SetFlags(0, 0, SEL_TABLE1);
    const std::vector<TableInfo> before = Catalog(schema);
    const std::string goodHost = gateway.settings.host;

    const FailedListCase cases[] = {
        {"gateway error", "Error: Access denied for user 'reader'\n",
         "Error: Access denied for user 'reader'\n", " Access denied for user 'reader'\n"},
        {"lower-case error", "error: Access denied\n", "error: Access denied\n", "Unknown server error"},
        {"html page", "<html><body>Internal Server Error</body></html>\n",
         "<html><body>Internal Server Error</body></html>\n", "Unknown server error"},
        {"no header", "ok!\n", "Field list is bad", "Unknown server error"},
        {"unreachable", std::nullopt, "Error:", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case, so that the unreachable port does not carry over to a case
        // placed after it.
        gateway.settings.host = c.reply ? goodHost : "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
        // Where the host cannot be reached the reply is an empty filler that is not asked for. A
        // script of one reply is enough, since a failed table list must end the load before any
        // desc.
        EXPECT_FALSE(Load({c.reply.value_or("")}));
        EXPECT_EQ(errors, (std::vector<std::string>{c.errorText}));
        EXPECT_EQ(LoadErrorMessage(errors.at(0)), c.shown);
        EXPECT_EQ(Catalog(schema), before);
        // Only the failed connection is reported by the gateway itself. That goes with the bare
        // "Error:" in that case, for which LoadErrorMessage has no text of its own to add.
        EXPECT_EQ(gateway.reports.size(), c.reply ? 0u : 1u);
        // Load clears errors and progress but not the gateway's reports, so without this the count
        // would run on into the next case.
        gateway.reports.clear();
    }
}

// A FieldRef holds 16-bit indexes: one more table, or one more field, would wrap onto another one.
TEST_F(SchemaLoaderTest, MoreTablesOrFieldsThanAFieldRefHoldsFailTheLoad) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    const std::vector<TableInfo> before = Catalog(schema);
    std::vector<std::string> names;
    // The names t0 to t65535 make 65536 tables, one more than the limit the error names.
    for (int i = 0; i < 65536; ++i) {
        names.push_back("t" + std::to_string(i));
    }
    EXPECT_FALSE(Load({ShowTables(names)}));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error: The database holds 65536 tables; Keelwick can hold at most 65535.\n"}));
    EXPECT_EQ(Catalog(schema), before) << "as when the table list fails";
    EXPECT_EQ(SentBodies().size(), 1u);

    std::vector<std::vector<std::string>> fields;
    for (int i = 0; i < 65536; ++i) {
        fields.push_back({"f" + std::to_string(i), "int", ""});
    }
    // Leaves out the last field, f65535, which gives exactly 65535: the largest table that must
    // still load.
    std::vector<std::vector<std::string>> fewer(fields.begin(), fields.end() - 1);
    EXPECT_FALSE(Load({ShowTables({"wide", "widest", "after"}), Desc(fewer), Desc(fields)}));
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Error: The table widest holds 65536 fields; Keelwick can hold at most 65535.\n"}));
    EXPECT_EQ(SentBodies().size(), 3u) << "no desc after the refused one";
    std::string name;
    // The table at the limit keeps its fields. The one past it gets none at all rather than the
    // first 65535, and the table after it is listed but was not asked for.
    EXPECT_EQ(schema.GetTable(0, name), 65535);
    EXPECT_EQ(schema.GetTable(1, name), 0);
    EXPECT_EQ(schema.GetTable(2, name), 0);
    EXPECT_EQ(name, "after");
}

// errorText is the whole text expected in the sink, so the cases also pin the row or field number
// it names.
struct RefusedReplyCase {
    const char* what;
    std::string reply;
    std::string errorText;
};

// What a hostile server sent to every request: a header of many columns, none of them the asked-for
// ones, and rows of empty values.
std::string WideReply() {
    // Written by hand in the gateway's plain format: the line "ok!", a line of column names, then
    // one line per row, with tabs between values. The header has 1000 tabs and so has each row, so
    // the rows fit the header and only the names are wrong.
    std::string wide = "ok!\n";
    for (int i = 0; i < 1000; ++i) {
        wide += "c\t";
    }
    wide += "\n";
    for (int row = 0; row < 200; ++row) {
        wide += std::string(1000, '\t') + "\n";
    }
    return wide;
}

// A reply that is no table list leaves the catalog as a failed "show tables" does: a hostile server's
// wide reply (many columns, thousands of empty lines) once became thousands of nameless tables.
TEST_F(SchemaLoaderTest, ATableListWithoutNamesIsRefused) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    const std::vector<TableInfo> before = Catalog(schema);
    // Exactly the longest name allowed, 256 bytes. With one letter added it is the 257 bytes of
    // the error text, and by itself it must load at the end of this test.
    const std::string longest(MAX_NAME_BYTES, 'n');
    const std::string wide = WideReply();

    // Rows are counted from 1 in the texts, so the empty name after a and b is row 3. One bad name
    // refuses the whole list, the good names before it included.
    const RefusedReplyCase cases[] = {
        {"wide reply of empty rows", wide,
         "Error: The reply to \"show tables\" is not a table list: row 1 has an empty name.\n"},
        {"one empty name among others", ShowTables({"a", "b", ""}),
         "Error: The reply to \"show tables\" is not a table list: row 3 has an empty name.\n"},
        {"a name too long for MySQL", ShowTables({"a", longest + "n"}),
         "Error: The reply to \"show tables\" is not a table list: row 2 has a name of 257 bytes; a name "
         "holds at most 256.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Load({c.reply}));
        EXPECT_EQ(errors, (std::vector<std::string>{c.errorText}));
        EXPECT_EQ(Catalog(schema), before);
        // One request is "show tables" alone. No reply for a desc is queued either, so a loader
        // that went on would have nothing to read.
        EXPECT_EQ(SentBodies().size(), 1u) << "no desc of a table list that was refused";
    }

    ASSERT_TRUE(Load({ShowTables({longest}), Desc({{longest, "int", ""}})})) << "MySQL's longest names";
    // The limit counts for tables and fields alike, and a name of exactly that length goes through
    // both checks uncut.
    EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{{longest, {{longest, "int", "", TYPE_INTEGER}}}}));
}

// A desc reply that is no field list fails the load as a failed desc does. Before, a hostile server
// that answered every desc with a wide reply of empty lines filled the catalog with 2,000 nameless
// fields per table, 800 MB for 2,000 tables, and the scan then reported success.
TEST_F(SchemaLoaderTest, ADescReplyThatIsNoFieldListFailsTheLoad) {
    const std::string longest(MAX_NAME_BYTES, 'f');
    const std::string wide = WideReply();

    // These are replies for the middle table b, so each case has a good table before it and one
    // after it that must not be asked for. Fields are counted from 1, and a doubled name is
    // reported at its second place in that place's spelling: Note, then nOTE, gives field 2,
    // "nOTE".
    const RefusedReplyCase cases[] = {
        {"wide reply of empty rows", wide,
         "Error: The reply to \"desc b\" is not a field list: it has no \"Field\" column.\n"},
        {"field column under another case", OkReply({"field", "Type"}, {{"id", "int"}}),
         "Error: The reply to \"desc b\" is not a field list: it has no \"Field\" column.\n"},
        {"empty rows under a Field header", OkReply({"Field", "Type"}, {{"id", "int"}, {"", ""}, {"", ""}}),
         "Error: The reply to \"desc b\" is not a field list: field 2 has an empty name.\n"},
        {"one name twice", Desc({{"id", "int", ""}, {"note", "text", ""}, {"id", "int", ""}}),
         "Error: The reply to \"desc b\" is not a field list: the name of field 3, \"id\", is there twice "
         "(field names ignore letter case).\n"},
        {"one name twice in other letter case", Desc({{"Note", "text", ""}, {"nOTE", "text", ""}}),
         "Error: The reply to \"desc b\" is not a field list: the name of field 2, \"nOTE\", is there "
         "twice (field names ignore letter case).\n"},
        {"a name too long for MySQL", Desc({{"id", "int", ""}, {longest + "f", "int", ""}}),
         "Error: The reply to \"desc b\" is not a field list: field 2 has a name of 257 bytes; a name "
         "holds at most 256.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Load({ShowTables({"a", "b", "c"}), Desc({{"id", "int(11)", ""}}), c.reply,
                           Desc({{"never", "int", ""}})}));
        EXPECT_EQ(errors, (std::vector<std::string>{c.errorText}));
        EXPECT_EQ(SentBodies().size(), 3u) << "no desc after the refused one";
        // The fields of a stay, while b gets none, not even the good ones that came before the bad
        // one in its reply.
        EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{
                                       {"a", {{"id", "int(11)", "", TYPE_INTEGER}}},
                                       {"b", {}},
                                       {"c", {}},
                                   }));
    }

    // What a real table may hold: names that differ in more than letter case, MySQL's longest name, and
    // no rows at all under a header without the columns.
    ASSERT_TRUE(
        Load({ShowTables({"a", "b"}), Desc({{"id", "int", ""}, {"id_", "int", ""}, {longest, "int", ""}}),
              OkReply({"c"}, {})}));
    // The second table's reply has no "Field" column, which was an error in the cases above. With
    // no rows there is nothing to name, so it counts as a table of 0 fields.
    std::string name;
    EXPECT_EQ(schema.GetTable(0, name), 3);
    EXPECT_EQ(schema.GetTable(1, name), 0);
}

// Each reply stays inside its own limit, yet the catalog keeps what they all bring: a server that sent
// 65,535 tables of 20,000 well-formed fields grew it until the system ran out of memory.
TEST_F(SchemaLoaderTest, TheCatalogIsHeldToAMemoryLimit) {
    // 1 << 20 is 1,048,576 bytes, the 1 MiB of the error texts. The next line makes sure that the
    // default lies above it, so that passing this limit is what makes the difference.
    constexpr std::size_t limit = 1 << 20;
    EXPECT_GT(DefaultCatalogMemoryLimit(), limit);
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}, &LoadSchemaByTable, limit));
    const std::vector<TableInfo> before = Catalog(schema);

    std::vector<std::string> names;
    // Names alone can pass the limit: 6000 tables reach 1 MiB once each is counted at 175 bytes or
    // more. The check comes before the old catalog is replaced, which is why that one is still
    // whole afterwards.
    for (int i = 0; i < 6000; ++i) {
        names.push_back("t" + std::to_string(i));
    }
    EXPECT_FALSE(Load({ShowTables(names)}, &LoadSchemaByTable, limit));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Error: The structure takes more than 1 MiB, the most Keelwick "
                                        "holds of it on this machine; the load stopped at the table "
                                        "list.\n"}));
    EXPECT_EQ(Catalog(schema), before) << "as when the table list fails";

    // Some 150 bytes a field: two tables of 3,000 fields fit in 1 MiB, a third does not.
    std::vector<std::vector<std::string>> fields;
    // At about 150 bytes a field a table comes to some 450,000 bytes: two make 900,000 and stay
    // below 1,048,576, three make 1,350,000.
    for (int i = 0; i < 3000; ++i) {
        fields.push_back({"f" + std::to_string(i), "int", ""});
    }
    // Three descs are queued for four tables, because the load has to end with the third.
    EXPECT_FALSE(Load({ShowTables({"a", "b", "c", "d"}), Desc(fields), Desc(fields), Desc(fields)},
                      &LoadSchemaByTable, limit));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Error: The structure takes more than 1 MiB, the most Keelwick "
                                        "holds of it on this machine; the load stopped at the table "
                                        "c.\n"}));
    EXPECT_EQ(SentBodies().size(), 4u) << "no desc after the one past the limit";
    std::string name;
    // The tables read before the limit was met keep their fields. The table that would pass it is
    // left empty rather than cut off part way, and so is the one after it.
    EXPECT_EQ(schema.GetTable(0, name), 3000);
    EXPECT_EQ(schema.GetTable(1, name), 3000);
    EXPECT_EQ(schema.GetTable(2, name), 0);
    EXPECT_EQ(schema.GetTable(3, name), 0);

    // The catalog still holds two tables of 3000 fields from the load before, and the same two fit
    // again. The limit is counted for each load and not added up over several.
    ASSERT_TRUE(Load({ShowTables({"a", "b", "c"}), Desc(fields), Desc(fields), Desc({{"id", "int", ""}})},
                     &LoadSchemaByTable, limit));
}

// Only "Error:" at the very start and in this exact case counts as the gateway's own word. What
// follows is returned as it stands, with its leading space and line end, so "Error:\n" gives "\n".
// Nothing after the colon gives nullopt, and any other text becomes "Unknown server error".
TEST(LoadErrorMessageTest, ShowsTheGatewaysOwnWords) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Error:", std::nullopt},
        {"Error: Unknown table 'x'\n", " Unknown table 'x'\n"},
        {"Error:\n", "\n"},
        {"Error:x", "x"},
        {"Error", "Unknown server error"},
        {"error: x\n", "Unknown server error"},
        {" Error: x\n", "Unknown server error"},
        {"ERROR: x\n", "Unknown server error"},
        {"\n", "Unknown server error"},
        {"Field list is bad", "Unknown server error"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(LoadErrorMessage(text), shown) << "error text: " << text;
    }
}

// The one information_schema reply: a server row, one row per table, one per field (in any order).
struct StructureRow {
    // kind is "1" for a table and "2" for a field. A table row fills in only its name and a
    // position of "0"; a field's position is its place in the table, counted from 1.
    std::string kind, table, field, type, defaultValue, key, position;
};
// Puts the server row in front, kind "0", with the version and the selected database. The version
// decides how the defaults in the other rows are read, and an empty database stands for none
// selected.
std::string Structure(const std::string& version, const std::vector<StructureRow>& rows,
                      const std::string& database = "shop") {
    std::vector<std::vector<std::string>> lines = {{"0", version, database, "", "", "", "0"}};
    for (const StructureRow& r : rows) {
        lines.push_back({r.kind, r.table, r.field, r.type, r.defaultValue, r.key, r.position});
    }
    return OkReply({"0", "version()", "database()", "", "", "", "0"}, lines);
}

// The field rows arrive as 3, 1, 2 for orders and must be put in order by their position. The
// version is one that quotes its defaults, so the quoted text comes out as it's and the bare word
// NULL as an empty default.
TEST_F(SchemaLoaderTest, OneRequestReadsTheWholeStructure) {
    // Rows as information_schema may give them: tables and fields in no particular order.
    ASSERT_TRUE(Load({Structure("10.11.6-MariaDB-0+deb12u1",
                                {{"2", "orders", "note", "VARCHAR(20)", "'it''s'", "", "3"},
                                 {"1", "orders", "", "", "", "", "0"},
                                 {"2", "orders", "id", "int(11)", "NULL", "PRI", "1"},
                                 {"1", "Customers", "", "", "", "", "0"},
                                 {"2", "Customers", "id", "int(11)", "", "PRI", "1"},
                                 {"2", "orders", "customer", "int(11)", "0", "MUL", "2"},
                                 {"1", "_log", "", "", "", "", "0"},
                                 {"2", "_log", "at", "timestamp", "current_timestamp()", "", "1"}})},
                     &LoadSchema));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql())}));
    // Beside it the declared keys: InnoDB's dictionary, refused to this account, then key_column_usage.
    EXPECT_EQ(RoutedBodies(),
              (std::vector<std::string>{FormBody(InnoDbDeclaredKeysSql()), FormBody(DeclaredKeysSql())}));
    // Byte order, as "show tables" lists them: upper case before '_' before lower case.
    EXPECT_EQ(Catalog(schema),
              (std::vector<TableInfo>{
                  {"Customers", {{"id", "int(11)", "", TYPE_INTEGER, 0, "PRI"}}},
                  {"_log", {{"at", "timestamp", "current_timestamp()", TYPE_OTHER}}},
                  {"orders",
                   {{"id", "int(11)", "", TYPE_INTEGER, 0, "PRI"},
                    {"customer", "int(11)", "0", TYPE_INTEGER, 0, "MUL"},
                    {"note", "varchar(20)", "it's", TYPE_OTHER}}},
              }));
    // The number of tables is not known before the one reply is there, so progress begins with a
    // total of 0 and then goes straight to 3 of 3. Code that shows it must cope with that 0.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}, {3, 3}}));
}

// What the add-row dialog needs to know of a field: NULL allowed, no default at all, filled by the server.
struct FactsCase {
    // defaultNull means that the field has no default, which is not the same as an empty one; the
    // cases below keep the two apart.
    std::string field;
    bool nullable;
    bool defaultNull;
    std::string extra;
};

std::vector<FactsCase> FactsOf(const CDbSchema& schema, int table) {
    std::vector<FactsCase> facts;
    std::string name;
    // GetTable returns the number of fields and fills in the table's name. GetField then writes
    // over the same string, so only the field's name gets into the result.
    const int count = schema.GetTable(table, name);
    for (int f = 0; f < count; ++f) {
        std::string type;
        TypeClass typeClass = 0;
        schema.GetField(table, f, name, type, typeClass);
        const FieldFacts got = schema.GetFacts(table, f);
        facts.push_back({name, got.nullable, got.defaultNull, got.extra});
    }
    return facts;
}

// Has to stand in this namespace, beside FactsCase, for the comparison of two vectors to find it.
bool operator==(const FactsCase& a, const FactsCase& b) {
    return a.field == b.field && a.nullable == b.nullable && a.defaultNull == b.defaultNull && a.extra == b.extra;
}

// Lets a failed comparison print the facts in words; GoogleTest picks it up through the type's
// namespace.
void PrintTo(const FactsCase& c, std::ostream* os) {
    *os << c.field << (c.nullable ? " null" : " not null") << (c.defaultNull ? " no default " : " ") << c.extra;
}

TEST_F(SchemaLoaderTest, EachFieldKeepsWhetherItTakesNullAndHasADefault) {
    // A plain reply writes NULL as empty text: a NOT NULL field whose default reads empty has none, as
    // far as anyone can tell; a nullable one keeps its (empty or NULL) default for the server to apply.
    ASSERT_TRUE(Load({ShowTables({"t"}),
                      OkReply(kDescColumns, {{"id", "int(11)", "NO", "PRI", "", "auto_increment"},
                                             {"name", "varchar(9)", "NO", "", "", ""},
                                             {"note", "text", "YES", "", "", ""},
                                             {"at", "timestamp", "NO", "", "current_timestamp()", ""}})}));
    // name and note both send an empty default, and only the Null column tells them apart: NO
    // gives defaultNull, YES does not. at is NOT NULL too, but its default has text, so it counts
    // as having one.
    EXPECT_EQ(FactsOf(schema, 0), (std::vector<FactsCase>{{"id", false, true, "auto_increment"},
                                                          {"name", false, true, ""},
                                                          {"note", true, false, ""},
                                                          {"at", false, false, ""}}));

    // The one request of MariaDB 10.2.7 and later writes a NULL default as the word NULL.
    const std::vector<std::string> columns = {"0", "version()", "database()", "", "", "", "0", "", ""};
    // These rows have nine values where Structure writes seven; the last two say whether NULL is
    // allowed and what the server fills in. That is why this reply is built by hand.
    ASSERT_TRUE(Load({OkReply(columns, {{"0", "10.11.6-MariaDB", "shop", "", "", "", "0", "", ""},
                                        {"1", "t", "", "", "", "", "0", "", ""},
                                        {"2", "t", "id", "int(11)", "NULL", "PRI", "1", "NO", "auto_increment"},
                                        {"2", "t", "born", "date", "NULL", "", "2", "YES", ""},
                                        {"2", "t", "flag", "bit(1)", "b'1'", "", "3", "NO", ""},
                                        {"2", "t", "code", "varchar(4)", "'NULL'", "", "4", "NO", ""}})},
                     &LoadSchema));
    // Here a nullable field can be known to have no default, as born shows, because the reply says
    // NULL in so many words. code has the same letters in quotes, which makes them a text, so
    // defaultNull is false.
    EXPECT_EQ(FactsOf(schema, 0), (std::vector<FactsCase>{{"id", false, true, "auto_increment"},
                                                          {"born", true, true, ""},
                                                          {"flag", false, false, ""},
                                                          {"code", false, false, ""}}));
    EXPECT_EQ(schema.GetDefault(0, 3), "NULL") << "the text NULL is a default like any other";
}

TEST_F(SchemaLoaderTest, WhereTheOneRequestCannotServeTheTablesAreReadOneByOne) {
    // The replies for the second road. They lead to one small catalog, which each case must reach
    // whatever was wrong with the first reply.
    const std::string perTable[] = {ShowTables({"t"}), Desc({{"id", "int(11)", "5"}})};
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"refused", "Error: SELECT command denied to user 'reader' for table 'COLUMNS'\n"},
        {"no database selected", Structure("10.11.6-MariaDB", {}, "")},
        // A view whose base table is gone has no fields there, and "desc" fails on it.
        {"a table without fields", Structure("10.11.6-MariaDB", {{"1", "t", "", "", "", "", "0"}})},
        {"fields of an unlisted table",
         Structure("10.11.6-MariaDB", {{"1", "t", "", "", "", "", "0"},
                                       {"2", "t", "id", "int(11)", "5", "", "1"},
                                       {"2", "u", "id", "int(11)", "5", "", "1"}})},
        {"a table listed twice",
         Structure("10.11.6-MariaDB", {{"1", "t", "", "", "", "", "0"},
                                       {"1", "t", "", "", "", "", "0"},
                                       {"2", "t", "id", "int(11)", "5", "", "1"}})},
        {"a field without a place",
         Structure("10.11.6-MariaDB",
                   {{"1", "t", "", "", "", "", "0"}, {"2", "t", "id", "int(11)", "5", "", "first"}})},
        {"another shape", OkReply({"a", "b"}, {{"1", "2"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load({c.reply, perTable[0], perTable[1]}, &LoadSchema));
        // The attempt that failed stays silent: no error may reach the sink when the second road
        // succeeds.
        EXPECT_TRUE(errors.empty());
        EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql()), FormBody("show tables"),
                                                          FormBody("desc t")}));
        // The keys are read once per load, which makes two requests with the dictionary and
        // key_column_usage. Changing over to the per-table reads does not repeat them.
        EXPECT_EQ(RoutedBodies().size(), 2u);
        EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{{"t", {{"id", "int(11)", "5", TYPE_INTEGER}}}}));
    }
}

// A second request helps only where the gateway itself refused the one request: when the web server
// answered in its stead, the per-table reads would meet the same answer, so the load ends with it.
TEST_F(SchemaLoaderTest, AWebServerErrorIsNotAskedAgainTableByTable) {
    // The last case matters most: its body starts with "Error:", which with a normal status would
    // send the loader to the per-table reads. The status 401 is what ends the load here.
    const struct {
        const char* what;
        ScriptedResponse answer;
        std::string said;  // the start of the load's one error
    } cases[] = {
        {"PHP-FPM without .php3", ScriptedResponse::Http("Access denied.\n", "403 Forbidden"),
         "Error: PHP-FPM refused to run the gateway"},
        {"no PHP location",
         ScriptedResponse::Http("<html>\r\n<head><title>405 Not Allowed</title></head>\r\n</html>\r\n",
                                "405 Not Allowed"),
         "Error: The web server at"},
        {"a page of the host", ScriptedResponse::Http("<!DOCTYPE html><html><title>Parked</title></html>\n"),
         "Error: The web server at"},
        {"the gateway failed", ScriptedResponse::Http("Fatal\n", "500 Internal Server Error"),
         "Error: The gateway failed on the host"},
        {"the login refused", ScriptedResponse::Http("Error: Access denied\n", "401 Unauthorized"),
         "Error: Access denied (HTTP 401 Unauthorized)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Load is not used, because it wraps plain texts without a status. So the mark and the
        // list of errors have to be reset by hand. The table list queued second would be read by a
        // loader that asked again, and SentBodies would show the extra request.
        gateway.server.SetScript({c.answer, ScriptedResponse::Http(ShowTables({"t"}))});
        requestsBefore = gateway.server.Requests().size();
        errors.clear();
        // Passes nullptr for the progress callback, so a load must also work without one.
        EXPECT_FALSE(LoadSchema(schema, gateway.query, [this](const std::string& text) { errors.push_back(text); },
                                nullptr, DefaultCatalogMemoryLimit()));
        ASSERT_EQ(errors.size(), 1u);
        // Only the start is compared; the cases do not pin the words that come after it.
        EXPECT_TRUE(errors[0].starts_with(c.said)) << errors[0];
        EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql())}));
    }
}

// A catalog near the 16 bits of a FieldRef is left to the per-table reads, which say what can be held.
TEST_F(SchemaLoaderTest, AStructureTooLargeForAFieldRefIsLeftToThePerTableReads) {
    std::vector<StructureRow> rows;
    // The loop includes MAX_FIELDREF_ENTRIES itself and starts at 0, so there is one table more
    // than that number. Each table has a field, since a table without one would send the loader to
    // the per-table reads for another reason.
    for (int t = 0; t <= MAX_FIELDREF_ENTRIES; ++t) {
        const std::string name = "t" + std::to_string(t);
        rows.push_back({"1", name, "", "", "", "", "0"});
        rows.push_back({"2", name, "id", "int", "", "", "1"});
    }
    // A text of its own, given as the answer to "show tables". When it turns up as the only error,
    // the second road was taken and its word was final, and the replies for thousands of descs
    // need not be written.
    const std::string refused = "Error: the per-table reads were asked\n";
    EXPECT_FALSE(Load({Structure("10.11.6-MariaDB", rows), refused}, &LoadSchema));
    EXPECT_EQ(errors, (std::vector<std::string>{refused}));
    EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql()), FormBody("show tables")}));
}

// With no connection the per-table reads could not do better, so LoadSchema must not try them: one
// error, one report, and the catalog of the earlier load is left in place.
TEST_F(SchemaLoaderTest, AnUnreachableGatewayIsReportedOnceAndNotAskedAgain) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    const std::vector<TableInfo> before = Catalog(schema);
    gateway.settings.host = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    // The script is empty because no request can reach the server.
    EXPECT_FALSE(Load({}, &LoadSchema));
    EXPECT_EQ(errors, (std::vector<std::string>{"Error:"}));
    EXPECT_EQ(gateway.reports.size(), 1u);
    EXPECT_EQ(Catalog(schema), before);
}

// A structure of tables (in byte order, as "show tables" lists them) and their field names, written out
// as each road reads it.
using NamedStructure = std::vector<std::pair<std::string, std::vector<std::string>>>;

std::vector<std::string> PerTableReplies(const NamedStructure& structure) {
    std::vector<std::string> tableNames;
    // The first place is kept for the table list, whose names are only complete after the loop.
    // The desc replies follow in the order of the tables, as the loader asks for them.
    std::vector<std::string> replies = {""};
    for (const auto& [table, fields] : structure) {
        tableNames.push_back(table);
        std::vector<std::vector<std::string>> rows;
        for (const std::string& field : fields) {
            rows.push_back({field, "int", ""});
        }
        replies.push_back(Desc(rows));
    }
    replies[0] = ShowTables(tableNames);
    return replies;
}

// Field rows last to first: what a field's number means is its place in the table, not in the reply.
std::string OneRequestReply(const NamedStructure& structure) {
    // The table rows keep the order of the structure, and only the field rows are turned round.
    // The table rows come first, so the fields follow after the last table.
    std::vector<StructureRow> rows;
    for (const auto& [table, fields] : structure) {
        rows.push_back({"1", table, "", "", "", "", "0"});
    }
    for (auto t = structure.rbegin(); t != structure.rend(); ++t) {
        // Counts down with an unsigned index: the test comes before the decrement, so for three
        // fields f takes 2, 1, 0 and the loop ends without wrapping into the body.
        for (std::size_t f = t->second.size(); f-- > 0;) {
            // The place is f + 1, as information_schema counts from 1. The default is the bare
            // word NULL, which this version uses for none, so the field reads like one from
            // PerTableReplies with its empty default.
            rows.push_back({"2", t->first, t->second[f], "int", "NULL", "", std::to_string(f + 1)});
        }
    }
    return Structure("10.11.6-MariaDB", rows);
}

// No real server names a table or a field so, whichever way it is asked: the one request refuses such a
// reply as the per-table reads do, and says so, instead of building a catalog of nameless or doubled
// fields or asking again table by table.
TEST_F(SchemaLoaderTest, TheOneRequestRefusesWhatThePerTableReadsRefuse) {
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    const std::vector<TableInfo> before = Catalog(schema);
    const std::string longest(MAX_NAME_BYTES, 'n');

    // Both roads get the same structure and must object to the same row or field. The texts differ
    // only in what they call the reply, and the one request has to name the table as well, since
    // its reply holds them all.
    const struct {
        const char* what;
        NamedStructure structure;
        std::string perTableError;
        std::string atOnceError;
    } cases[] = {
        {"an empty table name",
         {{"", {"id"}}, {"b", {"id"}}},
         "Error: The reply to \"show tables\" is not a table list: row 1 has an empty name.\n",
         "Error: The reply to the information_schema query is not a table list: row 1 has an empty name.\n"},
        {"a table name too long for MySQL",
         {{"a", {"id"}}, {longest + "n", {"id"}}},
         "Error: The reply to \"show tables\" is not a table list: row 2 has a name of 257 bytes; a name "
         "holds at most 256.\n",
         "Error: The reply to the information_schema query is not a table list: row 2 has a name of 257 "
         "bytes; a name holds at most 256.\n"},
        {"an empty field name",
         {{"a", {"id"}}, {"b", {"id", "", "x"}}},
         "Error: The reply to \"desc b\" is not a field list: field 2 has an empty name.\n",
         "Error: The reply to the information_schema query is not a field list for the table b: field 2 "
         "has an empty name.\n"},
        {"a field name too long for MySQL",
         {{"a", {"id"}}, {"b", {"id", longest + "f"}}},
         "Error: The reply to \"desc b\" is not a field list: field 2 has a name of 257 bytes; a name "
         "holds at most 256.\n",
         "Error: The reply to the information_schema query is not a field list for the table b: field 2 "
         "has a name of 257 bytes; a name holds at most 256.\n"},
        {"one field name twice",
         {{"a", {"id"}}, {"b", {"id", "note", "id"}}, {"c", {"id"}}},
         "Error: The reply to \"desc b\" is not a field list: the name of field 3, \"id\", is there twice "
         "(field names ignore letter case).\n",
         "Error: The reply to the information_schema query is not a field list for the table b: the name "
         "of field 3, \"id\", is there twice (field names ignore letter case).\n"},
        {"one field name twice in other letter case",
         {{"a", {"Note", "nOTE"}}},
         "Error: The reply to \"desc a\" is not a field list: the name of field 2, \"nOTE\", is there "
         "twice (field names ignore letter case).\n",
         "Error: The reply to the information_schema query is not a field list for the table a: the name "
         "of field 2, \"nOTE\", is there twice (field names ignore letter case).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made once and used twice: as the whole script of the per-table load, and behind the one
        // reply, where it must stay unread.
        const std::vector<std::string> perTable = PerTableReplies(c.structure);
        EXPECT_FALSE(Load(perTable));
        EXPECT_EQ(errors, (std::vector<std::string>{c.perTableError}));

        // The per-table load may have replaced the catalog before it failed, as with a bad field
        // in b after a good a. Loading t again gives the second half of the case the same starting
        // point as before.
        ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
        std::vector<std::string> script = {OneRequestReply(c.structure)};
        // With these replies queued, a loader that did ask again would get the other error text
        // and send more requests, and the next checks would show both.
        script.insert(script.end(), perTable.begin(), perTable.end());
        EXPECT_FALSE(Load(script, &LoadSchema));
        EXPECT_EQ(errors, (std::vector<std::string>{c.atOnceError}));
        EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql())}))
            << "a refused reply is not asked again table by table";
        // Here the two roads differ. The per-table reads leave the tables that came before the bad
        // one, while the one reply is checked in full before it replaces anything.
        EXPECT_EQ(Catalog(schema), before) << "nothing of a refused reply reaches the catalog";
    }

    // What a real database may hold: MySQL's longest names, and names that differ in more than case.
    ASSERT_TRUE(Load({OneRequestReply({{longest, {"id", "id_", longest}}})}, &LoadSchema));
    // The good structure must be taken from the one reply itself; a quiet change to the per-table
    // reads would show as more requests.
    EXPECT_EQ(SentBodies().size(), 1u);
    EXPECT_EQ(RoutedBodies().size(), 2u) << "the structure and beside it its declared keys";
    EXPECT_EQ(Catalog(schema), (std::vector<TableInfo>{{longest,
                                                        {{"id", "int", "", TYPE_INTEGER},
                                                         {"id_", "int", "", TYPE_INTEGER},
                                                         {longest, "int", "", TYPE_INTEGER}}}}));
}

// The one reply holds the whole structure, so a server could make it as large as the reply limit allows
// and the catalog many times that: it is held to the limit LoadSchema is given, and stops where the
// per-table reads would have stopped.
TEST_F(SchemaLoaderTest, TheOneRequestIsHeldToTheSameMemoryLimit) {
    constexpr std::size_t limit = 1 << 20;
    ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
    const std::vector<TableInfo> before = Catalog(schema);

    NamedStructure manyTables;
    for (int i = 0; i < 6000; ++i) {
        // Adding 100000 gives all the names the same length, t100000 to t105999, so byte order is
        // also the order of the numbers, as a NamedStructure requires.
        manyTables.push_back({"t" + std::to_string(100000 + i), {"id"}});
    }
    // Some 150 bytes a field: two tables of 3,000 fields fit in 1 MiB, a third does not.
    std::vector<std::string> fields;
    for (int i = 0; i < 3000; ++i) {
        fields.push_back("f" + std::to_string(i));
    }
    // Four tables, so that one still follows the table c at which the load stops.
    const NamedStructure wideTables = {{"a", fields}, {"b", fields}, {"c", fields}, {"d", fields}};
    // One error text serves both roads: each must count the memory alike and name the same
    // stopping place.
    const struct {
        const char* what;
        NamedStructure structure;
        std::string error;
    } cases[] = {
        {"the table list", manyTables,
         "Error: The structure takes more than 1 MiB, the most Keelwick holds of it on this machine; the load "
         "stopped at the table list.\n"},
        {"the fields", wideTables,
         "Error: The structure takes more than 1 MiB, the most Keelwick holds of it on this machine; the load "
         "stopped at the table c.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> perTable = PerTableReplies(c.structure);
        // The limit has to be given by hand, as Load otherwise passes the default, under which the
        // structure would fit.
        EXPECT_FALSE(Load(perTable, &LoadSchemaByTable, limit));
        EXPECT_EQ(errors, (std::vector<std::string>{c.error}));

        // Puts t back, because the per-table load that stopped at table c has already replaced the
        // catalog with a, b and their empty followers.
        ASSERT_TRUE(Load({ShowTables({"t"}), Desc({{"id", "int(11)", "1"}})}));
        std::vector<std::string> script = {OneRequestReply(c.structure)};
        script.insert(script.end(), perTable.begin(), perTable.end());
        EXPECT_FALSE(Load(script, &LoadSchema, limit));
        EXPECT_EQ(errors, (std::vector<std::string>{c.error}));
        EXPECT_EQ(SentBodies(), (std::vector<std::string>{FormBody(SchemaQuerySql())}));
        // A reply past the limit leaves the old catalog whole, even where two of its tables would
        // have fitted. The per-table reads keep those two.
        EXPECT_EQ(Catalog(schema), before);
        // The default limit is far above this structure: only the limit given stopped it.
        ASSERT_TRUE(Load({OneRequestReply(c.structure)}, &LoadSchema));
    }

    // The good case under the same limit: two tables of 3000 fields and one of a single field. It
    // shows that the one request's own larger reply is not what the limit counts.
    ASSERT_TRUE(Load({OneRequestReply({{"a", fields}, {"b", fields}, {"c", {"id"}}})}, &LoadSchema, limit));
    EXPECT_EQ(SentBodies().size(), 1u);
    EXPECT_EQ(RoutedBodies().size(), 2u) << "the structure and beside it its declared keys";
    std::string name;
    EXPECT_EQ(schema.GetTable(1, name), 3000);
    EXPECT_EQ(schema.GetTable(2, name), 1);
}

// The first text is the default as information_schema gives it, the last what desc would show.
// Only a text that is one whole literal is unquoted: 'a' + 'b' also begins and ends with a quote,
// but has more between them and stays as written. The escapes known here are \\, \n, \r and \0,
// and a doubled quote becomes one.
TEST(DescDefaultTest, MariaDbLiteralsReadAsDescShowsThem) {
    const struct {
        const char* columnDefault;
        const char* type;
        // A std::string and not a char pointer, because one expected value holds a zero byte in
        // the middle: std::string("a\0b", 3) keeps all three bytes.
        std::string desc;
    } cases[] = {
        {"NULL", "varchar(5)", ""},  // no default, or DEFAULT NULL
        {"", "int(11)", ""},         // NOT NULL without a default (SQL NULL, read as empty)
        {"'NULL'", "varchar(5)", "NULL"},
        {"''", "varchar(5)", ""},
        {"'it''s'", "varchar(9)", "it's"},
        {"'a\\\\b'", "varchar(9)", "a\\b"},
        {"'x\\ny\\rz'", "varchar(9)", "x\ny\rz"},
        {"'a\\0b'", "varchar(9)", std::string("a\0b", 3)},
        {"'a\tb'", "varchar(9)", "a\tb"},
        {"'2024-01-01'", "date", "2024-01-01"},
        {"'y'", "enum('x','y')", "y"},
        {"1.50", "decimal(6,2)", "1.50"},
        {"-1", "int(11)", "-1"},
        {"b'101'", "bit(3)", "b'101'"},
        {"current_timestamp()", "timestamp", "current_timestamp()"},
        {"concat('a','b')", "varchar(9)", "concat('a','b')"},
        {"'a' + 'b'", "varchar(9)", "'a' + 'b'"},  // an expression, not one literal
        {"'a\\tb'", "varchar(9)", "'a\\tb'"},      // no such escape in a literal of this form
        // A default of a TEXT or BLOB field is an expression, shown as written.
        {"'it\\'s'", "text", "'it\\'s'"},
        {"'x'", "longblob", "'x'"},
        {"''", "tinytext", "''"},
    };
    for (const auto& c : cases) {
        // The type counts as well as the text: 'x' loses its quotes for a varchar but keeps them
        // for a longblob.
        EXPECT_EQ(DescDefault(c.columnDefault, c.type, true), c.desc) << c.columnDefault << " of " << c.type;
        // With false, the server is one that sends defaults unquoted, so quotes belong to the
        // value and the text must come back untouched, even the word NULL.
        EXPECT_EQ(DescDefault(c.columnDefault, c.type, false), c.columnDefault) << "unquoting server";
    }
}

TEST(DescDefaultTest, OnlyMariaDbFrom1027QuotesDefaults) {
    const std::pair<const char*, bool> cases[] = {
        {"10.11.19-MariaDB-0+deb12u1", true}, {"10.2.7-MariaDB", true},  {"11.4.2-MariaDB-log", true},
        {"10.2.6-MariaDB", false},            {"10.1.48-MariaDB", false}, {"5.5.68-MariaDB", false},
        {"8.0.36", false},                    {"5.7.44-log", false},      {"MariaDB", false},
    };
    for (const auto& [version, quotes] : cases) {
        EXPECT_EQ(QuotesColumnDefaults(version), quotes) << version;
    }
}

}  // namespace
