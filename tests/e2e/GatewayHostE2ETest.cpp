// The gateway as a web host runs it, set up wrong in the ways hosts are: a config.php that does not parse,
// a MySQL server it cannot reach, PHP that writes a warning before the gateway's reply. Each run is the
// project's own gateway under a `php -S` of its own, with the sandbox's MariaDB behind it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "gateway/DbQuery.h"
#include "support/SandboxGateway.h"
#include "support/ScriptedHttpServer.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The gateway in a folder of its own under `php -S`, with a config.php and php.ini settings of the test's.
class PrivateGateway {
  public:
    PrivateGateway(const std::string& configPhp, const std::vector<std::string>& iniSettings) {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-host-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_folder = pattern;
        std::filesystem::create_directories(m_folder + "/www/database");
        std::filesystem::copy_file(std::string(KEELWICK_SOURCE_DIR) + "/webgateway/database/query.php3",
                                   m_folder + "/www/database/query.php3");
        if (!configPhp.empty()) {
            std::ofstream(m_folder + "/www/database/config.php") << configPhp;
        }
        const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
        m_port = UnusedLoopbackPort();
        std::vector<std::string> args = {"php",
                                         "-d",
                                         std::string("mysqli.default_socket=") + (socket ? socket : ""),
                                         "-d",
                                         "display_errors=0",
                                         "-d",
                                         "log_errors=1",
                                         "-d",
                                         "error_log=" + ErrorLog()};
        for (const std::string& setting : iniSettings) {
            args.push_back("-d");
            args.push_back(setting);
        }
        args.insert(args.end(), {"-S", "127.0.0.1:" + std::to_string(m_port), "-t", m_folder + "/www",
                                 std::string(KEELWICK_SOURCE_DIR) + "/sandbox/router.php"});
        m_pid = ::fork();
        if (m_pid == 0) {
            const int quiet = ::open("/dev/null", O_RDWR);
            ::dup2(quiet, 0);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            std::vector<char*> argv;
            for (std::string& arg : args) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            ::execvp("php", argv.data());
            ::_exit(127);
        }
        // Ready once it answers; a request that the gateway refuses is an answer too.
        for (int i = 0; i < 100 && !Answers(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~PrivateGateway() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }
    PrivateGateway(const PrivateGateway&) = delete;
    PrivateGateway& operator=(const PrivateGateway&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string ErrorLog() const { return m_folder + "/php-error.log"; }
    bool Started() const { return m_pid > 0 && m_ready; }

  private:
    bool Answers() {
        CDbQuery probe(MakeCurlTransport(), [](const std::string&) {},
                       [this] { return ConnectionSettings{Host(), "", "", ""}; });
        probe.Execute("do 1");
        m_ready = probe.GetError() != "Error:";
        return m_ready;
    }

    std::string m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
    bool m_ready = false;
};

class GatewayHostE2ETest : public SandboxTest {
  protected:
    std::string Send(const PrivateGateway& gateway, const std::string& sql, bool query = true) {
        ConnectionSettings at = settings;
        at.host = gateway.Host();
        CDbQuery client(MakeCurlTransport(), [](const std::string&) {}, [at] { return at; });
        if (query) {
            client.Query(sql);
        } else {
            client.Execute(sql);
        }
        return client.GetError();
    }
};

// Before a login has succeeded the client may be anyone: a server the gateway cannot reach is said to be
// unreachable, and only the web server's error log holds MySQL's words (here the socket's path, elsewhere
// an internal host name). A config.php that does not parse names itself instead of an empty 500.
TEST_F(GatewayHostE2ETest, ConnectAndConfigFailuresSayWhatTheyMayAndNoMore) {
    // A name that no resolver knows (.example is reserved), as an internal one is to the outside.
    const std::string hidden = "db.internal.example";
    {
        PrivateGateway gateway("<?php\nreturn ['host' => '" + hidden + "'];\n", {});
        ASSERT_TRUE(gateway.Started());
        const std::string error = Send(gateway, "select 1");
        EXPECT_EQ(error, "Error: The gateway cannot reach its MySQL server; the web server's error log says why.\n");
        EXPECT_EQ(error.find(hidden), std::string::npos) << error;
        EXPECT_NE(ReadAll(gateway.ErrorLog()).find(hidden), std::string::npos) << "the cause is in the log";
    }
    {
        PrivateGateway gateway("<?php\nreturn ['port' => ];\n", {});
        ASSERT_TRUE(gateway.Started());
        const std::string error = Send(gateway, "select 1");
        EXPECT_EQ(error.rfind("Error: The gateway's config.php cannot be used: syntax error", 0), 0u) << error;
        EXPECT_NE(error.find(" on line 2."), std::string::npos) << error;
    }
}

// A locked account is a refused login like a wrong password: 401, MySQL's words kept.
TEST_F(GatewayHostE2ETest, ALockedAccountIsARefusedLogin) {
    const char* root = std::getenv("KEELWICK_SANDBOX_ROOT_CONFIG");
    const char* socket = std::getenv("KEELWICK_SANDBOX_SOCKET");
    if (root == nullptr || socket == nullptr) {
        GTEST_SKIP() << "the sandbox's root login is not known";
    }
    const std::string user = "kw_locked_" + std::to_string(::getpid());
    const std::string mariadb = std::string("mariadb --defaults-file=") + root + " --socket=" + socket + " -e ";
    ASSERT_EQ(std::system((mariadb + "\"create user '" + user +
                           "'@'localhost' identified by 'pw-locked-test' account lock\"").c_str()),
              0);
    ConnectionSettings locked = settings;
    locked.user = user;
    locked.password = "pw-locked-test";
    CDbQuery client(MakeCurlTransport(), [](const std::string&) {}, [locked] { return locked; });
    client.Query("select 1");
    EXPECT_EQ(client.GetError(), "Error: Access denied, this account is locked (HTTP 401 Unauthorized)\n");
    EXPECT_EQ(std::system((mariadb + "\"drop user '" + user + "'@'localhost'\"").c_str()), 0);
}

// PHP with display_errors on writes its warnings into the page, before the gateway's reply. The gateway
// drops what is still in PHP's output buffer; what went out already, the client names for what it is.
TEST_F(GatewayHostE2ETest, AWarningOfPhpBeforeTheReplyIsDroppedOrNamed) {
    std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-prepend-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string prepend = pattern + "/warn.php";
    // Text as PHP writes a startup warning when display_errors is on, there before the gateway runs.
    const std::string warning = "Warning: Module \"mysqli\" is already loaded in Unknown on line 0";
    std::ofstream(prepend) << "<?php echo \"\\n" << "Warning: Module \\\"mysqli\\\" is already loaded in Unknown on line 0"
                           << "\\n\";\n";
    {
        PrivateGateway buffered("", {"auto_prepend_file=" + prepend, "output_buffering=4096"});
        ASSERT_TRUE(buffered.Started());
        EXPECT_EQ(Send(buffered, "select 1"), "");
        EXPECT_EQ(Send(buffered, "do 1", false), "");
    }
    std::filesystem::remove_all(pattern);

    // Where PHP buffers nothing, the warning is out before the gateway can drop it.
    const std::string said = "Error: The web host wrote text of its own before the gateway's reply, as PHP does "
                             "when display_errors is on in php.ini; turn it off there. The text began: " +
                             warning;
    for (const std::string reply : {"ok!\na\t\n1\t\nend! 1\n", "Error: Table 't' doesn't exist\n"}) {
        SCOPED_TRACE(reply);
        ScriptedHttpServer server({ScriptedResponse::Http("\n" + warning + "\n" + reply)});
        ConnectionSettings at = settings;
        at.host = server.HostSetting();
        CDbQuery client(MakeCurlTransport(), [](const std::string&) {}, [at] { return at; });
        client.Query("select a from t");
        EXPECT_EQ(client.GetError(), said);
    }
}

}  // namespace
