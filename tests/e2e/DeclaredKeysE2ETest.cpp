// Foreign keys that MariaDB itself declares, through keelwick-check as a script or a CI job runs it: the
// scan lists them, --all counts them, and the counts are those of SQL written here by hand.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "schema/SchemaLoader.h"
#include "support/SandboxDatabase.h"

namespace {

// The suite loads this database once and its tests share it, so a test that changes a table here
// has to undo the change before it returns. Tests that need other accounts or broken tables make a
// database of their own.
const std::string DATABASE = "keelwick_scan_declared";

// What one run of the tool left behind. A status of -1 means that the command could not be started
// or did not exit normally, which sets it apart from the tool's own 0, 1 and 2.
struct CheckRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Makes one shell word of any text, because the commands below go through popen and so through sh.
// Inside single quotes the shell takes every character as it stands except the quote itself, which
// is written by closing the quotes, adding an escaped quote and opening them again: it's becomes
// 'it'\''s'. An empty text becomes '', which is still an argument.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class DeclaredKeysE2ETest : public ::testing::Test {
  protected:
    // Runs once before the first test. A failed load is only remembered here, and SetUp reports it
    // for each test; with no sandbox nothing is loaded and the error stays empty.
    static void SetUpTestSuite() {
        if (SandboxConnection()) {
            s_loadError = LoadSandboxDatabase(
                DATABASE, std::string(KEELWICK_SOURCE_DIR) + "/tests/fixtures/scan/declared.sql");
        }
    }
    static void TearDownTestSuite() { DropSandboxDatabase(DATABASE); }

    // Runs before each test, and the test's body is left out when this skips or fails. The sandbox
    // is looked for first, because an empty load error also stands for a load that was not tried.
    void SetUp() override {
        const auto connection = SandboxConnection(DATABASE);
        if (!connection) {
            GTEST_SKIP() << "KEELWICK_SANDBOX_* are not set: start the sandbox and source its env file";
        }
        ASSERT_EQ(s_loadError, "");
        m_settings = *connection;
        // The settings callback reads m_settings through this fixture, so m_settings must be
        // filled before the first query. It is also declared before m_query, and therefore
        // outlives it. The message callback drops what it is given; tests ask GetError instead.
        m_query = std::make_unique<CDbQuery>(
            MakeCurlTransport(), [](const std::string&) {}, [this] { return m_settings; });
    }

    // keelwick-check against the fixture; the password goes through the environment, as a CI job gives it.
    CheckRun Check(const std::vector<std::string>& args) const { return CheckAs(m_settings, args); }

