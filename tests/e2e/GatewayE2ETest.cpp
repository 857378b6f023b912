#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "statements/Statements.h"
#include "support/SandboxGateway.h"

// The client against the sandbox: the project's own gateway script under PHP, and MariaDB behind it.
namespace {

class GatewayE2ETest : public SandboxTest {
  protected:
    // Seeks from row 0 until no row is left, so it can be called again on the same result. A NULL
    // shows as empty text.
    std::vector<std::string> Column(int index) {
        std::vector<std::string> values;
        for (int n = 0; query.SeekRow(n); ++n) {
            values.push_back(query.GetValue(index));
        }
        return values;
    }

    std::vector<std::string> reports;
    CDbQuery query{MakeCurlTransport(), [this](const std::string& d) { reports.push_back(d); },
                   [this] { return settings; }};
};

TEST_F(GatewayE2ETest, ShowTablesListsTheSampleTables) {
    query.Query("show tables");
    ASSERT_EQ(query.GetError(), "");
    const std::vector<std::string> names = Column(0);
    // Only the presence of each name is checked, so tables that other tests make meanwhile do no
    // harm.
    const std::set<std::string> tables(names.begin(), names.end());
    for (const char* expected : {"customers", "orders", "order_items", "products", "categories", "rates",
                                 "discounts", "prices", "notes"}) {
        EXPECT_TRUE(tables.count(expected)) << expected;
    }
    EXPECT_TRUE(reports.empty());
}

TEST_F(GatewayE2ETest, DescGivesFieldsTypesAndDefaults) {
    query.Query("desc orders");
    ASSERT_EQ(query.GetError(), "");
    const int field = query.FindColumn("Field");
    const int type = query.FindColumn("Type");
    ASSERT_GE(field, 0);
    ASSERT_GE(type, 0);
    ASSERT_GE(query.FindColumn("Default"), 0);
    EXPECT_EQ(Column(field), (std::vector<std::string>{"id", "customer_id", "order_date", "total", "note"}));
    EXPECT_EQ(Column(type),
              (std::vector<std::string>{"int(11)", "int(11)", "date", "decimal(10,2)", "varchar(100)"}));
}

TEST_F(GatewayE2ETest, OrphanRowsOfALoadedSchema) {
    CDbSchema schema;
    std::vector<std::string> errors;
    ASSERT_TRUE(LoadSchema(schema, query, [&errors](const std::string& text) { errors.push_back(text); }));
    ASSERT_TRUE(errors.empty()) << errors.front();

    // Looks a field up by name in the loaded schema. The variable name serves both calls: GetTable
    // fills it with a table's name, GetField overwrites it, and the next GetTable sets it anew.
    // NO_FIELD comes back when the table or the field is missing.
    auto find = [&schema](const std::string& table, const std::string& field) -> FieldRef {
        std::string name, type;
        for (int t = 0; t < schema.GetTableCount(); ++t) {
            const int count = schema.GetTable(t, name);
            if (name != table) {
                continue;
            }
            for (int f = 0; f < count; ++f) {
                TypeClass typeClass = 0;
                schema.GetField(t, f, name, type, typeClass);
                if (name == field) {
                    return MakeFieldRef(t, f);
                }
            }
        }
        return NO_FIELD;
    };
    const FieldRef key1 = find("orders", "customer_id");
    const FieldRef key2 = find("customers", "id");
    ASSERT_NE(key1, NO_FIELD);
    ASSERT_NE(key2, NO_FIELD);
    const FieldRef orderId = find("orders", "id");
    // The flags choose the fields that the query shows, SEL_TABLE1 on the side that holds the key
    // and SEL_TABLE2 on the side it refers to, so they must be set before BuildOrphanQuery reads
    // the schema.
    schema.SetFlags(FieldRefTable(key1), FieldRefField(key1), SEL_TABLE1);
    schema.SetFlags(FieldRefTable(orderId), FieldRefField(orderId), SEL_TABLE1);
    schema.SetFlags(FieldRefTable(key2), FieldRefField(key2), SEL_TABLE2);

    const OrphanQuery orphans = BuildOrphanQuery(schema, key1, key2);
    query.Query(orphans.sql);
    ASSERT_EQ(query.GetError(), "") << orphans.sql;
    const int idColumn = query.FindColumn("id");
    // Both tables have a flagged field called id, and the ids compared below are taken from column
    // 0, so that column has to be the one of orders.
    ASSERT_EQ(idColumn, 0) << "columns of table 1 come first";
    const std::vector<std::string> ids = Column(0);
    // The test relies on no order of rows, so it compares multisets, which still show an order
    // that is listed twice.
    EXPECT_EQ(std::multiset<std::string>(ids.begin(), ids.end()),
              (std::multiset<std::string>{"110", "111", "112", "113", "114"}));
    EXPECT_EQ(orphans.keyName, "customer_id");
}

// Works on a table of its own so that the sample data stays as the other tests expect it.
TEST_F(GatewayE2ETest, DeleteAndInsertChangeTheDatabase) {
    const std::string table = "kw_e2e_scratch_" + std::to_string(::getpid());
    query.Execute("create table " + table + " (id int not null primary key, label varchar(20))");
    ASSERT_EQ(query.GetError(), "");
    // The third label holds &, +, % and a space, which URL encoding treats specially, so a slip in
    // encoding the request would change the text that comes back.
    query.Execute("insert into " + table + " values (1, 'one'), (2, 'two'), (3, 'a&b+c%d e')");
    EXPECT_EQ(query.GetError(), "");

    query.Query("select id, label from " + table + " order by id");
    ASSERT_EQ(query.GetError(), "");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"one", "two", "a&b+c%d e"}));

    const std::optional<std::string> remove = BuildOrphanDelete(table, "id", TYPE_INTEGER, {"1", "3"});
    ASSERT_TRUE(remove.has_value());
    query.Execute(*remove);
    EXPECT_EQ(query.GetError(), "") << *remove;
    // The 3 rows are those of the select above; the table itself has one row left by now.
    EXPECT_EQ(query.GetRowCount(), 3) << "a statement leaves the result as it was";

    // The value is it's \new, with one backslash. Unescaped, the quote would end the SQL literal
    // and \n would turn into a line break, so reading it back whole shows that both were escaped.
    const RowInsert insert = BuildRowInsert(table, InsertField{"id", TYPE_INTEGER, "9"},
                                            {InsertField{"label", TYPE_OTHER, "it's \\new"}});
    ASSERT_TRUE(insert.statement.has_value());
    query.Execute(*insert.statement);
    EXPECT_EQ(query.GetError(), "") << *insert.statement;

    query.Query("select id, label from " + table + " order by id");
    ASSERT_EQ(query.GetError(), "");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2", "9"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"two", "it's \\new"}));

    query.Execute("drop table " + table);
    EXPECT_EQ(query.GetError(), "");
    EXPECT_TRUE(reports.empty());
}

