#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "schema/SchemaQuery.h"
#include "support/CatalogDump.h"
#include "support/SandboxDatabase.h"
#include "support/SandboxGateway.h"

// The structure read in one information_schema request against the same structure read table by table,
// through the sandbox's gateway and MariaDB.
namespace {

// Counts the requests that reach the real transport.
class CCountingTransport final : public CHttpTransport {
  public:
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override {
        ++posts;
        return m_inner->Post(request, sink);
    }
    // The declared keys' requests go on a thread of their own, beside the structure's.
    std::atomic<int> posts{0};

  private:
    std::shared_ptr<CHttpTransport> m_inner = MakeCurlTransport();
};

// Runs SQL as the sandbox's root on its socket (the gateway's user may not create databases).
bool RootSql(const std::string& sql) {
    const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
    const char* rootConfig = std::getenv("KEELWICK_SANDBOX_ROOT_CONFIG");
    if (socket == nullptr || rootConfig == nullptr) {
        return false;
    }
    return RunRootSql(rootConfig, socket, sql);
}

// Names and defaults that the two ways write differently, or that a careless reading gets wrong: byte
// order of names (case, digits, '_', non-ASCII), quotes, backslashes and NUL in defaults, the word NULL
// as a value, TAB, CR and LF (which only the extended reply carries), expressions, TEXT defaults (kept as
// expressions), views, and field order unlike name order.
const char* const ODD_SCHEMA = R"sql(
create table `B` (x int);
create table `a` (y int default 5, `b` int);
create table `_u` (zz int, aa int);
create table `Ü-t` (
  `we"ird` varchar(10) default 'it''s',
  `sp ace` varchar(10) default 'NULL',
  bs varchar(10) default 'a\\b',
  nul varchar(10) default 'a\0b',
  n varchar(5) null,
  nn int not null,
  ts timestamp not null default current_timestamp() on update current_timestamp(),
  ts3 datetime(3) default current_timestamp(3),
  bi bit(3) default b'101',
  e enum('x','it''s') default 'it''s',
  st set('a','b') default 'a,b',
  d decimal(6,2) default 1.50,
  dt date default '2024-01-01',
  fl float default -1.5e10,
  em varchar(5) default '',
  sp char(3) default '  ',
  bin binary(4) default 'ab',
  vb varbinary(5) default 0x41,
  ex varchar(10) default (concat('a','b')),
  ex2 varchar(10) default ('x'),
  ex3 int default (1 + 2),
  tx text default 'it''s',
  bl blob default 'x',
  tt tinytext default '',
  u8 varchar(9) default 'é€',
  big bigint unsigned default 18446744073709551615,
  lf varchar(9) default 'x\ny', tb varchar(9) default 'a\tb', cr varchar(9) default 'a\rb',
  gen int as (ex3 * 2) virtual
);
create table `zz.dot` (`Ä` int unsigned primary key, `select` int unique, m int, key (m));
create table `10b` (i int);
create table `9a` (i int);
create table `A` (i int);
create view `vw` as select x, 1 + 1 as two from `B`;
create view `vw_a` as select * from `a`;
)sql";

class SchemaQueryE2ETest : public SandboxTest {
  protected:
    // Reads the structure with LoadSchema and with the per-table reads, expects one request (and beside
    // it the declared keys': InnoDB's dictionary, which this account may not read, then
    // key_column_usage) and the same catalog, and gives that catalog.
    std::vector<TableInfo> ReadTheSameBothWays() {
        std::vector<std::string> errors;
        auto onError = [&errors](const std::string& text) { errors.push_back(text); };
        auto counting = std::make_shared<CCountingTransport>();
        CDbQuery query(counting, [this](const std::string& d) { reports.push_back(d); },
                       [this] { return settings; });
        CDbSchema atOnce, byTable;
        EXPECT_TRUE(LoadSchema(atOnce, query, onError));
        EXPECT_EQ(counting->posts, 3) << "the structure in one request, and its declared keys";
        EXPECT_TRUE(LoadSchemaByTable(byTable, query, onError));
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_TRUE(reports.empty());
        EXPECT_EQ(Catalog(atOnce), Catalog(byTable));
        return Catalog(byTable);
    }

    void TearDown() override {
        if (!database.empty()) {
            EXPECT_TRUE(RootSql("drop database `" + database + "`;\n"));
        }
    }

    std::vector<std::string> reports;
    std::string database;  // made by a test, dropped after it
};

TEST_F(SchemaQueryE2ETest, TheSampleDatabaseReadsTheSameInOneRequest) {
    EXPECT_GE(ReadTheSameBothWays().size(), 9u);
}

TEST_F(SchemaQueryE2ETest, OddNamesAndDefaultsReadTheSameInOneRequest) {
    database = "kw_odd_" + std::to_string(::getpid());
    const std::string user = "'" + settings.user + "'";
    ASSERT_TRUE(RootSql("create database `" + database + "` character set utf8mb4;\nuse `" + database + "`;\n" +
                        ODD_SCHEMA + "grant select on `" + database + "`.* to " + user + "@'localhost', " +
                        user + "@'127.0.0.1';\n"));
    settings.database = database;
    const std::vector<TableInfo> byTable = ReadTheSameBothWays();
    ASSERT_EQ(byTable.size(), 10u);
    // The cases above are worth having only if they came through as meant.
    EXPECT_EQ(byTable.front().name, "10b");
    ASSERT_EQ(byTable.back().name, "Ü-t");
    EXPECT_EQ(byTable.back().fields.at(0).defaultValue, "it's");
    EXPECT_EQ(byTable.back().fields.at(1).defaultValue, "NULL");
    EXPECT_EQ(byTable.back().fields.at(3).defaultValue, std::string("a\0b", 3));
    const auto defaultOf = [&byTable](const std::string& field) {
        for (const FieldInfo& f : byTable.back().fields) {
            if (f.name == field) {
                return f.defaultValue;
            }
        }
        return std::string("(no such field)");
    };
    EXPECT_EQ(defaultOf("lf"), "x\ny");
    EXPECT_EQ(defaultOf("tb"), "a\tb");

    // A view whose table is gone: "desc" fails on it, so the load falls back and fails as it would have.
    ASSERT_TRUE(RootSql("use `" + database + "`;\ncreate table gone (q int);\ncreate view broken as select q "
                        "from gone;\ndrop table gone;\n"));
    CDbQuery query(MakeCurlTransport(), nullptr, [this] { return settings; });
    CDbSchema schema;
    std::vector<std::string> errors;
    EXPECT_FALSE(LoadSchema(schema, query, [&errors](const std::string& text) { errors.push_back(text); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("broken"), std::string::npos) << errors[0];
}

// The scan's fixtures have the shapes of real applications' schemas (prefixed tables, composite keys).
TEST_F(SchemaQueryE2ETest, TheScanFixturesReadTheSameInOneRequest) {
    for (const char* fixture : {"prefixed", "fieldprefix", "plain"}) {
        SCOPED_TRACE(fixture);
        const std::string name = std::string("keelwick_scan_structure_") + fixture;
        ASSERT_EQ(LoadSandboxDatabase(name, std::string(KEELWICK_SOURCE_DIR) + "/tests/fixtures/scan/" + fixture +
                                                ".sql"),
                  "");
        settings.database = name;
        EXPECT_GT(ReadTheSameBothWays().size(), 3u);
        DropSandboxDatabase(name);
    }
}

}  // namespace