    // The same with another login or database.
    static CheckRun CheckAs(const ConnectionSettings& settings, const std::vector<std::string>& args) {
        // The process id keeps test processes that run side by side from writing to the same file.
        // Within one process the calls follow each other, and each removes its file before it
        // returns.
        const std::string errFile = (std::filesystem::temp_directory_path() /
                                     ("keelwick-check-err-" + std::to_string(getpid()))).string();
        // The two assignments before the program's name hold for this one command and leave the
        // test's own environment alone. Pointing XDG_CONFIG_HOME at a missing directory keeps the
        // settings of whoever runs the tests out of the result.
        std::string command = "KEELWICK_PASSWORD=" + Quoted(settings.password) +
                              " XDG_CONFIG_HOME=/nonexistent " + Quoted(KEELWICK_CHECK_BINARY) + " --host " +
                              Quoted(settings.host) + " --user " + Quoted(settings.user) + " --database " +
                              Quoted(settings.database);
        for (const std::string& arg : args) {
            command += " " + Quoted(arg);
        }
        // popen hands back standard output only. Sending standard error to a file keeps the two
        // streams apart, so that a note or an error message cannot end up among the report's
        // lines.
        command += " 2>" + Quoted(errFile);
        CheckRun run;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            ADD_FAILURE() << "cannot start keelwick-check";
            return run;
        }
        char buffer[4096];
        // Reads to the end of the output before pclose. Closing earlier could cut the tool off in
        // the middle of its report and change its exit status.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            run.out.append(buffer, n);
        }
        const int status = pclose(pipe);
        // The exit code is only meaningful after a normal exit. The shell answers 127 when it
        // cannot find the program, so a wrong path to the binary shows up as an unexpected status
        // and not as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read after pclose, when the command has ended and its messages are complete.
        std::ifstream err(errFile);
        run.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
        std::filesystem::remove(errFile);
        return run;
    }

    // What python's XML parser reads of a JUnit report: the totals, then per test case its outcome, name
    // and message.
    static std::string ParsedJUnit(const std::string& xml) {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("keelwick-junit-" + std::to_string(getpid()) + ".xml"))
                                     .string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before python opens the file.
        std::ofstream(file) << xml;
        // Prints one line of totals (tests, failures, errors, skipped) and then one line per test
        // case. The script compares with None on purpose, since an XML element without children
        // counts as false in python. A case with no failure or error prints an empty message,
        // which leaves a space at the end of its line; the expected texts below contain that
        // space.
        const std::string script =
            "import sys, xml.etree.ElementTree as E\n"
            "r = E.parse(sys.argv[1]).getroot()\n"
            "s = r.find('testsuite')\n"
            "print(r.tag, s.get('tests'), s.get('failures'), s.get('errors'), s.get('skipped'))\n"
            "for c in s.findall('testcase'):\n"
            "    f = c.find('failure')\n"
            "    if f is None: f = c.find('error')\n"
            "    k = 'skipped' if c.find('skipped') is not None else 'passed' if f is None else f.tag\n"
            "    print(k, c.get('name'), f.get('message') if f is not None else '')\n";
        // With -c, python puts the argument after the script into sys.argv[1], where the script
        // looks for the file.
        FILE* pipe = popen(("/usr/bin/python3 -c " + Quoted(script) + " " + Quoted(file)).c_str(), "r");
        std::string parsed;
        if (pipe == nullptr) {
            return parsed;
        }
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            parsed.append(buffer, n);
        }
        // The parser raises an exception on malformed XML and python then exits with a status
        // other than 0. The marker makes a comparison with the expected text fail even if some
        // lines had been printed before.
        if (pclose(pipe) != 0) {
            parsed += "(not XML)";
        }
        std::filesystem::remove(file);
        return parsed;
    }

    // One number, straight from the server.
    long long Count(const std::string& sql) {
        // A failed query is reported with its SQL but does not end the test. With no row the
        // result is -1, which no count(*) can equal, so the caller's comparison fails too.
        m_query->Query(sql);
        EXPECT_EQ(m_query->GetError(), "") << sql;
        return m_query->NextRow() ? std::stoll(m_query->GetValue(0)) : -1;
    }

    // The lines of a TSV report by their first two columns, each as its columns.
    static std::vector<std::vector<std::string>> Lines(const std::string& tsv) {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(tsv);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) {
            std::vector<std::string> columns;
            std::istringstream fields(line);
            // Empty fields between two tabs are kept, so the columns stay at their positions. An
            // empty field after the last tab yields no column: "a\t\tb\t" gives three. Check the
            // size before indexing where the last column may be empty.
            for (std::string field; std::getline(fields, field, '\t');) {
                columns.push_back(field);
            }
            lines.push_back(columns);
        }
        return lines;
    }

    // Static because SetUpTestSuite runs without a fixture object, while every test gets a new
    // one.
    static std::string s_loadError;
    ConnectionSettings m_settings;
    std::unique_ptr<CDbQuery> m_query;
};

std::string DeclaredKeysE2ETest::s_loadError;

// The declared keys of the fixture, with what they refer to.
const std::vector<std::vector<std::string>> DECLARED = {
    {"order_lines", "order_id", "orders", "id"},
    {"orders", "customer_id", "customers", "id"},
    {"invoices", "buyer", "customers", "id"},
};