TEST_F(GatewayE2ETest, AFailingStatementGivesTheServersMessage) {
    // This result is here to be kept: the failing query must leave its row in place, which the
    // last lines check.
    query.Query("select 1 as n");
    ASSERT_EQ(query.GetError(), "");
    query.Query("select * from no_such_table");
    const std::string error = query.GetError();
    EXPECT_EQ(error.rfind("Error: ", 0), 0u) << error;
    EXPECT_NE(error.find("no_such_table"), std::string::npos) << error;
    EXPECT_EQ(error.back(), '\n');
    // What follows the first colon begins with a blank. An empty optional becomes empty text,
    // which fails the comparison instead of throwing.
    EXPECT_EQ(LoadErrorMessage(error).value_or("").substr(0, 1), " ");
    ASSERT_EQ(query.GetRowCount(), 1);
    ASSERT_TRUE(query.SeekRow(0));
    EXPECT_EQ(query.GetValue(0), "1");
}

TEST_F(GatewayE2ETest, WrongCredentialsAreRefused) {
    query.Query("select 1 as n");
    ASSERT_EQ(query.GetError(), "");
    // The settings callback hands this to the next query. The value read at the end is still 1,
    // not 2, because a refused query leaves the former result as it was.
    settings.password = "not-the-password";
    query.Query("select 2 as n");
    EXPECT_NE(query.GetError(), "");
    EXPECT_EQ(query.GetError().find(settings.password), std::string::npos)
        << "the reply repeats the password";
    EXPECT_TRUE(reports.empty()) << "a refusal is a reply, not a transport failure";
    ASSERT_TRUE(query.SeekRow(0));
    EXPECT_EQ(query.GetValue(0), "1");
}

