// A statement that changes data, cancelled while it waits on a row lock: the gateway hears the cancel at
// its next keep-alive line and ends the statement with KILL QUERY, and the client can then prove that the
// statement has ended before it reads the table back. An account that may hold only one connection
// cannot send that KILL: the gateway says so in its log, the client learns that the outcome is unknown,
// and the statement does delete once the lock goes, which is why "unknown" is the only true answer.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/DbQuery.h"
#include "gateway/StatementEnd.h"
#include "support/SandboxDatabase.h"
#include "support/SandboxGateway.h"
#include "support/WebSandbox.h"

namespace {

constexpr const char* TABLE = "keelwick_cancel_rows";
constexpr const char* DELETE = "delete from keelwick_cancel_rows where id in (1, 2, 3)";

// One of the two sandboxes of scripts/test, with what the test needs of its MariaDB as root.
struct Host {
    std::string name;
    ConnectionSettings settings;
    std::string rootConfig;
    std::string socket;
    std::string directory;  // where its gateway's logs are
};

std::vector<Host> Hosts() {
    std::vector<Host> hosts;
    const char* root = std::getenv("KEELWICK_SANDBOX_ROOT_CONFIG");
    const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
    const char* dir = std::getenv("KEELWICK_SANDBOX_DIR");
    if (const auto plain = SandboxConnection(); plain && root && socket && dir) {
        hosts.push_back({"php -S", *plain, root, socket, dir});
    }
    if (const auto web = FindWebSandbox(); web && !web->rootConfig.empty()) {
        hosts.push_back({"nginx and PHP-FPM", web->http, web->rootConfig, web->socket, web->directory});
    }
    return hosts;
}

std::string RootClient(const Host& host) {
    return "mariadb --defaults-file='" + host.rootConfig + "' --socket='" + host.socket + "' -N -B";
}

// The first column of the first row that root's query returns, or "?".
std::string RootValue(const Host& host, const std::string& sql) {
    FILE* pipe = ::popen((RootClient(host) + " -e \"" + sql + "\" 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return "?";
    }
    std::string out;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    const std::size_t end = out.find_first_of("\t\n");
    return out.empty() ? "?" : out.substr(0, end);
}

// A root session that holds the lock on row 1 for as long as the object lives.
class RowLock {
  public:
    RowLock(const Host& host, const std::string& database) {
        char name[] = "/tmp/keelwick-lock-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) {
            return;
        }
        ::close(fd);
        m_output = name;
        m_pipe = ::popen((RootClient(host) + " --unbuffered >'" + m_output + "' 2>&1").c_str(), "w");
        if (m_pipe != nullptr) {
            const std::string sql = "begin;\nselect id from `" + database + "`." + TABLE +
                                    " where id = 1 for update;\nselect 'locked';\n";
            std::fwrite(sql.data(), 1, sql.size(), m_pipe);
            std::fflush(m_pipe);
        }
    }
    ~RowLock() {
        Release();
        if (!m_output.empty()) {
            std::filesystem::remove(m_output);
        }
    }
    RowLock(const RowLock&) = delete;
    RowLock& operator=(const RowLock&) = delete;
    // Whether the session has the lock (it says so once its select has run).
    bool Held() const {
        std::ifstream in(m_output);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return m_pipe != nullptr && said.find("locked") != std::string::npos;
    }
    void Release() {
        if (m_pipe != nullptr) {
            std::fputs("rollback;\n", m_pipe);
            ::pclose(m_pipe);
            m_pipe = nullptr;
        }
    }

  private:
    FILE* m_pipe = nullptr;
    std::string m_output;
};

std::string ReadLogs(const std::string& directory) {
    std::string all;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored)) {
        // The server's own .log files (in data/) are binary and hold nothing of the gateway's.
        if (entry.is_regular_file(ignored) && entry.path().extension() == ".log" &&
            entry.path().parent_path().filename() != "data") {
            std::ifstream in(entry.path());
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return all;
}

std::string RandomPassword() {
    std::random_device device;
    std::string password;
    for (int i = 0; i < 24; ++i) {
        password += "abcdefghijkmnpqrstuvwxyz23456789"[device() % 32];
    }
    return password;
}

bool Await(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

struct CancelCase {
    const char* what;
    bool oneConnection;          // the account may hold one connection only
    StatementState told;         // what the client learns after the Cancel
    const char* rowsAfterUnlock; // what the table holds once the lock has gone
};

TEST(CancelledStatementE2ETest, ADeleteWaitingOnALockIsKilledOrItsOutcomeToldUnknown) {
    const std::vector<Host> hosts = Hosts();
    if (hosts.empty()) {
        GTEST_SKIP() << NO_SANDBOX;
    }
    const CancelCase cases[] = {
        {"an ordinary account: the statement is killed, nothing deleted", false, StatementState::Ended, "3"},
        {"one connection only: no KILL, the outcome unknown, and the rows do go", true, StatementState::Unknown,
         "0"},
    };
    for (const Host& host : hosts) {
        for (const CancelCase& c : cases) {
            SCOPED_TRACE(host.name + ": " + c.what);
            const std::string& database = host.settings.database;
            CDbQuery admin(MakeCurlTransport(), nullptr, [&host] { return host.settings; });
            admin.Execute(std::string("drop table if exists ") + TABLE);
            admin.Execute(std::string("create table ") + TABLE + " (id int primary key) engine=InnoDB");
            admin.Execute(std::string("insert into ") + TABLE + " values (1), (2), (3)");
            ASSERT_EQ(admin.GetError(), "");

            ConnectionSettings account = host.settings;
            if (c.oneConnection) {
                account.user = "keelwick_one";
                account.password = RandomPassword();
                std::string sql;
                for (const char* from : {"localhost", "127.0.0.1"}) {
                    const std::string who = "'keelwick_one'@'" + std::string(from) + "'";
                    sql += "drop user if exists " + who + ";\ncreate user " + who + " identified by '" +
                           account.password + "' with max_user_connections 1;\ngrant select, delete on `" +
                           database + "`.* to " + who + ";\n";
                }
                ASSERT_TRUE(RunRootSql(host.rootConfig, host.socket, sql));
            }

            RowLock lock(host, database);
            ASSERT_TRUE(Await([&] { return lock.Held(); })) << "the lock on row 1 was not taken";

            CDbQuery query(MakeCurlTransport(), nullptr, [&account] { return account; });
            std::thread worker([&] { query.Execute(DELETE); });
            const std::string waiting =
                std::string("select count(*) from information_schema.processlist where info = '") + DELETE + "'";
            const bool started = Await([&] { return RootValue(host, waiting) == "1"; });
            query.Cancel();
            worker.join();
            ASSERT_TRUE(started) << "the delete never reached the server";
            EXPECT_EQ(query.GetError(), "Error:");
            EXPECT_GT(query.GetConnectionId(), 0) << "the gateway did not name the statement's connection";

            // The lock is still held: only a kill can have ended the statement by now.
            CDbQuery checker(MakeCurlTransport(), nullptr, [&account] { return account; });
            const StatementEndCheck check = AwaitStatementEnd(checker, query.GetConnectionId(), 10000);
            EXPECT_EQ(check.state, c.told) << check.reason;
            if (c.oneConnection) {
                EXPECT_EQ(RootValue(host, waiting), "1") << "the statement should still wait on its lock";
                // The gateway writes its line when it finds the client gone, which may be after the check.
                const std::string said = "MySQL connection " + std::to_string(query.GetConnectionId()) +
                                         " ran its statement, and KILL QUERY could not be sent: the account "
                                         "has reached its connection limit";
                std::string log;
                EXPECT_TRUE(Await([&] {
                    log = ReadLogs(host.directory);
                    return log.find(said) != std::string::npos;
                })) << "no line \"" << said << "\" in the gateway's logs";
                EXPECT_EQ(log.find(account.password), std::string::npos);
            } else {
                EXPECT_EQ(RootValue(host, waiting), "0");
            }

            lock.Release();
            EXPECT_TRUE(Await([&] { return RootValue(host, waiting) == "0"; }));
            EXPECT_EQ(RootValue(host, "select count(*) from " + database + "." + TABLE),
                      c.rowsAfterUnlock);
            admin.Execute(std::string("drop table if exists ") + TABLE);
            if (c.oneConnection) {
                RunRootSql(host.rootConfig, host.socket,
                           "drop user if exists 'keelwick_one'@'localhost', 'keelwick_one'@'127.0.0.1';\n");
            }
        }
    }
}

}  // namespace