// Columns 0 and 1 of a line name the two sides of a pair, column 2 says where the pair comes from,
// and column 8 holds its orphan count or a word in its place. At least six lines are due: the
// three keys of DECLARED, the composite one, and the two fields that are paired by name alone.
TEST_F(DeclaredKeysE2ETest, TheScanListsEachDeclaredKeyOnceAndFirst) {
    const CheckRun run = Check({"--scan"});
    EXPECT_EQ(run.status, 1) << run.out;
    const auto lines = Lines(run.out);
    ASSERT_GE(lines.size(), 6u) << run.out;

    std::map<std::string, int> seen;
    std::size_t lastDeclared = 0, firstNamed = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Counts and does not just mark, so that a pair listed both as declared and by its names
        // shows up as 2. A pair that is absent reads as 0 below.
        ++seen[lines[i][0] + " -> " + lines[i][1]];
        if (lines[i][2] == "declared") {
            lastDeclared = i;
        } else if (firstNamed == lines.size()) {
            firstNamed = i;
        }
    }
    EXPECT_LT(lastDeclared, firstNamed) << "a naming rule's candidate came before a declared key:\n" << run.out;
    for (const auto& key : DECLARED) {
        const std::string pair = key[0] + "." + key[1] + " -> " + key[2] + "." + key[3];
        EXPECT_EQ(seen[pair], 1) << pair << " in\n" << run.out;
    }
    // A key over several columns is one line with the columns in parentheses, not one line per
    // column.
    EXPECT_EQ(seen["shipments.(order_id, line_no) -> order_lines.(order_id, line_no)"], 1) << run.out;
    EXPECT_EQ(lines[0][8], "composite: not checked");
    // What only the names say is still found.
    EXPECT_EQ(seen["order_lines.product_code -> products.product_code"], 1) << run.out;
}

// Compares three numbers per key with the server's own: all rows in column 6, rows with a NULL key
// in column 7 and orphans in column 8. The first two are expected to be the same with and without
// --skip-null; only the orphans change.
TEST_F(DeclaredKeysE2ETest, AllCountsWhatTheServerCounts) {
    for (const bool skipNull : {false, true}) {
        SCOPED_TRACE(skipNull ? "--skip-null" : "NULL keys listed");
        std::vector<std::string> args = {"--all"};
        if (skipNull) {
            args.push_back("--skip-null");
        }
        const CheckRun run = Check(args);
        EXPECT_EQ(run.status, 1) << run.out;
        const auto lines = Lines(run.out);
        ASSERT_EQ(lines.size(), DECLARED.size() + 1) << "the declared keys alone, the composite one among them:\n"
                                                     << run.out;
        for (const auto& key : DECLARED) {
            const std::string from = key[0] + "." + key[1];
            const std::string rows = "select count(*) from " + key[0];
            const std::string nulls = rows + " where " + key[1] + " is null";
            // Written otherwise than the tool writes it: not exists, not a left join.
            const std::string orphans = rows + " a where " + (skipNull ? "a." + key[1] + " is not null and " : "") +
                                        "not exists (select 1 from " + key[2] + " b where b." + key[3] + " = a." +
                                        key[1] + ")";
            // Without this flag a key missing from the report would pass, because the loop would
            // simply compare nothing.
            bool found = false;
            for (const auto& line : lines) {
                if (line[0] != from) {
                    continue;
                }
                found = true;
                EXPECT_EQ(line[1], key[2] + "." + key[3]);
                EXPECT_EQ(line[2], "declared");
                EXPECT_EQ(std::stoll(line[6]), Count(rows)) << from;
                EXPECT_EQ(std::stoll(line[7]), Count(nulls)) << from;
                EXPECT_EQ(std::stoll(line[8]), Count(orphans)) << from;
            }
            EXPECT_TRUE(found) << from << " in\n" << run.out;
        }
    }
}

