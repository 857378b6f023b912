// keelwick-check against the gateway as a tight web host runs it: behind nginx and PHP-FPM with a read
// time-out of a few seconds, a keep-alive line every second, and HTTPS signed by a CA of the sandbox's
// own (the second sandbox of scripts/test, KEELWICK_WEB_SANDBOX_ENV).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "settings/ConnectionSettings.h"
#include "support/SandboxDatabase.h"
#include "support/SandboxGateway.h"
#include "support/WebSandbox.h"

namespace {

constexpr const char* SLOW_DATABASE = "keelwick_scan_slow";

struct CheckRun {
    int status = -1;
    std::string output;  // stdout and stderr together
};

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

CheckRun RunCheck(const std::vector<std::string>& args) {
    std::string command = Quoted(KEELWICK_CHECK_BINARY);
    for (const std::string& arg : args) {
        command += " " + Quoted(arg);
    }
    command += " 2>&1 </dev/null";
    CheckRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// child is a view whose every row MySQL takes `pace` seconds to produce, once per query that reads it
// (materialised), so that how long a statement keeps MySQL busy is set by the test, not by the machine.
// Rows 11 and 12 of child have no parent.
const char* const SLOW_SCHEMA = R"sql(
drop database if exists keelwick_scan_slow;
create database keelwick_scan_slow;
use keelwick_scan_slow;
create table parent (id int primary key);
insert into parent select seq from seq_1_to_10;
create table child_rows (id int primary key, parent_id int);
insert into child_rows select seq, seq from seq_1_to_12;
create table pace (seconds double);
insert into pace values (0.5);
create algorithm=temptable view child as
  select * from child_rows where sleep((select seconds from pace)) = 0;
)sql";

class WebHostE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<WebSandbox> found = FindWebSandbox();
        if (!found) {
            GTEST_SKIP() << "KEELWICK_WEB_SANDBOX_ENV names no sandbox behind nginx (scripts/test starts one)";
        }
        web = *found;
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-webhost-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }

    // A profile for the slow database, at the given host and CA file.
    std::string Profile(const std::string& host, const std::string& caFile) {
        ConnectionSettings settings = web.http;
        settings.host = host;
        settings.database = SLOW_DATABASE;
        settings.caFile = caFile;
        const std::string path = folder + "/Keelwick.INI";
        std::string error;
        EXPECT_TRUE(WriteConnectionSettings(settings, path, error)) << error;
        return path;
    }

    void MakeSlowDatabase(double paceSeconds) {
        ASSERT_TRUE(RunRootSql(web.rootConfig, web.socket,
                               std::string(SLOW_SCHEMA) + "update pace set seconds = " +
                                   std::to_string(paceSeconds) + ";\n"));
    }

    WebSandbox web;
    std::string folder;
};

// Each statement below keeps MySQL busy for about 6 s, twice the web server's read time-out: they come
// through because the gateway writes a keep-alive line every second, and the client's own time-out of 2 s
// counts from the last of them.
TEST_F(WebHostE2ETest, LongStatementsOutlastTheWebServersTimeOut) {
    ASSERT_LT(web.readTimeoutSeconds, 6);
    MakeSlowDatabase(0.5);
    const std::string profile = Profile(web.http.host, "");

    const CheckRun check = RunCheck({"--profile", profile, "--from", "child.parent_id", "--to", "parent.id",
                                     "--columns", "a.id", "--timeout", "2"});
    EXPECT_EQ(check.status, 1) << check.output;
    EXPECT_EQ(check.output, "a.id\tparent_id\tb.id\n11\t11\tNULL\n12\t12\tNULL\n");

    const CheckRun count =
        RunCheck({"--profile", profile, "--from", "child.parent_id", "--to", "parent.id", "--count"});
    EXPECT_EQ(count.status, 1) << count.output;
    EXPECT_EQ(count.output, "2\n");

    // The scan reads child three times in one statement (rows, NULLs, orphans): a faster pace, the same time.
    MakeSlowDatabase(0.17);
    const CheckRun scan = RunCheck({"--profile", profile, "--scan", "--timeout", "2"});
    EXPECT_EQ(scan.status, 1) << scan.output;
    EXPECT_NE(
        scan.output.find("child.parent_id\tparent.id\ttable name\tint(11)\tint(11)\t\t12\t0\t2\t83.3\t0\t\t\n"),
        std::string::npos)
        << scan.output;
}