// A client that does not offer the extended reply gets the plain grammar, which cannot carry such a
// value: the gateway refuses the query instead of splitting the row.
TEST_F(GatewayE2ETest, APlainClientIsRefusedAValueWithATabOrALineBreak) {
    for (const char* code : {"9", "13", "10"}) {
        SCOPED_TRACE(std::string("char(") + code + ")");
        // The first column is harmless, so the error has to single out v rather than name just any
        // column.
        const PlainReply reply = PostWithoutOffer(
            settings, std::string("select 'fine' as u, concat('a', char(") + code + "), 'b') as v");
        ASSERT_TRUE(reply.reached);
        EXPECT_FALSE(reply.marked);
        EXPECT_EQ(reply.body.rfind("Error: ", 0), 0u) << reply.body;
        EXPECT_NE(reply.body.find("'v'"), std::string::npos) << "the column is named: " << reply.body;
        EXPECT_EQ(reply.body.find('\n'), reply.body.size() - 1) << "one line of error: " << reply.body;
    }
}

TEST_F(GatewayE2ETest, APlainClientReadsNullAsEmptyText) {
    const PlainReply reply = PostWithoutOffer(settings, "select null as a, '' as b, 'x' as c");
    ASSERT_TRUE(reply.reached);
    EXPECT_FALSE(reply.marked);
    // Each field ends with a tab, in the header and in the row alike, so the row is two empty
    // fields and x: NULL and '' look the same.
    EXPECT_EQ(reply.body, "ok!\na\tb\tc\t\n\t\tx\t\n");
    const PlainReply statement = PostWithoutOffer(settings, "do 1");
    EXPECT_EQ(statement.body, "ok!\n") << "nothing after ok! for a client that did not ask";
}

TEST_F(GatewayE2ETest, NullAndEmptyTextAreToldApart) {
    query.Query("select null as a, '' as b, 'x' as c");
    ASSERT_EQ(query.GetError(), "");
    EXPECT_TRUE(query.KnowsNulls());
    ASSERT_TRUE(query.SeekRow(0));
    EXPECT_EQ(query.GetValue(0), "");
    EXPECT_TRUE(query.IsNull(0));
    EXPECT_EQ(query.GetValue(1), "");
    EXPECT_FALSE(query.IsNull(1));
    EXPECT_EQ(query.GetValue(2), "x");
    EXPECT_FALSE(query.IsNull(2));
}

// A text of two statements is one request: the gateway refuses it, and neither statement runs.
TEST_F(GatewayE2ETest, OnlyOneStatementRunsPerRequest) {
    const std::string table = "kw_e2e_multi_" + std::to_string(::getpid());
    query.Execute("create table " + table + " (id int); create table " + table + "_b (id int)");
    EXPECT_EQ(query.GetError().rfind("Error: ", 0), 0u) << query.GetError();
    // The pattern also matches the name with _b, so 0 rows means that neither table was created.
    query.Query("show tables like '" + table + "%'");
    ASSERT_EQ(query.GetError(), "");
    EXPECT_EQ(query.GetRowCount(), 0) << "a statement ran";
}