// Status 0 means that each pair is within its allowance, 1 that some pair is over it, and 2 that
// the request could not be carried out as given.
TEST_F(DeclaredKeysE2ETest, TheExitStatusSaysWhetherAnyIsOverItsAllowance) {
    // Orphans of orders.customer_id: 7 with its NULL keys, 3 without; of invoices.buyer: 3 and 1.
    const struct {
        std::vector<std::string> args;
        // The allowance is inclusive and applies to each pair by itself, not to the sum: 7 lets
        // the 7 orphans of orders pass although invoices adds 3 more, and 6 does not. Without
        // --max-orphans nothing is allowed. A percentage is taken of the rows that are checked, so
        // 33.3 % passes at 34% and fails at 33%.
        int status;
    } cases[] = {
        {{"--all"}, 1},
        {{"--all", "--max-orphans", "7"}, 0},
        {{"--all", "--max-orphans", "6"}, 1},
        {{"--all", "--skip-null", "--max-orphans", "3"}, 0},
        {{"--all", "--skip-null", "--max-orphans", "2"}, 1},
        // 3 of the 19 orders with a customer are 15.8 %; 1 of 3 invoices with a buyer is 33.3 %.
        {{"--all", "--skip-null", "--max-orphans", "34%"}, 0},
        {{"--all", "--skip-null", "--max-orphans", "33%"}, 1},
        {{"--all", "--from", "order_lines.order_id"}, 0},
        {{"--all", "--from", "no_such.field"}, 2},
        {{"--all", "--max-orphans", "many"}, 2},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const std::string& arg : c.args) {
            text += arg + " ";
        }
        SCOPED_TRACE(text);
        EXPECT_EQ(Check(c.args).status, c.status);
    }
}