// A client that offers only reply 2 gets no keep-alive lines: the web server ends the silent request.
TEST_F(WebHostE2ETest, WithoutTheKeepAliveTheWebServerGivesUp) {
    MakeSlowDatabase(0.5);
    ConnectionSettings settings = web.http;
    settings.database = SLOW_DATABASE;
    HttpPost post = SandboxPost(settings, "select count(*) from child");
    post.headers = {std::string(EXTENDED_REPLY_HEADER) + ": " + std::string(EXTENDED_REPLY_VERSION)};
    std::string status;
    std::string body;
    post.onReplyHeader = [&status](std::string_view line) {
        if (line.starts_with("HTTP/")) {
            status = std::string(line);
        }
    };
    const TransportOutcome outcome = MakeCurlTransport()->Post(post, [&body](std::string_view chunk) {
        body.append(chunk);
        return true;
    });
    ASSERT_TRUE(outcome.ok) << outcome.description;
    EXPECT_NE(status.find(" 504"), std::string::npos) << status;
    EXPECT_EQ(body.find("ok!"), std::string::npos) << body;

    // The same for the client itself, with keep-alive lines further apart than the web server waits: the
    // message names the web server's answer.
    const std::string config = web.directory + "/www/database/config.php";
    std::string saved;
    {
        std::ifstream in(config);
        saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    { std::ofstream(config) << "<?php\nreturn ['keep_alive' => " << 3 * web.readTimeoutSeconds << "];\n"; }
    std::string reported;  // the transport's description of a failure
    CDbQuery query(
        MakeCurlTransport(), [&reported](const std::string& text) { reported = text; },
        [&settings] { return settings; });
    query.Query("select count(*) from child");
    { std::ofstream(config) << saved; }
    EXPECT_NE(query.GetError().find("HTTP 504"), std::string::npos) << query.GetError();
}

// A request cancelled while MySQL works is seen by the gateway at its next keep-alive line, and the
// statement is ended in MySQL instead of running on for nobody (this one takes MySQL a minute or more).
TEST_F(WebHostE2ETest, ACancelledRequestEndsItsStatement) {
    const ConnectionSettings settings = web.http;
    const std::string heavy = "select count(*) from seq_1_to_30000 a, seq_1_to_30000 b where crc32(a.seq * b.seq) = 7";
    auto running = [&] {
        CDbQuery watcher(MakeCurlTransport(), nullptr, [&settings] { return settings; });
        watcher.Query("select count(*) from information_schema.processlist where info = '" + heavy + "'");
        EXPECT_EQ(watcher.GetError(), "");
        return watcher.SeekRow(0) ? watcher.GetValue(0) : std::string("?");
    };
    std::string reported;  // the transport's description of a failure
    CDbQuery query(
        MakeCurlTransport(), [&reported](const std::string& text) { reported = text; },
        [&settings] { return settings; });
    std::thread request([&] { query.Query(heavy); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(running(), "1");
    query.Cancel();
    request.join();
    EXPECT_EQ(query.GetError(), "Error:");
    std::string left = running();
    for (int i = 0; i < 50 && left != "0"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        left = running();
    }
    EXPECT_EQ(left, "0") << "the statement still runs in MySQL";
    if (left != "0") {
        RunRootSql(web.rootConfig, web.socket, "kill query user '" + settings.user + "';\n");
    }
}

// HTTPS with a certificate that no system CA signed: refused as it should be, until the client is given
// the CA file, by the profile's CAFile or by --cacert. A CA file that cannot serve is said to be so.
TEST_F(WebHostE2ETest, HttpsTrustsTheCaFileBesidesTheSystems) {
    if (web.httpsHost.empty()) {
        GTEST_SKIP() << "the sandbox behind nginx serves no HTTPS (start it with --tls)";
    }
    MakeSlowDatabase(0);
    const std::vector<std::string> check = {"--from", "child.parent_id", "--to", "parent.id", "--count"};
    auto run = [&](const std::string& caFile, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--profile", Profile(web.httpsHost, caFile)};
        args.insert(args.end(), check.begin(), check.end());
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCheck(args);
    };

    const CheckRun refused = run("", {});
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_NE(refused.output.find("SSL certificate problem"), std::string::npos) << refused.output;

    for (const CheckRun& trusted : {run(web.caFile, {}), run("", {"--cacert", web.caFile})}) {
        EXPECT_EQ(trusted.status, 1) << trusted.output;
        EXPECT_EQ(trusted.output, "2\n");
    }

    const std::string missing = folder + "/no-such-ca.pem";
    const std::string notPem = folder + "/Keelwick.INI";
    const struct {
        std::string caFile;
        std::string says;
    } unusable[] = {
        {missing, "The CA file " + missing + " cannot be read: No such file or directory"},
        {notPem, "The CA file " + notPem + " holds no certificate"},
        {folder, "The CA file " + folder + " cannot be read: it is a folder"},
        {"/dev/zero", "The CA file /dev/zero cannot be read: it is a device, not a regular file"},
    };
    for (const auto& c : unusable) {
        const CheckRun r = run("", {"--cacert", c.caFile});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

// The CA file is read on its first use and kept: what happens to the file afterwards does not reach
// the requests of the run, until the setting names another file.
TEST_F(WebHostE2ETest, TheCaFileIsReadOnceUntilTheSettingChanges) {
    if (web.httpsHost.empty()) {
        GTEST_SKIP() << "the sandbox behind nginx serves no HTTPS (start it with --tls)";
    }
    const std::string first = folder + "/first.pem", second = folder + "/second.pem";
    std::filesystem::copy_file(web.caFile, first);
    std::filesystem::copy_file(web.caFile, second);
    ConnectionSettings settings = web.http;
    settings.host = web.httpsHost;
    settings.caFile = first;
    std::string reported;  // the transport's description of a failure
    CDbQuery query(
        MakeCurlTransport(), [&reported](const std::string& text) { reported = text; },
        [&settings] { return settings; });
    query.Query("select 1");
    ASSERT_EQ(query.GetError(), "");

    std::ofstream(first, std::ios::trunc) << "no certificate here\n";
    query.Query("select 2");
    EXPECT_EQ(query.GetError(), "") << "the file was read again";

    settings.caFile = second;
    query.Query("select 3");
    EXPECT_EQ(query.GetError(), "");
    settings.caFile = first;
    query.Query("select 4");
    EXPECT_EQ(query.GetError(), "Error:");
    EXPECT_NE(reported.find("The CA file " + first + " holds no certificate"), std::string::npos) << reported;
}

}  // namespace