// A compound statement is one statement to the parser but runs several, so the gateway refuses it like
// other multi-statement texts, in every spelling that reaches the server as one: with a label, behind a
// comment or inside a comment that the server executes, behind SET STATEMENT ... FOR, and through
// EXECUTE IMMEDIATE. Each spelling below that is not labelled runs its statements when sent to the
// server directly; the gateway must run none of it.
TEST_F(GatewayE2ETest, ACompoundStatementIsRefusedAndNothingOfItRuns) {
    const std::string table = "kw_e2e_compound_" + std::to_string(::getpid());
    const std::string create = "create table " + table + " (id int); create table " + table + "_b (id int);";
    const std::string block = "begin not atomic " + create + " end";
    const std::string compounds[] = {
        block,
        "BEGIN\n  NOT ATOMIC " + create + " END",
        "begin/**/not/**/atomic " + create + " end",
        "begin /*!not*/ atomic " + create + " end",
        // Comments before it: the server ends "--" at any control byte or DEL, and a line comment only
        // at a line feed; a vertical tab is a blank.
        "/* a note */ " + block,
        "/* a /* note */ " + block,
        "-- a note\n# another\n" + block,
        "--\x7f a note\n" + block,
        "--\x01\n" + block,
        "--\t\n" + block,
        "\v" + block,
        // Executable comments, and versioned ones whose text the server skips as a comment: a quote in
        // the skipped text opens no string.
        "/*!100000 " + block + " */",
        "/*M!100000 " + block + " */",
        "/*!" + block + " */",
        "/*!*/" + block,
        "/*!50699 " + block + " */",
        "/*M!50700 " + block + " */",
        "/*!999999 '*/ " + block + " -- '",
        "/*M!999999 ` */ " + block + " -- `",
        "/*!50700 \" */ " + block + " -- \"",
        "/*!999999 /* x */ */ " + block,
        // Behind SET STATEMENT ... FOR, once or twice, however its values are written.
        "set statement max_statement_time=10 for " + block,
        "SET STATEMENT max_statement_time=10, sql_mode='' for set statement lock_wait_timeout=5 for " + block,
        "set/**/statement/**/max_statement_time=10/**/for/**/" + block,
        "/*!100000 set statement max_statement_time=10 for */ " + block,
        "set statement max_statement_time=(select 1) for " + block,
        "set statement sql_mode=\"\" for " + block,
        "set statement max_statement_time=10 for /*!" + block + "*/",
        "set statement max_statement_time=10 for if 1 then " + create + " end if",
        "set statement max_statement_time=10 for execute immediate 'create table " + table + " (id int)'",
        // Labels, the other compound statements, EXECUTE IMMEDIATE.
        "step: " + block,
        "`step`: " + block,
        "if 1 then " + create + " end if",
        "case when 1 then " + create + " end case",
        "case 1 when 1 then " + create + " end case",
        "for i in 1..1 do " + create + " end for",
        "repeat " + create + " until 1 end repeat",
        "step: loop " + create + " leave step; end loop",
        "while (select count(*) from information_schema.tables where table_name = '" + table + "') = 0 do " +
            create + " end while",
        "execute immediate '" + block + "'",
        "EXECUTE IMMEDIATE concat('create table ', '" + table + "', ' (id int)')",
        "ExEcUtE/**/ImMeDiAtE 'create table " + table + " (id int)'",
    };
    for (const std::string& sql : compounds) {
        SCOPED_TRACE(sql);
        query.Execute(sql);
        EXPECT_EQ(query.GetError(),
                  "Error: The gateway runs one statement a request; a compound statement (BEGIN NOT ATOMIC, IF, "
                  "CASE, LOOP, REPEAT, WHILE, FOR) or EXECUTE IMMEDIATE could run several, and is refused.\n");
        query.Query("show tables like '" + table + "%'");
        ASSERT_EQ(query.GetError(), "");
        EXPECT_EQ(query.GetRowCount(), 0) << "a statement of it ran";
        query.Execute("drop table if exists " + table + ", " + table + "_b");
    }
    // What only looks like one runs as before: a transaction's BEGIN, IF() in a select, a compound in a
    // string or behind a comment, SET STATEMENT before a plain statement, a versioned comment skipped.
    for (const char* sql : {"begin", "begin work", "select if(1, 'a', 'b')", "select 1 -- begin not atomic",
                            "select 1 # begin not atomic", "select 'begin not atomic' as `for`",
                            "select case when 1 then 'a' end",
                            "set statement max_statement_time=10 for select 1",
                            "set statement sql_mode='' for select 'for begin not atomic'",
                            "/*!999999 begin not atomic select 1; end */ select 1"}) {
        SCOPED_TRACE(sql);
        query.Execute(sql);
        EXPECT_EQ(query.GetError(), "");
    }
}

// A request without a login is turned away before any SQL runs.
TEST_F(GatewayE2ETest, WithoutALoginNothingRuns) {
    const std::string table = "kw_e2e_nologin_" + std::to_string(::getpid());
    // A copy is kept because the check below needs a login again; with the cleared settings it
    // would be refused as well and say nothing about the table.
    const ConnectionSettings login = settings;
    settings.user.clear();
    settings.password.clear();
    query.Execute("create table " + table + " (id int)");
    EXPECT_EQ(query.GetError().rfind("Error: ", 0), 0u) << query.GetError();
    EXPECT_TRUE(reports.empty());
    settings = login;
    query.Query("show tables like '" + table + "'");
    ASSERT_EQ(query.GetError(), "");
    EXPECT_EQ(query.GetRowCount(), 0) << "the statement ran without a login";
}

}  // namespace