// --all without --scan checks what the server declares; where the names imply relationships of fields
// that no declared key covers, stderr says that --scan would check them too, and the status is unchanged.
TEST_F(DeclaredKeysE2ETest, AllHintsAtTheScanWhereTheNamesImplyMore) {
    // The order of the redirections matters: standard error is first joined to the pipe, then
    // standard output alone is thrown away. The other way round both would be lost. The shell
    // accepts further arguments after them, so each case is simply appended.
    const std::string command = "KEELWICK_PASSWORD=" + Quoted(m_settings.password) +
                                " XDG_CONFIG_HOME=/nonexistent " + Quoted(KEELWICK_CHECK_BINARY) + " --host " +
                                Quoted(m_settings.host) + " --user " + Quoted(m_settings.user) +
                                " --database " + Quoted(DATABASE) + " 2>&1 >/dev/null";
    // The arguments are appended unquoted and split by the shell, so keep them to plain words. The
    // texts are compared whole, and an empty one means that nothing at all may appear on standard
    // error. The 3 in the note leaves out the composite key.
    const struct {
        std::string args;
        std::string stderrText;
    } cases[] = {
        // shipments.order_id and order_lines.product_code are paired by their names alone.
        {"--all",
         "keelwick-check: note: the database declares 3 foreign keys, and the names imply relationships of 2 "
         "more fields: --scan checks those too.\n"},
        {"--all --scan", ""},
        {"--all --from orders.customer_id", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        FILE* pipe = popen((command + " " + c.args).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string err;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            err.append(buffer, n);
        }
        pclose(pipe);
        EXPECT_EQ(err, c.stderrText);
    }
}

// With 2 orphans allowed and NULL keys skipped, orders.customer_id fails with 3, while
// invoices.buyer with 1 and order_lines.order_id with none pass. The composite key is reported as
// skipped, so a reader of the report can tell it from one that passed. The totals are therefore 4
// tests, 1 failure, 0 errors and 1 skipped.
TEST_F(DeclaredKeysE2ETest, JUnitReportIsXmlWhoseFailuresAreThePairsOverTheirAllowance) {
    const CheckRun run = Check({"--all", "--skip-null", "--max-orphans", "2", "--format", "junit"});
    EXPECT_EQ(run.status, 1);
    const std::string parsed = ParsedJUnit(run.out);
    EXPECT_EQ(parsed,
              "testsuites 4 1 0 1\n"
              "skipped shipments.(order_id, line_no) -> order_lines.(order_id, line_no) (declared) \n"
              "passed order_lines.order_id -> orders.id (declared) \n"
              "failure orders.customer_id -> customers.id (declared) 3 orphan rows, more than 2 allowed\n"
              "passed invoices.buyer -> customers.id (declared) \n");
}

// Checks a single pair given by --from and --to. Orders 5, 10, 15 and 20 have a NULL key and 21 to
// 23 point to customers that do not exist. Customer 52 is missing for two orders and counts twice,
// since rows are counted and not distinct keys: 7 rows, or 3 without the NULL ones.
TEST_F(DeclaredKeysE2ETest, SkipNullLeavesNullKeysOutOfTheCheckAndTheCount) {
    const CheckRun listed = Check({"--from", "orders.customer_id", "--to", "customers.id", "--columns", "a.id"});
    const CheckRun skipped =
        Check({"--from", "orders.customer_id", "--to", "customers.id", "--columns", "a.id", "--skip-null"});
    EXPECT_EQ(listed.out,
              "a.id\tcustomer_id\tb.id\n5\tNULL\tNULL\n10\tNULL\tNULL\n15\tNULL\tNULL\n20\tNULL\tNULL\n"
              "21\t51\tNULL\n22\t52\tNULL\n23\t52\tNULL\n");
    EXPECT_EQ(skipped.out, "a.id\tcustomer_id\tb.id\n21\t51\tNULL\n22\t52\tNULL\n23\t52\tNULL\n");
    EXPECT_EQ(Check({"--from", "orders.customer_id", "--to", "customers.id", "--count", "--skip-null"}).out,
              "3\n");
    EXPECT_EQ(Check({"--from", "orders.customer_id", "--to", "customers.id", "--count"}).out, "7\n");
}

// An account that may read a referencing table but not the table its key refers to sees the key in
// information_schema and cannot count it; nor can anyone count a key whose table is gone. Each is an
// error of --all, never a pass.
TEST_F(DeclaredKeysE2ETest, AKeyThatCannotBeCountedIsAnErrorOfAll) {
    const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
    const char* rootConfig = std::getenv("KEELWICK_SANDBOX_ROOT_CONFIG");
    if (socket == nullptr || rootConfig == nullptr) {
        GTEST_SKIP() << "KEELWICK_SANDBOX_SOCKET and KEELWICK_SANDBOX_ROOT_CONFIG are not set";
    }
    // The process id in both names keeps parallel runs apart. A database of its own also keeps the
    // broken key out of the fixture that the other tests count.
    const std::string database = "keelwick_scan_unreadable_" + std::to_string(getpid());
    const std::string user = "kw_child_" + std::to_string(getpid());
    std::string accounts;
    // MariaDB treats the same user at two hosts as two accounts, so both are created and granted,
    // whichever way the connection arrives. Only child and dangling are granted; the missing grant
    // on parent is what the test is about.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        accounts += "create user '" + user + "'@'" + host + "' identified by '" + m_settings.password +
                    "';\ngrant select on `" + database + "`.`child` to '" + user + "'@'" + host +
                    "';\ngrant select on `" + database + "`.`dangling` to '" + user + "'@'" + host + "';\n";
    }
    // Cleans up in its destructor, so the database and the accounts also go when an ASSERT leaves
    // the test early. It is built before anything is created, and "if exists" lets it work after a
    // setup that stopped halfway.
    struct DropAfter {
        std::string sql;
        const char *config, *socket;
        ~DropAfter() { RunRootSql(config, socket, sql); }
    } dropAfter{"drop database if exists `" + database + "`;\ndrop user if exists '" + user + "'@'localhost', '" +
                    user + "'@'127.0.0.1';\n",
                rootConfig, socket};
    // The order of the statements counts. Switching foreign_key_checks off lets the session create
    // a key to the missing table gone and insert child row 2, whose parent 9 does not exist. The
    // grants come last because a grant on a table needs the table to exist.
    ASSERT_TRUE(RunRootSql(rootConfig, socket,
                           "create database `" + database + "`;\nuse `" + database +
                               "`;\ncreate table parent (id int primary key);\n"
                               "create table child (id int primary key, parent_id int,"
                               " foreign key (parent_id) references parent (id));\n"
                               "set foreign_key_checks = 0;\n"
                               "create table dangling (id int primary key, gone_id int,"
                               " foreign key (gone_id) references gone (id));\n"
                               "insert into parent values (1);\ninsert into child values (1, 1), (2, 9);\n"
                               "insert into dangling values (1, 5);\n" +
                               accounts));
    // Host and password are taken over from the sandbox's account; the accounts above were created
    // with that same password.
    ConnectionSettings limited = m_settings;
    limited.user = user;
    limited.database = database;

    const CheckRun tsv = CheckAs(limited, {"--all"});
    // An uncountable key gives 2, not the 1 of a pair over its allowance, and the report still has
    // a line for each key.
    EXPECT_EQ(tsv.status, 2) << tsv.out << tsv.err;
    const auto lines = Lines(tsv.out);
    ASSERT_EQ(lines.size(), 2u) << tsv.out;
    for (const auto& line : lines) {
        ASSERT_GE(line.size(), 9u);
        EXPECT_EQ(line[2], "declared");
        EXPECT_EQ(line[8], "error") << line[0];
    }
    // The text stops before the host, which depends on how the connection was made.
    const std::string denied = "keelwick-check: child.parent_id -> parent.id: SELECT command denied to user '" +
                               user + "'@'";
    EXPECT_NE(tsv.err.find(denied), std::string::npos) << tsv.err;
    EXPECT_NE(tsv.err.find("keelwick-check: dangling.gone_id -> gone.id: SELECT command denied"), std::string::npos)
        << tsv.err;

    const std::string junit = ParsedJUnit(CheckAs(limited, {"--all", "--format", "junit"}).out);
    EXPECT_EQ(junit.substr(0, junit.find('\n')), "testsuites 2 0 2 0") << junit;
    EXPECT_NE(junit.find("error child.parent_id -> parent.id (declared) SELECT command denied"), std::string::npos)
        << junit;

    // The sandbox's own account may read every table there is: the parent is counted, the gone one is
    // named for what it is.
    ConnectionSettings owner = m_settings;
    owner.database = database;
    const CheckRun full = CheckAs(owner, {"--all", "--format", "junit"});
    // One key fails and the other cannot be counted; the error decides the status, 2 over 1.
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(ParsedJUnit(full.out), "testsuites 2 1 1 0\n"
                                     "error dangling.gone_id -> gone.id (declared) Table '" +
                                         database +
                                         ".gone' doesn't exist\n"
                                         "failure child.parent_id -> parent.id (declared) 1 orphan row, more "
                                         "than 0 allowed\n");

    // --from narrows the errors as it narrows the counts.
    EXPECT_EQ(CheckAs(limited, {"--all", "--from", "dangling.gone_id"}).out.find("child.parent_id"),
              std::string::npos);
}

// The keys as they are read from InnoDB's dictionary, by an account with the PROCESS privilege, and from
// key_column_usage, by the sandbox's own account: the same keys in the same order. A table whose name the
// file system codes sends the dictionary's reader to key_column_usage, with the same outcome.
TEST_F(DeclaredKeysE2ETest, TheDictionaryAndKeyColumnUsageGiveTheSameKeys) {
    const char* rootConfig = std::getenv("KEELWICK_SANDBOX_ROOT_CONFIG");
    const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
    if (rootConfig == nullptr || socket == nullptr) {
        GTEST_SKIP() << "the sandbox's root option file is not named";
    }
    // Letters and digits only, so the password can stand between SQL quotes without escaping.
    std::string password;
    std::random_device random;
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < 24; ++i) {
        password += letters[random() % letters.size()];
    }
    const std::string user = "keelwick_dict";
    const std::string accounts = "'" + user + "'@'localhost', '" + user + "'@'127.0.0.1'";
    // The user name is fixed, so an account left by a run that broke off is dropped before the new
    // one is created. PROCESS is a global privilege and can only be granted on *.*, while select
    // is limited to the fixture.
    ASSERT_TRUE(RunRootSql(rootConfig, socket,
                           "drop user if exists " + accounts + ";\ncreate user '" + user +
                               "'@'localhost' identified by '" + password + "';\ncreate user '" + user +
                               "'@'127.0.0.1' identified by '" + password + "';\ngrant select on " + DATABASE +
                               ".* to " + accounts + ";\ngrant process on *.* to " + accounts + ";\n"));
    ConnectionSettings dictionarySettings = m_settings;
    dictionarySettings.user = user;
    dictionarySettings.password = password;

    struct Read {
        DeclaredKeysReply reply = DeclaredKeysReply::None;
        std::vector<DeclaredKey> keys;
    };
    // Opens a connection of its own for the given account and takes the tool's steps in order: the
    // schema first, since the keys are read into it, then the fetch, whose reply is passed on to
    // ReadDeclaredKeys with the same query. The settings are captured by value, so the callback
    // does not depend on the caller's object.
    const auto read = [](const ConnectionSettings& settings) {
        CDbQuery query(MakeCurlTransport(), [](const std::string&) {}, [settings] { return settings; });
        CDbSchema schema;
        std::string error;
        EXPECT_TRUE(LoadSchema(schema, query, [&error](const std::string& e) { error = e; })) << error;
        Read result;
        result.reply = FetchDeclaredKeys(query);
        ReadDeclaredKeys(schema, query, result.reply);
        result.keys = schema.GetDeclaredKeys();
        return result;
    };
    // Turns each key into one line of text, so that a mismatch prints readably and the order of
    // the keys is compared as well. fields and refFields run in parallel: a key over two columns
    // gives two "field=refField" parts, in the key's own order.
    const auto texts = [](const std::vector<DeclaredKey>& keys) {
        std::vector<std::string> lines;
        for (const DeclaredKey& k : keys) {
            std::string line = k.name + " " + k.table + " -> " + k.refTable + ":";
            for (std::size_t i = 0; i < k.fields.size(); ++i) {
                line += " " + k.fields[i] + "=" + k.refFields[i];
            }
            lines.push_back(line + " " + std::to_string(k.from) + " " + std::to_string(k.to));
        }
        return lines;
    };

    // The plain pass must come first, because the table made in the second one stays until the end
    // of the test.
    for (const bool codedName : {false, true}) {
        SCOPED_TRACE(codedName ? "with a table name the file system codes" : "plain names");
        if (codedName) {
            // The hyphen is what matters in this name: the server stores it in coded form in the
            // file name, as order@002dnotes.
            m_query->Execute("create table `order-notes` (id int primary key, order_id int,"
                             " constraint notes_order foreign key (order_id) references orders (id))");
            ASSERT_EQ(m_query->GetError(), "");
        }
        const Read byColumnUsage = read(m_settings);
        const Read byDictionary = read(dictionarySettings);
        EXPECT_EQ(byColumnUsage.reply, DeclaredKeysReply::KeyColumnUsage);
        // The reply is InnoDb in both passes, also when the coded name makes the reader turn to
        // key_column_usage afterwards.
        EXPECT_EQ(byDictionary.reply, DeclaredKeysReply::InnoDb);
        EXPECT_EQ(texts(byDictionary.keys), texts(byColumnUsage.keys));
        // Two empty lists would be equal too, so the size is checked as well: 3 + 1 keys at first,
        // 5 once order-notes exists.
        EXPECT_EQ(byColumnUsage.keys.size(), DECLARED.size() + 1 + (codedName ? 1 : 0));
    }
    // The other tests share this database and expect exactly four declared keys, so the fifth must
    // not outlive this test.
    m_query->Execute("drop table `order-notes`");
    RunRootSql(rootConfig, socket, "drop user if exists " + accounts + ";\n");
}

}  // namespace
