// keelwick-check as a user runs it: the built program, the sandbox's real gateway and MariaDB.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/ConnectionSettings.h"
#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "support/ScriptedGateway.h"
#include "support/DeploymentFaults.h"
#include "support/SandboxDatabase.h"
#include "settings/PasswordProtection.h"
#include "support/ScriptedGateway.h"

// Starts the built program as a child process and compares its exit status, its output streams and
// its terminal text with exact expectations. RunProgram does the forking and collecting, and every
// test reaches it directly or through a helper: Check adds the sandbox's profile and password,
// CheckAgainst aims the program at a scripted or silent local server. The expectations share one
// scale of exit statuses: 0 for no orphans, 1 for orphans found, 2 for an error, 3 for an --all
// run that had nothing to check. Tests on the CheckCliTest fixture are skipped without the
// sandbox's variables. Scratch tables and fixture databases are removed by destructors.
extern char** environ;

namespace {

// A normal exit fills status and leaves signal at 0; death by a signal leaves status at -1 and
// fills signal. The initial -1 also remains when RunProgram gives up before it forks, so such a
// result matches no expected exit status. echoAfter is measured only for runs with a terminal and
// stays false otherwise.
struct RunResult {
    int status = -1;  // exit status, or -1 when the program did not exit by itself
    std::string out;
    std::string err;
    std::string terminal;    // what the program wrote to its terminal, when it had one
    int signal = 0;          // the signal that ended it
    bool echoAfter = false;  // the terminal echoes again after the program ended
};

// Both typed and interruptAtPrompt wait for the word "Password" in the terminal's text, so they
// have an effect only together with withTerminal. When both are set, the interrupt wins and the
// text is not sent.
struct RunOptions {
    std::map<std::string, std::optional<std::string>> environment;  // nullopt removes the variable
    bool withTerminal = false;
    std::string typed;               // sent to the terminal once the program has asked
    bool interruptAtPrompt = false;  // Ctrl-C instead of typing
    std::string stdoutPath;          // stdout goes to this file (e.g. /dev/full) instead of a pipe
};

RunOptions WithEnvironment(std::map<std::string, std::optional<std::string>> environment) {
    RunOptions options;
    options.environment = std::move(environment);
    return options;
}

// Starts from the test process's own environment and lays the options over it. The map holds one
// value for each name, so an override replaces the inherited value instead of adding a second
// entry that the child might read first.
std::vector<std::string> ChildEnvironment(const RunOptions& options) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // The split is at the first equals sign, so "A=b=c" becomes the name A with the value
        // "b=c". An entry without an equals sign is dropped.
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            merged[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
    }
    for (const auto& [name, value] : options.environment) {
        if (value) {
            merged[name] = *value;
        } else {
            // Removing a variable is not the same as setting it to empty text: the child finds no
            // KEELWICK_PASSWORD at all, even when the shell that runs the tests has exported one.
            merged.erase(name);
        }
    }
    std::vector<std::string> list;
    for (const auto& [name, value] : merged) {
        list.push_back(name + "=" + value);
    }
    return list;
}

// Runs the program with stdout and stderr on pipes. Without a terminal it runs in a session of its own,
// so that it can never open /dev/tty and wait for a password nobody types.
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {}) {
    // The early returns below hand this back with status -1 and a failure already recorded, so a
    // caller's own expectations fail as well instead of passing on empty output.
    RunResult result;
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    // A value of -1 stands for "no terminal" through the rest of the function: it decides whether
    // a third descriptor is polled and whether the echo flag is read at the end.
    int master = -1;
    std::string slaveName;
    if (options.withTerminal) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process itself. grantpt and unlockpt must both succeed before the other side can be
        // opened in the child.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo terminal: " << std::strerror(errno);
            return result;
        }
        // ptsname may return a pointer to a static buffer that a later call overwrites, so the
        // name is copied into a string here, before the fork.
        slaveName = ptsname(master);
    }

    // The pointer arrays for execve refer to the characters inside argvText and envText, so
    // neither vector may change once its pointers have been taken. Everything is built before the
    // fork, which leaves the child little more than system calls to make.
    std::vector<std::string> argvText = {KEELWICK_CHECK_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envText = ChildEnvironment(options);
    std::vector<char*> envp;
    for (std::string& e : envText) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // The child must lead a new session in both cases. Without a terminal that leaves it no
        // controlling terminal to open; with one, TIOCSCTTY below works only for a session leader
        // that has no controlling terminal yet.
        setsid();
        if (options.withTerminal) {
            const int slave = open(slaveName.c_str(), O_RDWR);
            if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) {
                // _exit rather than exit, because the child is a copy of the test process: exit
                // would flush the copied stdio buffers a second time and run the parent's exit
                // handlers. The status 126 lies outside the 0 to 3 that the tests expect of the
                // program.
                _exit(126);
            }
            // Only standard input is joined to the terminal. Standard output and standard error
            // stay on their pipes, so a prompt written to the terminal ends up in result.terminal,
            // apart from the other two streams.
            dup2(slave, STDIN_FILENO);
            close(slave);
        } else {
            // Reading from /dev/null reports end of file at once, so a program that reads standard
            // input cannot block on the input of the test runner.
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        // With stdoutPath set, result.out stays empty. The child's own copies of the pipe ends
        // have no close-on-exec flag and live on through execve, so the parent sees end of file on
        // the output pipe when the program ends, even if its standard output went to a file.
        const int out = options.stdoutPath.empty() ? outPipe[1] : open(options.stdoutPath.c_str(), O_WRONLY);
        dup2(out, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve fails, for example because the binary was not built. The test
        // then sees 127 instead of one of the program's own statuses.
        _exit(127);
    }
    // The parent has to give up its write ends. As long as it held one, the matching read end
    // would never report end of file, and the loop below would run to its deadline.
    close(outPipe[1]);
    close(errPipe[1]);

    // Starts as true when there is nothing to send, which switches off both prompt branches in the
    // loop. Otherwise it turns true once the text or the signal has gone out, so that neither is
    // sent a second time.
    bool typed = options.typed.empty() && !options.interruptAtPrompt;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The order matters: position 0 is standard output, 1 is standard error and 2, if present, is
    // the terminal. The sinks array is indexed in the same way, and the loop treats positions
    // below 2 as the pipes whose end it waits for.
    std::vector<pollfd> fds = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    if (master >= 0) {
        fds.push_back({master, POLLIN, 0});
    }
    std::string* sinks[] = {&result.out, &result.err, &result.terminal};
    // Counts the pipes that have not reached end of file; the terminal is left out, because its
    // closing says nothing about the output still to be read. From here on the name hides the
    // open() function within this block.
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The wait is limited to 200 ms so that the deadline is looked at even while the program
        // is silent. An interrupted poll is no reason to stop; other errors are.
        if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // When the last writer closes an empty pipe, poll may report POLLHUP without POLLIN,
            // so testing for POLLIN alone would miss the end. Entries set to -1 are ignored by
            // poll and skipped here.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (i < 2) {
                // End of file or a read error finishes this pipe. Setting the entry to -1 keeps
                // poll away from it and keeps the cleanup after the loop from closing the same
                // number twice.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                fds[i].fd = -1;  // the terminal's other side closed; the master is closed below
            }
        }
        // The search covers all the terminal text gathered so far, not just the last piece, so a
        // prompt that arrives split over two reads is still recognised.
        if (!typed && options.interruptAtPrompt && result.terminal.find("Password") != std::string::npos) {
            // The signal goes straight to the process instead of a Ctrl-C byte through the
            // terminal, so the result does not depend on how the terminal's input modes are set at
            // that moment.
            typed = kill(pid, SIGINT) == 0;
        } else if (!typed && result.terminal.find("Password") != std::string::npos) {
            // The text has to wait for the prompt. A terminal echoes by default, so a password
            // written too early would come back into result.terminal, where ExpectNoPassword would
            // find it.
            typed = write(master, options.typed.data(), options.typed.size()) ==
                    static_cast<ssize_t>(options.typed.size());
        }
    }
    // At least one pipe is still open, so the loop ended by its deadline or by a poll error.
    // SIGKILL cannot be caught or ignored, which makes sure that the waitpid below returns.
    if (open > 0) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "keelwick-check did not finish within 60 s";
    }
    // Closes what a broken-off loop left open. After a normal run both entries are already -1 and
    // nothing happens.
    for (std::size_t i = 0; i < 2; ++i) {
        if (fds[i].fd >= 0) {
            close(fds[i].fd);
        }
    }
    int status = 0;
    // Besides fetching the status, this waits for the real end of the program. The echo flag is
    // read only afterwards, so it shows the state in which the program left the terminal rather
    // than a state during its shutdown.
    waitpid(pid, &status, 0);
    if (master >= 0) {
        struct termios after {};
        // The terminal's settings are read through the master side, which therefore has to stay
        // open until this call has been made.
        result.echoAfter = tcgetattr(master, &after) == 0 && (after.c_lflag & ECHO) != 0;
        close(master);
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

// Splits a text in which every line carries its terminator. "a\nb\n" gives two lines and empty
// text gives none. For "a\nb" the rest after the last terminator is not returned; start stays at 2
// while the size is 3, and the expectation at the end records a failure.
std::vector<std::string> Lines(const std::string& text, const std::string& end = "\n") {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at = text.find(end); at != std::string::npos; at = text.find(end, start)) {
        lines.push_back(text.substr(start, at - start));
        start = at + end.size();
    }
    EXPECT_EQ(start, text.size()) << "the output does not end with a line end";
    return lines;
}

// Empty parts are kept, including the last one: "a\t\t" gives three parts. That is why a scan line
// whose last columns are blank still splits into its full 13 columns.
std::vector<std::string> Split(const std::string& line, char separator = '\t') {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, start)) {
        parts.push_back(line.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(line.substr(start));
    return parts;
}

// A port on which nothing listens: bound and released at once.
int ClosedPort() {
    // The port number is left at 0, which lets the kernel choose a free one. getsockname then
    // reads the choice back, and ntohs turns it from network order into the number that goes into
    // a host setting.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// The program without a sandbox: what needs no gateway.
TEST(CheckCliOptionsTest, RefusesBadCommandLinesWithoutSendingAnything) {
    // Each row pairs an argument list with a part of the message that must appear. The stray
    // argument "hunter2-secret" is reported by its position, number 2, and not by its text, since
    // a misplaced word may be a password. In "9O" the second character is the letter O, so the
    // whole value has to be a number, not just its beginning.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--password", "hunter2-secret", "--scan"}, "never taken from the command line"},
        {{"--password=hunter2-secret", "--scan"}, "never taken from the command line"},
        {{"--from", "orders.customer_id"}, "Give both --from TABLE.FIELD and --to TABLE.FIELD"},
        {{"--scan", "--to", "customers.id"}, "takes neither --to nor --columns"},
        {{"--scan", "--format", "xml"}, "Unknown format \"xml\""},
        {{"--scan", "--colour"}, "keelwick-check: unknown option --colour\nUsage: keelwick-check"},
        {{"--scan", "hunter2-secret"}, "Unexpected argument number 2"},
        {{"--from"}, "Option --from needs a value"},
        {{"--scan", "--min-match", "101"}, "--min-match takes a percentage from 0 to 100"},
        {{"--scan", "--min-match", "9O"}, "--min-match takes a percentage from 0 to 100"},
        {{"--scan", "--min-match="}, "--min-match takes a percentage from 0 to 100"},
        {{"--from", "a.b", "--to", "c.d", "--min-match", "50"}, "--min-match goes with --scan"},
        {{"--scan", "--csv-safe"}, "--csv-safe goes with --format csv"},
        {{"--scan", "--format", "json", "--csv-safe"}, "--csv-safe goes with --format csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // A host that would fail loudly if anything were sent.
        const RunResult r = RunProgram(c.args, WithEnvironment({{"XDG_CONFIG_HOME", "/nonexistent"}}));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.find("hunter2-secret"), std::string::npos) << "a stray password was echoed";
    }
}

// With no profile and no server on the command line there is nothing to check against: the program says
// where it looked instead of trying localhost:80.
TEST(CheckCliOptionsTest, WithoutAProfileItSaysWhereItLooked) {
    // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
    // afterwards. That is why the name is kept in a string that can be modified.
    std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string profile = pattern + "/Keelwick/Keelwick.INI";
    // A password is supplied so that its absence cannot be what stops these runs; the missing
    // profile is the only thing left to complain about.
    const auto environment = WithEnvironment({{"XDG_CONFIG_HOME", pattern}, {"KEELWICK_PASSWORD", "x"}});
    // The last list names a user and a database but no host. It must be refused like the others,
    // because a server counts as given only with its host.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--scan"}, {"--from", "orders.customer_id", "--to", "customers.id"},
          {"--scan", "--user", "u", "--database", "d"}}) {
        SCOPED_TRACE(args.back());
        const RunResult r = RunProgram(args, environment);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "keelwick-check: No profile at " + profile + "; give --host, --user and --database, or --profile\n");
        EXPECT_EQ(r.out, "");
    }
    // A server named on the command line is tried, profile or not.
    const RunResult named = RunProgram(
        {"--scan", "--host", "127.0.0.1:" + std::to_string(ClosedPort()), "--user", "u", "--database", "d"},
        environment);
    // The status is 2 here as well, so the message has to tell the two cases apart: "Failed to
    // connect" shows that a connection was really tried.
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.err.find("No profile"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find("Failed to connect"), std::string::npos) << named.err;
    std::filesystem::remove_all(pattern);
}

// Run without a word, the program says how it is used and where its settings would come from, so that
// a first-time user sees at once whether a profile was found and what it names.
TEST(CheckCliOptionsTest, WithoutArgumentsItShowsTheUsageAndTheProfile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string profile = pattern + "/Keelwick/Keelwick.INI";
    const auto environment = WithEnvironment({{"XDG_CONFIG_HOME", pattern}, {"KEELWICK_PASSWORD", std::nullopt}});
    // The three runs below must print the same usage and the same last line, and may differ only
    // in the line about the profile: none there, there without a connection, and there with one.
    // Comparing the whole text also proves that nothing else is printed.
    const std::string usage = "keelwick-check: nothing to check: give --from and --to, --scan or --all\n"
                              "Usage: keelwick-check --from TABLE.FIELD --to TABLE.FIELD [options]\n"
                              "       keelwick-check --scan [--from TABLE.FIELD] [options]\n"
                              "       keelwick-check --all [--scan] [--max-orphans N|P%] [options]\n";
    const std::string tail = "Try keelwick-check --help for every option.\n";
    const std::string where = profile + " (in $XDG_CONFIG_HOME)";

    const RunResult none = RunProgram({}, environment);
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, usage + "Profile: none at " + where +
                            "; give --host, --user and --database, or --profile FILE.\n" + tail);
    EXPECT_EQ(none.out, "");

    // What the window writes at its first close: its own section, no connection.
    std::filesystem::create_directories(pattern + "/Keelwick");
    std::filesystem::permissions(pattern + "/Keelwick", std::filesystem::perms::owner_all);
    // The unnamed stream is destroyed at the end of this statement, so the file is written and
    // closed before its permissions are set and before the program reads it. The explicit modes
    // make the result independent of the umask, since the program turns down a profile that others
    // can write.
    std::ofstream(profile) << "[Window]\nWidth=800\n";
    std::filesystem::permissions(profile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const RunResult windowOnly = RunProgram({}, environment);
    EXPECT_EQ(windowOnly.err, usage + "Profile: " + where + " sets no connection (no Host in [Connection]); give "
                                      "--host, --user and --database, or set them in the window's Settings... "
                                      "dialog.\n" + tail);
    // And a check with it is refused before anything is sent to the default host.
    const RunResult check = RunProgram({"--scan"}, environment);
    EXPECT_EQ(check.status, 2);
    EXPECT_NE(check.err.find("sets no connection"), std::string::npos) << check.err;

    // The password is part of the settings written here, and the full comparison of standard error
    // below shows that the summary names host, user and database but leaves the password out.
    ConnectionSettings settings{"gateway.example.org", "reader", "pw-never-shown", "shop"};
    ASSERT_TRUE(WriteConnectionSettings(settings, profile));
    const RunResult set = RunProgram({}, environment);
    EXPECT_EQ(set.status, 2);
    EXPECT_EQ(set.err, usage + "Profile: " + where + ": Host gateway.example.org, User reader, Database shop.\n" +
                           tail);
    std::filesystem::remove_all(pattern);
}

TEST(CheckCliOptionsTest, HelpAndVersion) {
    const RunResult version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("keelwick-check ") + KEELWICK_VERSION + "\n");

    const RunResult help = RunProgram({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--from", "--to", "--columns", "--format", "--print-sql", "--count", "--scan", "--profile",
          "--host", "--user", "--database", "KEELWICK_PASSWORD", "Examples:"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    // Each option is described once: two entries of one option would tell two stories.
    std::map<std::string, int> entries;
    // Collects the heading of every option entry, which is the text between the two leading spaces
    // and the next double space. In "  --format FORMAT  ..." the double space is found at 17, and
    // 17 - 2 gives the 15 characters of "--format FORMAT". For a line without a second double
    // space, substr stops at the end of the line.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  --")) {
            ++entries[line.substr(2, line.find("  ", 2) - 2)];
        }
    }
    // Guards the loop after it: if the layout of the help changed so that no heading was
    // recognised, the map would be empty and the loop would pass without having checked anything.
    EXPECT_TRUE(entries.contains("--format FORMAT") && entries.contains("--print-sql"));
    for (const auto& [option, count] : entries) {
        EXPECT_EQ(count, 1) << option;
    }
}

// Provides the tests that need the sandbox with a temporary folder holding two profiles of the
// same account, one without its password and one with it. Tests normally go through Check, which
// also looks for the password in everything the program printed; those that call RunProgram
// directly have to call ExpectNoPassword themselves.
class CheckCliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"KEELWICK_SANDBOX_HOST", "KEELWICK_SANDBOX_USER",
                                 "KEELWICK_SANDBOX_PASSWORD", "KEELWICK_SANDBOX_DATABASE"}) {
            if (!std::getenv(name)) {
                // Skipping inside SetUp leaves this method at once and keeps the test's body from
                // running, but TearDown is still called. At that point no folder has been made and
                // m_folder is empty.
                GTEST_SKIP() << name
                             << " is not set: start the sandbox (sandbox/sandbox start) and source its env "
                             << "file, or run scripts/test, which does both.";
            }
        }
        m_password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
        std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;

        // A profile without the password, and one that holds it (protected, as the application stores it).
        ConnectionSettings settings;
        settings.host = std::getenv("KEELWICK_SANDBOX_HOST");
        settings.user = std::getenv("KEELWICK_SANDBOX_USER");
        settings.database = std::getenv("KEELWICK_SANDBOX_DATABASE");
        m_profile = m_folder + "/plain/Keelwick.INI";
        std::filesystem::create_directories(m_folder + "/plain");
        // This profile must be written before the password is put into settings on the next line;
        // otherwise both profiles would hold it, and the test of the prompt would never be asked.
        // Each profile has a folder of its own, because the key file of a stored password lies
        // beside the profile it belongs to.
        ASSERT_TRUE(WriteConnectionSettings(settings, m_profile));
        settings.password = m_password;
        m_profileWithPassword = m_folder + "/saved/Keelwick.INI";
        std::filesystem::create_directories(m_folder + "/saved");
        ASSERT_TRUE(WriteConnectionSettings(settings, m_profileWithPassword));
    }
    void TearDown() override {
        // The name is empty when SetUp skipped the test or could not create the folder; then there
        // is nothing to remove. The error code keeps a failed removal from throwing out of the
        // cleanup.
        if (!m_folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(m_folder, ignored);
        }
    }

    // The program with the plain profile and the password in the environment; the default profile of this
    // user is hidden behind an empty configuration folder.
    RunResult Check(std::vector<std::string> args, RunOptions options = {}) {
        // A test that names its own --profile keeps it; otherwise the plain profile is put in
        // front. Later arguments such as --host or --database then replace single values of that
        // profile.
        if (std::find(args.begin(), args.end(), "--profile") == args.end()) {
            args.insert(args.begin(), {"--profile", m_profile});
        }
        // emplace does nothing when the name is already there, so a value set by the test wins
        // over these defaults. This is how a test can run with a wrong password, or with the
        // variable removed by nullopt.
        options.environment.emplace("KEELWICK_PASSWORD", m_password);
        options.environment.emplace("XDG_CONFIG_HOME", m_folder + "/config");
        RunResult r = RunProgram(args, options);
        ExpectNoPassword(r);
        return r;
    }

    // Looks for the sandbox's real password in all three places the program can write to. A
    // different password that a test passes in, such as a wrong one, is not covered and needs a
    // check of its own.
    void ExpectNoPassword(const RunResult& r) const {
        EXPECT_EQ(r.out.find(m_password), std::string::npos) << "password on stdout";
        EXPECT_EQ(r.err.find(m_password), std::string::npos) << "password on stderr";
        EXPECT_EQ(r.terminal.find(m_password), std::string::npos) << "password on the terminal";
    }

    std::string m_password;
    std::string m_folder;
    std::string m_profile;
    std::string m_profileWithPassword;
};

TEST_F(CheckCliTest, OrphanRowsAreListedInKeyOrder) {
    const RunResult r = Check({"--from", "orders.customer_id", "--to", "customers.id", "--columns", "a.id"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = Lines(r.out);
    // One header and five rows. The same five orphans, two of them with a NULL key, appear in the
    // counts of this pair in SAMPLE_SCAN.
    ASSERT_EQ(lines.size(), 6u) << r.out;
    EXPECT_EQ(lines[0], "a.id\tcustomer_id\tb.id");
    std::vector<std::string> keys;
    // The keys are compared as a list, because their order is promised, and the full rows as a
    // multiset, because the order within one key is not. A multiset still notices a row that is
    // printed twice.
    std::multiset<std::string> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        keys.push_back(Split(lines[i])[1]);
        rows.insert(lines[i]);
    }
    // NULL keys are orphans too and sort first; rows of one key may come in any order. The missing parent's
    // id is NULL, and TSV says so as mariadb --batch does.
    EXPECT_EQ(keys, (std::vector<std::string>{"NULL", "NULL", "11", "12", "12"}));
    EXPECT_EQ(rows, (std::multiset<std::string>{"110\tNULL\tNULL", "114\tNULL\tNULL", "111\t11\tNULL",
                                                "112\t12\tNULL", "113\t12\tNULL"}));
}

TEST_F(CheckCliTest, NoOrphansExitsZeroWithTheHeaderAlone) {
    const RunResult r = Check({"--from", "prices.product_code", "--to", "products.product_code"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The same name on both sides: every format labels the columns with their alias.
    EXPECT_EQ(r.out, "a.product_code\tb.product_code\n");
    const RunResult json =
        Check({"--from", "prices.product_code", "--to", "products.product_code", "--format", "json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "[]\n");
}

// The sample database declares no foreign keys: --all has nothing to check, says so, and a CI job that
// runs it must not pass. With --scan the names give it something.
TEST_F(CheckCliTest, AllOnNothingNeverPasses) {
    const std::string noKeys = "The database declares no foreign keys; --scan adds the relationships its names imply.";
    // Status 3 separates "nothing was checked" from both success and found orphans. In the row
    // with --min-match 100 a relationship does exist, but orders.customer_id matches only 76.9
    // percent, so the limit removes it and nothing remains. The last two rows show the ordinary
    // statuses once a relationship is left to count.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;  // the line on stderr, empty for none
    } cases[] = {
        {{"--all"}, 3, noKeys},
        {{"--all", "--format", "json"}, 3, noKeys},
        {{"--all", "--from", "orders.customer_id"}, 3,
         "orders.customer_id has no declared foreign key; --scan adds the relationships its name implies."},
        {{"--all", "--scan", "--from", "orders.total"}, 3,
         "orders.total has no declared foreign key, and its name implies no relationship: nothing was checked."},
        {{"--all", "--scan", "--min-match", "100", "--from", "orders.customer_id"}, 3,
         "No relationship reaches --min-match 100: nothing was checked."},
        {{"--all", "--scan"}, 1, ""},
        {{"--all", "--scan", "--from", "prices.product_code"}, 0, ""},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const std::string& arg : c.args) {
            text += arg + " ";
        }
        SCOPED_TRACE(text);
        const RunResult r = Check(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // The whole of standard error is compared, so a case without a message also proves that
        // the program stays silent there.
        EXPECT_EQ(r.err, c.message.empty() ? "" : "keelwick-check: " + c.message + "\n");
    }

    // JUnit holds one error case with the same words, so that the CI job's report shows why it failed.
    const RunResult junit = Check({"--all", "--format", "junit"});
    EXPECT_EQ(junit.status, 3);
    const std::string file = m_folder + "/report.xml";
    std::ofstream(file) << junit.out;
    // The script stands between double quotes on the shell's command line, so it may use only
    // single quotes itself. Reading the report with a real XML parser also proves that it is well
    // formed: a parse error ends Python with a nonzero status, which pclose returns.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "s = E.parse(sys.argv[1]).getroot().find('testsuite')\n"
        "print(s.get('tests'), s.get('errors'), s.get('failures'))\n"
        "for c in s.findall('testcase'):\n"
        "    print(c.get('classname'), '|', c.find('error').get('message'))\n";
    FILE* pipe = popen(("/usr/bin/python3 -c \"" + script + "\" " + file).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string parsed;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        parsed.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << junit.out;
    // "1 1 0" means one test, one error and no failure. The class name of the case is the
    // database's name, and its error message has the same words as the line on standard error.
    EXPECT_EQ(parsed, "1 1 0\n" + std::string(std::getenv("KEELWICK_SANDBOX_DATABASE")) + " | " + noKeys + "\n");
}

TEST_F(CheckCliTest, CountAndPrintSql) {
    const RunResult count = Check({"--from", "order_items.order_id", "--to", "orders.id", "--count"});
    EXPECT_EQ(count.status, 1) << count.err;
    // The four rows include the one whose order_id is NULL, in agreement with the 4 orphans and 1
    // null of this pair in SAMPLE_SCAN.
    EXPECT_EQ(count.out, "4\n");

    const RunResult sql = Check({"--from", "orders.customer_id", "--to", "customers.id", "--print-sql"});
    // The status is 0 although this pair has five orphan rows: the statement is printed and its
    // result plays no part in the exit status.
    EXPECT_EQ(sql.status, 0) << sql.err;
    EXPECT_EQ(sql.out,
              "select a.customer_id , b.id from orders a left join customers b on a.customer_id = b.id where "
              "b.id is "
              "null order by a.customer_id\n");
}

TEST_F(CheckCliTest, TheThreeFormats) {
    // notes.body never matches a customer's name: every note is an orphan row, and their texts hold commas,
    // quotes, a backslash and non-ASCII letters.
    const std::vector<std::string> check = {"--from",         "notes.body", "--to",
                                            "customers.name", "--columns",  "a.title"};
    const std::string welcome = "Keelwick's sample database: \"orphans\" included.";
    const std::string greetings = "Schöne Grüße aus Übersee, à bientôt, 日本語のメモ.";
    const std::string paths = "Windows keeps files under C:\\Users\\, not /home/.";

    // Copies the common arguments and adds a format, so that every run below asks for exactly the
    // same rows and differs only in how they are written.
    auto with = [&](const char* format) {
        std::vector<std::string> args = check;
        args.insert(args.end(), {"--format", format});
        return args;
    };
    const RunResult tsv = Check(with("tsv"));
    EXPECT_EQ(tsv.status, 1) << tsv.err;
    // TSV escapes the backslashes and writes the NULL of the missing parent as NULL; raw TSV only the latter.
    const std::string escapedPaths = "Windows keeps files under C:\\\\Users\\\\, not /home/.";
    // The headings are bare names here because title, body and name all differ. Where both tables
    // would give the same heading, as with id or product_code, the alias is put before it.
    EXPECT_EQ(tsv.out, "title\tbody\tname\nWelcome\t" + welcome + "\tNULL\nGrüße\t" + greetings +
                           "\tNULL\nPaths\t" + escapedPaths + "\tNULL\n");
    std::vector<std::string> rawArgs = with("tsv");
    rawArgs.push_back("--raw");
    const RunResult raw = Check(rawArgs);
    EXPECT_EQ(raw.status, 1) << raw.err;
    EXPECT_EQ(raw.out, "title\tbody\tname\nWelcome\t" + welcome + "\tNULL\nGrüße\t" + greetings +
                           "\tNULL\nPaths\t" + paths + "\tNULL\n");

    const RunResult csv = Check(with("csv"));
    EXPECT_EQ(csv.status, 1) << csv.err;
    // The body fields are quoted because they hold commas or quotes, and a quote inside is
    // doubled. The NULL of the missing parent becomes an empty field without quotes, which leaves
    // a comma at the end of each line. Every record ends in CR LF.
    EXPECT_EQ(csv.out,
              "title,body,name\r\n"
              "Welcome,\"Keelwick's sample database: \"\"orphans\"\" included.\",\r\n"
              "Grüße,\"" +
                  greetings +
                  "\",\r\n"
                  "Paths,\"" +
                  paths + "\",\r\n");

    const RunResult json = Check(with("json"));
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_EQ(json.out,
              "[\n"
              "{\"title\":\"Welcome\",\"body\":\"Keelwick's sample database: \\\"orphans\\\" included.\","
              "\"name\":null},\n"
              "{\"title\":\"Grüße\",\"body\":\"" +
                  greetings +
                  "\",\"name\":null},\n"
                  "{\"title\":\"Paths\",\"body\":\"Windows keeps files under C:\\\\Users\\\\, not /home/.\","
                  "\"name\":null}\n"
                  "]\n");
}

TEST_F(CheckCliTest, NamesNotInTheDatabaseAreErrors) {
    // Table names are compared with their case, so "Customers" is refused and only suggested as
    // "customers". The fourth row names a real table that is not one of the two being compared.
    // All of these must end before any row is written, which the empty standard output shows.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--from", "orders.custmer_id", "--to", "customers.id"},
         "No field \"custmer_id\" in table \"orders\"; did you mean \"customer_id\"?"},
        {{"--from", "orders.customer_id", "--to", "Customers.id"},
         "No table \"Customers\"; did you mean \"customers\"?"},
        {{"--from", "orders.customer_id", "--to", "customers.id", "--columns", "b.nope"},
         "No field \"nope\" in table \"customers\"."},
        {{"--from", "orders.customer_id", "--to", "customers.id", "--columns", "products.name"},
         "is of neither \"orders\" nor \"customers\""},
        {{"--scan", "--from", "orders"}, "\"orders\" is not TABLE.FIELD."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult r = Check(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(CheckCliTest, GatewayAndTransportFailuresInTheApplicationsWords) {
    const std::string unreachable = "127.0.0.1:" + std::to_string(ClosedPort());
    // The --host argument comes after the profile that Check adds and replaces its host, so only
    // the address is wrong in this run.
    const RunResult down = Check({"--host", unreachable, "--scan"});
    EXPECT_EQ(down.status, 2);
    EXPECT_NE(down.err.find(unreachable), std::string::npos)
        << "the transport's description names the host: " << down.err;
    EXPECT_EQ(down.out, "");

    // The gateway's own "Error:" reply: its description, nothing of the protocol around it.
    const RunResult noDatabase = Check({"--database", "no_such_db", "--scan"});
    EXPECT_EQ(noDatabase.status, 2);
    EXPECT_NE(noDatabase.err.find("no_such_db"), std::string::npos) << noDatabase.err;
    EXPECT_EQ(noDatabase.err.find("Error:"), std::string::npos) << noDatabase.err;
    EXPECT_EQ(noDatabase.out, "");

    // The wrong password stays in force because Check does not overwrite an entry that is already
    // present. Check itself searches only for the real password, so the wrong one is looked for
    // separately below.
    const RunResult wrongLogin =
        Check({"--scan"}, WithEnvironment({{"KEELWICK_PASSWORD", "not-the-password"}}));
    EXPECT_EQ(wrongLogin.status, 2);
    EXPECT_NE(wrongLogin.err, "");
    EXPECT_EQ(wrongLogin.err.find("not-the-password"), std::string::npos);
    EXPECT_EQ(wrongLogin.out, "");
}

// What the sample database's names imply, with its counts, highest matched share first; a table's name
// with no key suffix that too few rows bear out below them.
const std::string SCAN_HEADER =
    "from\tto\trule\tfrom_type\tto_type\ttypes\trows\tnulls\torphans\tmatched\tnone\trefuted\tunconfirmed";
// The matched share leaves out rows with a NULL key, although those count as orphans. For
// order_items.order_id, 17 rows less 1 null leave 16; of the 4 orphans 3 have a key, so 13 of 16
// match, which is 81.25 percent. The figure is cut, not rounded: 81.2 here, and 7 of 9 gives 77.7.
// The last line stands below lower shares because it is unconfirmed.
const std::vector<std::string> SAMPLE_SCAN = {
    "prices.product_code\tproducts.product_code\tkey name\tvarchar(20)\tvarchar(20)\t\t10\t0\t0\t100.0\t0\t\t",
    "order_items.order_id\torders.id\ttable name\tint(11)\tint(11)\t\t17\t1\t4\t81.2\t0\t\t",
    "products.category_id\tcategories.id\ttable name\tint(11)\tint(11)\t\t10\t1\t3\t77.7\t0\t\t",
    "orders.customer_id\tcustomers.id\ttable name\tint(11)\tint(11)\t\t15\t2\t5\t76.9\t0\t\t",
    "order_items.product_code\tproducts.product_code\tkey name\tvarchar(20)\tvarchar(20)\t\t17\t1\t5\t75.0\t0\t\t",
    "categories.parent_id\tcategories.id\tparent\tint(11)\tint(11)\t\t10\t3\t5\t71.4\t0\t\t",
    "prices.rate_value\trates.rate_value\tkey name\tdecimal(6,3)\tdecimal(6,3)\t\t10\t1\t4\t66.6\t0\t\t",
    "prices.discount\tdiscounts.factor\ttable name\tdouble\tdouble\t\t10\t1\t3\t77.7\t0\t\tunconfirmed",
};

TEST_F(CheckCliTest, ScanFindsTheSampleRelationshipsWithTheirCounts) {
    const std::set<std::string> sampleTables = {"customers", "orders",     "order_items",
                                                "products",  "categories", "rates",
                                                "discounts", "prices",     "notes"};
    const RunResult r = Check({"--scan"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], SCAN_HEADER);
    // Other tests may add scratch tables while this one runs; only pairs within the sample count here.
    std::vector<std::string> sample;
    // Starts at 1 to pass over the header. The order of the remaining lines is kept, so the
    // comparison below checks the ranking as well as the counts.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> parts = Split(lines[i]);
        ASSERT_EQ(parts.size(), 13u) << lines[i];
        // The table is what stands before the last dot of TABLE.FIELD. A pair is kept only when
        // both of its tables belong to the sample.
        const std::string fromTable = parts[0].substr(0, parts[0].rfind('.'));
        const std::string toTable = parts[1].substr(0, parts[1].rfind('.'));
        if (sampleTables.count(fromTable) && sampleTables.count(toTable)) {
            sample.push_back(lines[i]);
        }
    }
    EXPECT_EQ(sample, SAMPLE_SCAN);

    const RunResult one = Check({"--scan", "--from", "orders.customer_id"});
    EXPECT_EQ(one.status, 1) << one.err;
    // Refers to orders.customer_id by its position in SAMPLE_SCAN, so a line added or moved above
    // it there has to be followed here.
    EXPECT_EQ(one.out, SCAN_HEADER + "\n" + SAMPLE_SCAN[3] + "\n");

    const RunResult none = Check({"--scan", "--from", "prices.product_code"});
    // The pair is found and listed but has no orphans, so a scan that lists something can still
    // end with 0.
    EXPECT_EQ(none.status, 0) << none.err;
}

// Tables the sample database lacks, made with statements the program itself never sends, and dropped
// again when the test ends.
class ScratchTables {
  public:
    // The names in tables are separated by commas and go unchanged into one drop statement. Both
    // members have to be set up before the body runs, since Drop uses them. Dropping first clears
    // away what an interrupted earlier run may have left; otherwise the create statements would
    // fail on tables that already exist.
    ScratchTables(std::vector<std::string> statements, std::string tables)
        : m_tables(std::move(tables)),
          m_query(
              MakeCurlTransport(), [](const std::string&) {},
              [] {
                  ConnectionSettings s;
                  s.host = std::getenv("KEELWICK_SANDBOX_HOST");
                  s.user = std::getenv("KEELWICK_SANDBOX_USER");
                  s.password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
                  s.database = std::getenv("KEELWICK_SANDBOX_DATABASE");
                  return s;
              }) {
        Drop();
        for (const std::string& sql : statements) {
            m_query.Execute(sql);
            EXPECT_EQ(m_query.GetError(), "") << sql;
        }
    }
    ~ScratchTables() { Drop(); }

  private:
    // "if exists" lets the same statement serve before the first creation, when there is usually
    // nothing to drop, and again in the destructor.
    void Drop() { m_query.Execute("drop table if exists " + m_tables); }
    std::string m_tables;
    CDbQuery m_query;
};

// A pair of one type class whose type texts differ.
TEST_F(CheckCliTest, ScanMarksDifferentTypeTexts) {
    const ScratchTables tables(
        {"create table e2e_cli_boxes (id int unsigned not null primary key)",
         "create table e2e_cli_items (id int not null primary key, e2e_cli_box_id bigint)",
         "insert into e2e_cli_boxes values (1), (2)",
         "insert into e2e_cli_items values (1, 1), (2, 2), (3, 3), (4, null)"},
        "e2e_cli_items, e2e_cli_boxes");
    // The expected counts follow from the four items: box ids 1 and 2 have partners, 3 has none
    // and one is NULL. That makes 1 null and 2 orphans, and 2 matches among the 3 rows with a
    // value, written as 66.6.
    const RunResult r = Check({"--scan", "--from", "e2e_cli_items.e2e_cli_box_id", "--format", "csv"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(
        r.out,
        "from,to,rule,from_type,to_type,types,rows,nulls,orphans,matched,none,refuted,unconfirmed\r\n"
        "e2e_cli_items.e2e_cli_box_id,e2e_cli_boxes.id,table name,bigint(20),int(10) unsigned,Different "
        "Types.,4,1,2,66.6,0,,\r\n");
}

// A fixture schema of the scan in a database of its own, so that no other test's tables join in.
class ScanFixtureDatabase {
  public:
    // Every fixture is loaded under the one name NAME, so only one object of this class may live
    // at a time. LoadSandboxDatabase returns the text of an error, and empty text means that the
    // fixture is in place.
    explicit ScanFixtureDatabase(const std::string& fixture) {
        EXPECT_EQ(LoadSandboxDatabase(
                      NAME, std::string(KEELWICK_SOURCE_DIR) + "/tests/fixtures/scan/" + fixture + ".sql"),
                  "");
    }
    ~ScanFixtureDatabase() { DropSandboxDatabase(NAME); }
    static constexpr const char* NAME = "keelwick_scan_cli";
};

TEST_F(CheckCliTest, ScanRanksByMatchedShareInJsonAndHidesWeakCandidates) {
    const ScanFixtureDatabase fixture("prefixed");
    const RunResult json = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--format", "json"});
    EXPECT_EQ(json.status, 1) << json.err;
    const std::string u =
        "\"from_type\":\"bigint(20) unsigned\",\"to_type\":\"bigint(20) unsigned\",\"types\":\"\",";
    // The order is by matched share: the five lines with 100.0, then 95.0, then 90.0. For
    // kb_notes.member_id, 100 rows less 20 nulls leave 80; 28 orphans less the 20 nulls leave 8
    // without a partner, so 72 of 80 match. A line with orphans can still show 100.0 when all its
    // orphans are NULL keys, as with article_parent.
    EXPECT_EQ(
        json.out,
        "[\n"
        "{\"from\":\"kb_notes.note_article_ID\",\"to\":\"kb_articles.ID\",\"rule\":\"table name\"," +
            u +
            "\"rows\":100,\"nulls\":0,\"orphans\":0,\"matched\":100.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"kb_articles.article_parent\",\"to\":\"kb_articles.ID\",\"rule\":\"parent\"," +
            u +
            "\"rows\":60,\"nulls\":10,\"orphans\":10,\"matched\":100.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"kb_member_cache.member_id\",\"to\":\"kb_members.ID\",\"rule\":\"table name\"," +
            u +
            "\"rows\":30,\"nulls\":0,\"orphans\":0,\"matched\":100.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"kb_notes.note_parent\",\"to\":\"kb_notes.note_ID\",\"rule\":\"parent\"," +
            u +
            "\"rows\":100,\"nulls\":75,\"orphans\":75,\"matched\":100.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"sessions.member_id\",\"to\":\"kb_members.ID\",\"rule\":\"table name\"," +
            u +
            "\"rows\":20,\"nulls\":0,\"orphans\":0,\"matched\":100.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"kb_articlemeta.article_id\",\"to\":\"kb_articles.ID\",\"rule\":\"table name\"," +
            u +
            "\"rows\":80,\"nulls\":0,\"orphans\":4,\"matched\":95.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false},\n"
            "{\"from\":\"kb_notes.member_id\",\"to\":\"kb_members.ID\",\"rule\":\"table name\"," +
            u +
            "\"rows\":100,\"nulls\":20,\"orphans\":28,\"matched\":90.0,\"none\":0,\"refuted\":false,\"unconfirmed\":false}\n"
            "]\n");

    // 90.0 is below 95: hidden, and its orphan rows no longer decide the exit status.
    const RunResult strict = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--min-match", "95"});
    EXPECT_EQ(strict.status, 1) << strict.err;
    // One header and six candidates. The limit is inclusive, so the line with exactly 95.0 stays
    // and only the one with 90.0 goes. The status remains 1 because lines that are still listed
    // have orphans.
    EXPECT_EQ(Lines(strict.out).size(), 1u + 6u) << strict.out;
    EXPECT_EQ(strict.out.find("kb_notes.member_id"), std::string::npos);
    const RunResult one = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--from",
                                 "kb_notes.member_id", "--min-match", "90.1"});
    // With 90.1 the field's single candidate of 90.0 is hidden, which leaves the header alone and
    // status 0. The next run shows the other side of the boundary: a limit of 90 keeps the line,
    // and its orphans give status 1.
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, SCAN_HEADER + "\n");
    const RunResult kept = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--from",
                                  "kb_notes.member_id", "--min-match", "90"});
    EXPECT_EQ(kept.status, 1) << kept.err;
    EXPECT_EQ(Lines(kept.out).size(), 2u) << kept.out;
}

// The fixture's audit_log.subject holds machine ids, which no name says; its amount holds small numbers that
// many keys hold; below the values come the unconfirmed candidates, then the refuted ones.
TEST_F(CheckCliTest, ScanValuesPairsByValuesOnlyWhenAskedAndBelowTheNames) {
    const ScanFixtureDatabase fixture("conventions");
    const RunResult plain = Check({"--database", ScanFixtureDatabase::NAME, "--scan"});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_EQ(plain.out.find("\tvalues\t"), std::string::npos) << "the values pass is off by default";

    const RunResult r = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--scan-values"});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // The "first" positions start at the number of lines and the "last" ones at 0, which are the
    // values for a group that has no line. The loop then narrows each of them to the edge of its
    // group.
    std::size_t firstValues = lines.size(), lastValues = 0, lastNamed = 0, firstUnconfirmed = lines.size(),
                lastUnconfirmed = 0, firstRefuted = lines.size();
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> parts = Split(lines[i]);
        ASSERT_EQ(parts.size(), 13u) << lines[i];
        // The verdict is tested before the rule, so an unconfirmed line counts as unconfirmed
        // whatever rule produced it. What reaches the last branch is neither unconfirmed, nor
        // found by values, nor refuted.
        if (parts[12] == "unconfirmed") {
            firstUnconfirmed = std::min(firstUnconfirmed, i);
            lastUnconfirmed = i;
        } else if (parts[2] == "values") {
            values.push_back(lines[i]);
            firstValues = std::min(firstValues, i);
            lastValues = i;
        } else if (parts[11] == "refuted") {
            firstRefuted = std::min(firstRefuted, i);
        } else {
            lastNamed = i;
        }
    }
    // Integers by their ranges and a sample, a short text by a sample of its codes.
    EXPECT_EQ(values,
              (std::vector<std::string>{
                  "audit_log.subject\tmachines.nodeid\tvalues\tint(11)\tint(11)\t\t60\t0\t0\t100.0\t0\t\t",
                  "edges.source_node\tvertex.node_key\tvalues\tint(11)\tint(11)\t\t50\t0\t0\t100.0\t0\t\t",
                  "edges.target_node\tvertex.node_key\tvalues\tint(11)\tint(11)\t\t50\t0\t0\t100.0\t0\t\t",
                  "tickets.close_reason_ref\tnotes.note_id\tvalues\tvarchar(10)\tchar(6)\tDifferent "
                  "Types.\t36\t6\t6\t100.0\t0\t\t"}));
    // Together these comparisons fix the order of the four groups: lines found by name, lines
    // found by values, unconfirmed ones, refuted ones. The refuted group comes last, so the number
    // of lines from its first position to the end is its size, which is 3.
    EXPECT_GT(firstValues, lastNamed);
    EXPECT_LT(lastValues, firstUnconfirmed);
    EXPECT_LT(lastUnconfirmed, firstRefuted);
    EXPECT_EQ(lines.size() - firstRefuted, 3u) << r.out;

    const RunResult one = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--scan-values", "--from",
                                 "audit_log.amount"});
    // Finding no pair for the amounts is an ordinary result, so the run ends with 0 and prints the
    // header. Asking for --scan-values without --scan is a mistake in the command line and ends
    // with 2.
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, SCAN_HEADER + "\n");
    const RunResult alone = Check({"--database", ScanFixtureDatabase::NAME, "--scan-values"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--scan-values goes with --scan."), std::string::npos) << alone.err;
}

// audit.homepage_id holds 1 to 100, all of them ids of pages and of audit itself: the values cannot tell
// which it means, and no name says, so it is listed with neither.
TEST_F(CheckCliTest, ScanValuesListNoneOfKeysItCannotTellApart) {
    const ScanFixtureDatabase fixture("plain");
    const RunResult r = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--scan-values", "--from",
                               "audit.homepage_id"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, SCAN_HEADER + "\n");
}

// An unconfirmed line is listed, but --all does not count its orphans and JUnit skips it, as it does a
// refuted one; a relationship the data bears out still fails.
TEST_F(CheckCliTest, AllCountsNoOrphansOfUnconfirmedOrRefutedLines) {
    const ScanFixtureDatabase fixture("conventions");
    const struct {
        const char* from;
        int status;
        const char* junit;
    } cases[] = {
        {"prefs.show_invoices", 0, "<skipped message=\"unconfirmed: too few rows with a value bear it out\"/>"},
        {"members.verify_user", 0, "<skipped message=\"refuted: most rows with a value find no partner\"/>"},
        {"links.nodeid_down", 1, "<failure message=\"5 orphan rows, more than 0 allowed\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const std::vector<std::string> args = {"--database", ScanFixtureDatabase::NAME, "--all", "--scan", "--from",
                                               c.from};
        // Each case runs twice, once in the default format and once as JUnit, because the exit
        // status must not depend on the format. A skipped case in the report goes together with
        // status 0, a failure with status 1.
        EXPECT_EQ(Check(args).status, c.status);
        std::vector<std::string> junit = args;
        junit.insert(junit.end(), {"--format", "junit"});
        const RunResult r = Check(junit);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.junit), std::string::npos) << r.out;
    }
}

TEST_F(CheckCliTest, ARefutedLineIsListedAndItsOrphansDoNotSetTheExitStatus) {
    const ScanFixtureDatabase fixture("conventions");
    // In the last case two candidates are listed for one field. The 3 orphans of the first line
    // are all NULL keys, yet they are enough for status 1; the 30 orphans of the refuted line
    // beside it would not be. The case of members.verify_user shows this alone: 40 orphans,
    // refuted, status 0.
    const struct {
        const char* from;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        // The table's name is read first and holds: the own table's key is not asked.
        {"pupils.parent_id", 0,
         {"pupils.parent_id\tparent.id\ttable name\tint(11)\tint(11)\t\t40\t0\t0\t100.0\t0\t\t"}},
        {"members.verify_user", 0,
         {"members.verify_user\tusers.id\ttable name\ttinyint(4)\tint(11)\tDifferent Types.\t40\t0\t40\t0.0\t10\t"
          "refuted\t"}},
        {"machines.nodeid_parent", 1,
         {"machines.nodeid_parent\tmachines.nodeid\tkey name + role\tint(11)\tint(11)\t\t30\t3\t3\t100.0\t0\t\t",
          "machines.nodeid_parent\tparent.id\ttable name\tint(11)\tint(11)\t\t30\t3\t30\t0.0\t0\trefuted\t"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const RunResult r = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--from", c.from});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The header is added and the complete list compared, so an extra candidate for the field
        // fails the test just as a lost one does.
        std::vector<std::string> expected = {SCAN_HEADER};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(Lines(r.out), expected);
    }
}

TEST_F(CheckCliTest, AScanCountTheServerRefusesIsListedWithItsErrorAndExitsTwo) {
    const ScanFixtureDatabase fixture("plain");
    const RunResult r = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--from",
                               "order_coupons.coupon", "--format", "json"});
    EXPECT_EQ(r.status, 2);
    const std::string error =
        "Illegal mix of collations (utf8mb4_unicode_ci,IMPLICIT) and (utf8mb4_general_ci,IMPLICIT) for "
        "operation "
        "'='";
    // When the count fails, the numbers are written as null and not as 0, so a reader cannot take
    // the line for a pair without orphans. The line itself stays in the output and carries the
    // error, and standard error repeats it with the pair's names.
    EXPECT_EQ(r.out,
              "[\n{\"from\":\"order_coupons.coupon\",\"to\":\"coupons.code\",\"rule\":\"table name\","
              "\"from_type\":\"varchar(20)\",\"to_type\":\"varchar(20)\",\"types\":\"\",\"rows\":null,"
              "\"nulls\":null,"
              "\"orphans\":null,\"matched\":null,\"none\":null,\"refuted\":false,\"unconfirmed\":false,\"error\":\"" +
                  error + "\"}\n]\n");
    EXPECT_EQ(r.err, "keelwick-check: order_coupons.coupon -> coupons.code: " + error + "\n");
    // A failure is never hidden by --min-match.
    const RunResult strict = Check({"--database", ScanFixtureDatabase::NAME, "--scan", "--min-match", "99"});
    // The status is 2 although other candidates were counted and listed: one failed count decides
    // the exit status of the whole scan.
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(
        strict.out.find(
            "order_coupons.coupon\tcoupons.code\ttable name\tvarchar(20)\tvarchar(20)\t\t\t\terror\t\t\t\t\n"),
        std::string::npos)
        << strict.out;
    EXPECT_EQ(strict.out.find("audit.team"), std::string::npos) << "84.0 is below 99";
    EXPECT_NE(strict.out.find("tokens.user_id"), std::string::npos) << "100.0 is not";
}

// Values that the plain reply cannot carry (a vCard's CR LF, TAB, NUL) or cannot tell apart (NULL and
// empty text), written by every format as its README section says.
TEST_F(CheckCliTest, EveryFormatWritesEveryValueExactly) {
    // e2e_cli_owners stays empty, so all seven cards are orphans and appear in the output. The
    // special bytes are made with char() in SQL, where 13 is CR, 10 is LF, 9 is TAB, 92 is the
    // backslash and 0 is NUL, which avoids escaping them once for C++ and again for SQL.
    const ScratchTables tables(
        {"create table e2e_cli_owners (id int not null primary key)",
         "create table e2e_cli_cards (id int not null primary key, owner_id int, card text)",
         "insert into e2e_cli_cards values "
         "(1, 101, concat('BEGIN:VCARD', char(13), char(10), 'FN:Ann', char(13), char(10), 'END:VCARD')), "
         "(2, 102, concat('tab', char(9), 'here', char(92), 'back')), (3, 103, concat('nul', char(0), "
         "'byte')), "
         "(4, 104, concat('日本', char(10), 'özel')), (5, 105, NULL), (6, 106, ''), (7, 107, 'NULL')"},
        "e2e_cli_cards, e2e_cli_owners");
    // A NUL inside a plain literal would end the text when it is turned into a std::string, so the
    // byte is kept in a string of length one and joined in.
    const std::string nul(1, '\0');
    // Cards 5, 6 and 7 hold NULL, empty text and the word NULL. TSV writes the first and the last
    // alike, CSV the first two, and JSON keeps all three apart. Plain TSV escapes line feed, TAB,
    // backslash and NUL but leaves CR as it is, while --raw writes every byte unchanged. CSV
    // quotes a field with a line break, but not one with a TAB.
    const struct {
        std::vector<std::string> format;
        std::string out;
    } cases[] = {
        {{"--format", "tsv"},
         "a.id\towner_id\tcard\tb.id\n"
         "1\t101\tBEGIN:VCARD\r\\nFN:Ann\r\\nEND:VCARD\tNULL\n"
         "2\t102\ttab\\there\\\\back\tNULL\n"
         "3\t103\tnul\\0byte\tNULL\n"
         "4\t104\t日本\\nözel\tNULL\n"
         "5\t105\tNULL\tNULL\n"
         "6\t106\t\tNULL\n"
         "7\t107\tNULL\tNULL\n"},
        {{"--raw"},
         "a.id\towner_id\tcard\tb.id\n"
         "1\t101\tBEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\tNULL\n"
         "2\t102\ttab\there\\back\tNULL\n"
         "3\t103\tnul" +
             nul +
             "byte\tNULL\n"
             "4\t104\t日本\nözel\tNULL\n"
             "5\t105\tNULL\tNULL\n"
             "6\t106\t\tNULL\n"
             "7\t107\tNULL\tNULL\n"},
        {{"--format", "csv"},
         "a.id,owner_id,card,b.id\r\n"
         "1,101,\"BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\",\r\n"
         "2,102,tab\there\\back,\r\n"
         "3,103,nul" +
             nul +
             "byte,\r\n"
             "4,104,\"日本\nözel\",\r\n"
             "5,105,,\r\n"
             "6,106,,\r\n"
             "7,107,NULL,\r\n"},
        {{"--format", "json"},
         "[\n"
         "{\"a.id\":\"1\",\"owner_id\":\"101\",\"card\":\"BEGIN:VCARD\\r\\nFN:Ann\\r\\nEND:VCARD\",\"b.id\":"
         "null},\n"
         "{\"a.id\":\"2\",\"owner_id\":\"102\",\"card\":\"tab\\there\\\\back\",\"b.id\":null},\n"
         "{\"a.id\":\"3\",\"owner_id\":\"103\",\"card\":\"nul\\u0000byte\",\"b.id\":null},\n"
         "{\"a.id\":\"4\",\"owner_id\":\"104\",\"card\":\"日本\\nözel\",\"b.id\":null},\n"
         "{\"a.id\":\"5\",\"owner_id\":\"105\",\"card\":null,\"b.id\":null},\n"
         "{\"a.id\":\"6\",\"owner_id\":\"106\",\"card\":\"\",\"b.id\":null},\n"
         "{\"a.id\":\"7\",\"owner_id\":\"107\",\"card\":\"NULL\",\"b.id\":null}\n"
         "]\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {
            "--from", "e2e_cli_cards.owner_id", "--to", "e2e_cli_owners.id", "--columns", "a.id,a.card"};
        args.insert(args.end(), c.format.begin(), c.format.end());
        SCOPED_TRACE(c.format.back());
        const RunResult r = Check(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    const RunResult count =
        Check({"--from", "e2e_cli_cards.owner_id", "--to", "e2e_cli_owners.id", "--count"});
    EXPECT_EQ(count.status, 1) << count.err;
    EXPECT_EQ(count.out, "7\n");
    const RunResult rawCsv =
        Check({"--from", "e2e_cli_cards.owner_id", "--to", "e2e_cli_owners.id", "--format", "csv", "--raw"});
    // --raw concerns the escapes of TSV, so together with CSV it is refused instead of being
    // ignored without a word.
    EXPECT_EQ(rawCsv.status, 2);
    EXPECT_NE(rawCsv.err.find("--raw"), std::string::npos) << rawCsv.err;
}

TEST_F(CheckCliTest, PasswordFromTheProfileOrAPromptNeverFromTheCommandLine) {
    // The argument lists of these runs hold no password: the program needs none there.
    const std::vector<std::string> check = {"--from", "order_items.order_id", "--to", "orders.id", "--count"};

    std::vector<std::string> saved = {"--profile", m_profileWithPassword};
    saved.insert(saved.end(), check.begin(), check.end());
    // With the variable removed and no terminal to ask on, the saved profile is the one place this
    // run can get the password from. The right count therefore proves that the stored password was
    // opened and used.
    const RunResult fromProfile = RunProgram(saved, WithEnvironment({{"KEELWICK_PASSWORD", std::nullopt}}));
    ExpectNoPassword(fromProfile);
    EXPECT_EQ(fromProfile.status, 1) << fromProfile.err;
    EXPECT_EQ(fromProfile.out, "4\n");

    // No password anywhere: asked on the terminal, and what is typed is not echoed.
    RunOptions prompt;
    // The variable is removed and the plain profile holds no password, so the program has to ask.
    // The configuration folder points into the test's own folder, which keeps the profile of the
    // person running the tests out of it.
    prompt.environment = {{"KEELWICK_PASSWORD", std::nullopt}, {"XDG_CONFIG_HOME", m_folder + "/config"}};
    prompt.withTerminal = true;
    // The newline stands for the Enter key; without it the terminal would not pass the line on to
    // the program.
    prompt.typed = m_password + "\n";
    std::vector<std::string> plain = {"--profile", m_profile};
    plain.insert(plain.end(), check.begin(), check.end());
    const RunResult typed = RunProgram(plain, prompt);
    ExpectNoPassword(typed);
    EXPECT_NE(typed.terminal.find("Password for "), std::string::npos) << typed.terminal;
    EXPECT_EQ(typed.status, 1) << typed.err;
    EXPECT_EQ(typed.out, "4\n");

    // Ctrl-C at the prompt ends the program as Ctrl-C does, and leaves the terminal echoing.
    RunOptions interrupted = prompt;
    interrupted.typed.clear();
    interrupted.interruptAtPrompt = true;
    const RunResult stopped = RunProgram(plain, interrupted);
    // The program has to die of the signal itself, not exit with a status of its own, so that a
    // calling shell can tell that it was interrupted.
    EXPECT_EQ(stopped.signal, SIGINT);
    // A program that is killed while echo is off would leave the user's shell without visible
    // typing, so it has to restore the setting before it ends. The run with a typed password is
    // held to the same rule.
    EXPECT_TRUE(stopped.echoAfter);
    EXPECT_TRUE(typed.echoAfter);

    // The process's argument list as the system shows it to every user.
    std::vector<std::string> everyArgument = saved;
    everyArgument.insert(everyArgument.end(), plain.begin(), plain.end());
    for (const std::string& a : everyArgument) {
        EXPECT_EQ(a.find(m_password), std::string::npos);
    }
}

// Rows are written as the reply is read; a reply that breaks off after rows went out still ends with
// exit status 2 and a message, never with the rows passed off as the whole result.
TEST_F(CheckCliTest, AFailureAfterRowsWereWrittenStillFails) {
    // This one reply describes the whole structure: the row starting with 0 gives the server's
    // version and the database, rows with 1 name a table, and rows with 2 a field of it. The
    // result is t1 with the field k, and t2 with its primary key id.
    const std::string structure =
        OkReply({"0", "version()", "database()", "", "", "", "0"},
                {{"0", "10.11.6-MariaDB", "shop", "", "", "", "0"},
                 {"1", "t1", "", "", "", "", "0"},
                 {"2", "t1", "k", "int(11)", "NULL", "", "1"},
                 {"1", "t2", "", "", "", "", "0"},
                 {"2", "t2", "id", "int(11)", "NULL", "PRI", "1"}});
    // So many rows make the reply large enough that even half of it holds far more than the 1000
    // lines expected below. "\\N" is the reply's mark for NULL, here the id of the missing parent.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 50000; ++i) {
        rows.push_back({std::to_string(i), "\\N"});
    }
    const std::string body = OkReply({"k", "id"}, rows);
    ScriptedResponse cut = ScriptedResponse::Http(body);
    // The cut is counted from the start of the response, headers included: the position of the
    // blank line, 4 for its CR LF CR LF, and then half of the body. The program therefore receives
    // complete headers and many good rows before the connection breaks.
    cut.cutAfter = cut.pieces.at(0).find("\r\n\r\n") + 4 + body.size() / 2;
    const struct {
        const char* what;
        ScriptedResponse reply;
        const char* said;  // what the message must hold
    } cases[] = {
        {"the connection breaks", cut, "incomplete"},
        {"the gateway tells a failure in the reply",
         ScriptedResponse::Http(body + "Error: Lost connection to server during query\n", "200 OK",
                                {"X-Keelwick-Reply: 2"}),
         "Lost connection to server during query"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The server gives its replies in this order, first the structure and then the rows. Each
        // case needs a server of its own, because a script is used up by one run.
        ScriptedHttpServer server({ScriptedResponse::Http(structure), c.reply});
        const RunResult r = Check({"--host", server.HostSetting(), "--from", "t1.k", "--to", "t2.id"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.starts_with("k\tid\n0\t")) << r.out.substr(0, 100);
        const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
        // Having many rows on standard output shows that they were written while the reply was
        // still being read. A program that first collected the whole reply would have noticed the
        // failure and written none.
        EXPECT_GT(lines, 1000) << "rows before the failure were not written as they came";
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("incomplete"), std::string::npos) << r.err;
    }
}

}  // namespace

// keelwick-check against servers that misbehave, scripted on a real socket: no sandbox needed.
namespace {

// The structure of customers (id) and orders (id, customer_id), which the scan pairs, and one count.
std::vector<ScriptedResponse> TwoTables() {
    // The replies are used in the order of the program's requests: the refused information schema,
    // the table list, the description of customers, that of orders, and a count of 3. The
    // descriptions must follow the order of the table list, or the fields would be given to the
    // wrong tables.
    const std::vector<std::string> desc = {"Field", "Type", "Null", "Key", "Default", "Extra"};
    return {ScriptedResponse::NoInformationSchema(),
            ScriptedResponse::Http(OkReply({"Tables_in_shop"}, {{"customers"}, {"orders"}})),
            ScriptedResponse::Http(OkReply(desc, {{"id", "int(11)", "NO", "PRI", "", ""}})),
            ScriptedResponse::Http(OkReply(desc, {{"id", "int(11)", "NO", "PRI", "", ""},
                                                  {"customer_id", "int(11)", "YES", "", "", ""}})),
            // The declared keys go beside the structure, refused by the server's routes: none.
            ScriptedResponse::Http(OkReply({"count(*)"}, {{"3"}}))};
}

RunResult CheckAgainst(const std::string& host, std::vector<std::string> args, RunOptions options = {}) {
    // The connection goes in front of the test's own arguments. As in Check, emplace leaves a
    // value alone that the test has set, and the folder that does not exist keeps a real profile
    // from joining in.
    args.insert(args.begin(), {"--host", host, "--user", "u", "--database", "shop"});
    options.environment.emplace("KEELWICK_PASSWORD", "pw-test");
    options.environment.emplace("XDG_CONFIG_HOME", "/nonexistent");
    return RunProgram(args, options);
}

// A listening socket that never accepts: the kernel completes the connection and takes the request, and
// no answer ever comes.
class SilentListener {
  public:
    SilentListener() {
        // SOCK_CLOEXEC keeps the socket out of the program that RunProgram starts; the listening
        // side belongs to the test process alone. The port is again chosen by the kernel and read
        // back with getsockname.
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The kernel completes up to a few connections by itself and keeps them in this queue,
        // although accept is never called. The program therefore gets past connecting and waits
        // for an answer.
        EXPECT_EQ(listen(m_fd, 4), 0);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { close(m_fd); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// The usual mistakes of a first deployment, against real nginx and PHP-FPM deployed that way: each message
// names the fix first and keeps the raw words of the web server, curl or MySQL after it.
TEST(CheckCliWebHostTest, DeploymentMistakesAreToldWithTheirFix) {
    const std::optional<WebSandbox> web = FindWebSandbox();
    if (!web || web->noPhp3Host.empty() || web->httpsHost.empty()) {
        GTEST_SKIP() << "KEELWICK_WEB_SANDBOX_ENV names no sandbox started with --web nginx --tls --faults";
    }
    for (const DeploymentFault& fault : DeploymentFaults(*web)) {
        SCOPED_TRACE(fault.name);
        // No terminal (RunProgram starts a session of its own), so no prompt: an empty password is sent.
        RunOptions options = WithEnvironment(
            {{"XDG_CONFIG_HOME", "/nonexistent"},
             {"KEELWICK_PASSWORD",
              fault.settings.password.empty() ? std::nullopt : std::optional<std::string>(fault.settings.password)}});
        const RunResult r = RunProgram({"--host", fault.settings.host, "--user", fault.settings.user, "--database",
                                        fault.settings.database, "--scan"},
                                       options);
        EXPECT_EQ(r.status, 2) << r.err;
        // The positions of both texts are compared, not just their presence: the advice has to
        // stand before the raw words of the server, curl or MySQL.
        const std::size_t advice = r.err.find(fault.advice);
        const std::size_t raw = r.err.find(fault.raw);
        EXPECT_NE(advice, std::string::npos) << r.err;
        EXPECT_NE(raw, std::string::npos) << r.err;
        EXPECT_LT(advice, raw) << "the advice comes first:\n" << r.err;
        EXPECT_EQ(r.out, "");
        // Searching for empty text succeeds at position 0, so without this condition the check
        // would fail for an account that has no password.
        if (!web->http.password.empty()) {
            EXPECT_EQ(r.err.find(web->http.password), std::string::npos) << "the password on stderr";
        }
    }
}

TEST(CheckCliMisbehavingServerTest, ASilentOrStoppedServerEndsInTheTimeout) {
    SilentListener silent;
    // Headers and a few bytes 700 ms apart, then silence with the connection open: the time-out counts
    // from the last byte.
    ScriptedResponse dribble = ScriptedResponse::Raw({"HTTP/1.0 200 OK\r\n\r\n", "o", "k", "!"}, ConnectionEnd::Hold);
    // Each gap of 700 ms is shorter than the time-out of 2 seconds, so the bytes that do arrive
    // keep the connection alive, and only the silence after the last one may end the run.
    dribble.pause = std::chrono::milliseconds(700);
    ScriptedHttpServer dribbling({dribble});

    for (const std::string& host : {silent.Host(), dribbling.HostSetting()}) {
        SCOPED_TRACE(host);
        const auto started = std::chrono::steady_clock::now();
        const RunResult r = CheckAgainst(host, {"--scan", "--timeout", "2"});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("timed out: the gateway sent nothing for 2 seconds"),
                  std::string::npos)
            << r.err;
        // Leaves generous room above the 2 seconds for a slow machine and still lies well below
        // the 60 seconds after which RunProgram would kill the program. Passing it means that the
        // program ended by its own time-out.
        EXPECT_LT(took, std::chrono::seconds(20));
    }

    // Keep-alive lines are bytes, so the time-out does not end them; --max-wait does.
    std::vector<std::string> waiting = {"HTTP/1.0 200 OK\r\nX-Keelwick-Reply: 3\r\n\r\n"};
    waiting.insert(waiting.end(), 20, "wait!\n");
    ScriptedResponse onlyWaits = ScriptedResponse::Raw(waiting, ConnectionEnd::Hold);
    onlyWaits.pause = std::chrono::milliseconds(150);
    // The structure load tries its second way after a failure of the first.
    ScriptedHttpServer keptAlive({onlyWaits, onlyWaits});
    const RunResult waited = CheckAgainst(keptAlive.HostSetting(), {"--scan", "--timeout", "2", "--max-wait", "1"});
    EXPECT_EQ(waited.status, 2);
    EXPECT_NE(waited.err.find("The gateway has sent only keep-alive lines for 1 second, and no answer yet"),
              std::string::npos)
        << waited.err;

    // The address is that of the silent server. If the bad value were accepted, the run would hang
    // there and not report the option.
    const RunResult bad = CheckAgainst(silent.Host(), {"--scan", "--timeout", "soon"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--timeout takes a whole number of seconds"), std::string::npos) << bad.err;
    EXPECT_NE(RunProgram({"--help"}).out.find("--timeout SECONDS"), std::string::npos);
    const RunResult badWait = CheckAgainst(silent.Host(), {"--scan", "--max-wait", "-1"});
    EXPECT_EQ(badWait.status, 2);
    EXPECT_NE(badWait.err.find("--max-wait takes a whole number of seconds"), std::string::npos) << badWait.err;
}

// A server whose replies are no structure ends the scan with an error. Before, a wide reply of empty
// rows to every request made nameless tables of nameless fields and a scan that exited 0, and tables
// named alike (MySQL on Linux keeps "Item" and "item" apart) made every field pair with every table.
TEST(CheckCliMisbehavingServerTest, AHostileStructureEndsInAnErrorNotInAScan) {
    // Builds a reply that has the form of a table with a heading line and 50 rows, but whose rows
    // hold nothing except separators. The program has to stop at the first empty name, which it
    // reports as row 1, and not go on with nameless tables.
    std::string wide = "ok!\n";
    for (int i = 0; i < 1000; ++i) {
        wide += "c\t";
    }
    wide += "\n";
    for (int row = 0; row < 50; ++row) {
        wide += std::string(1000, '\t') + "\n";
    }
    ScriptedHttpServer wideServer(std::vector<ScriptedResponse>(51, ScriptedResponse::Http(wide)));
    const RunResult w = CheckAgainst(wideServer.HostSetting(), {"--scan"});
    EXPECT_EQ(w.status, 2);
    EXPECT_EQ(w.err,
              "keelwick-check: The reply to \"show tables\" is not a table list: row 1 has an empty "
              "name.\n");

    // 1,001 tables named alike, each with a key and a field named after them: 1,001,000 candidates.
    const std::string base = "widgetitem";
    std::vector<std::vector<std::string>> names;
    // Each bit of i decides the case of one letter. For i = 5 bits 0 and 2 are set, which gives
    // "WiDgetitem". The ten letters allow 1024 spellings, so all 1001 names differ from one
    // another by case alone.
    for (int i = 0; i < 1001; ++i) {
        std::string name = base;
        for (std::size_t b = 0; b < name.size(); ++b) {
            if ((i >> b) & 1) {
                name[b] = static_cast<char>(name[b] - 'a' + 'A');
            }
        }
        names.push_back({name});
    }
    std::vector<ScriptedResponse> script{ScriptedResponse::NoInformationSchema(),
                                         ScriptedResponse::Http(OkReply({"Tables_in_shop"}, names))};
    // Every table gets the same description, with a field widgetitem_id that fits all the
    // spellings. Each of the 1001 fields can mean any of the 1000 other tables, which makes 1001 *
    // 1000 = 1,001,000 candidates, just above the limit of 1,000,000.
    script.insert(script.end(), names.size(),
                  ScriptedResponse::Http(OkReply({"Field", "Type", "Key"},
                                                 {{"id", "int(11)", "PRI"}, {base + "_id", "int(11)", ""}})));
    ScriptedHttpServer alike(script);
    const RunResult a = CheckAgainst(alike.HostSetting(), {"--scan"});
    EXPECT_EQ(a.status, 2);
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err,
              "keelwick-check: The names of the structure imply more than 1000000 candidates, more "
              "than a scan lists. Scan one field's candidates with --from TABLE.FIELD.\n");
    // The 1003 requests are one for the information schema, one for the table list and 1001 for
    // the descriptions. A single count would raise the number, so this proves that the scan
    // stopped before it asked for any.
    EXPECT_EQ(alike.Requests().size(), 1003u) << "the structure, but no count";
    EXPECT_EQ(alike.RoutedRequests().size(), 2u) << "beside it the declared keys";
}

TEST(CheckCliMisbehavingServerTest, ControlBytesOfTheServerAreShownEscaped) {
    ScriptedHttpServer server(
        {ScriptedResponse::NoInformationSchema(),
         ScriptedResponse::Http("Error: \x1b]0;owned\x07\x1b[2J\x1b[31mno such table\x1b[0m\r\n")});
    const RunResult r = CheckAgainst(server.HostSetting(), {"--scan"});
    EXPECT_EQ(r.status, 2);
    // An escape byte sent to a terminal can change its title, clear it or recolour it. The bytes
    // must not appear as they are, but the text must not be lost either: the byte 0x1b is expected
    // as the four visible characters \x1b.
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a raw escape byte reached the terminal";
    EXPECT_EQ(r.err.find('\x07'), std::string::npos);
    EXPECT_NE(r.err.find("\\x1b]0;owned\\x07\\x1b[2J\\x1b[31mno such table\\x1b[0m"), std::string::npos)
        << r.err;
}

TEST(CheckCliMisbehavingServerTest, AWriteErrorNamesItsRealCause) {
    // Two of the cases print rows and two print only statements. Every way of producing output has
    // to notice a failed write, even when the output is short enough to sit in a buffer until the
    // end.
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"scan", {"--scan"}},
        {"check", {"--from", "orders.customer_id", "--to", "customers.id"}},
        {"print-sql", {"--from", "orders.customer_id", "--to", "customers.id", "--print-sql"}},
        {"scan print-sql", {"--scan", "--print-sql"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server(TwoTables());
        RunOptions toFull;
        // On Linux every write to /dev/full fails with "No space left on device", which gives a
        // repeatable write error without filling a disk.
        toFull.stdoutPath = "/dev/full";
        const RunResult r = CheckAgainst(server.HostSetting(), c.args, toFull);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Cannot write the output: No space left on device."), std::string::npos)
            << r.err;
    }
}

TEST(CheckCliMisbehavingServerTest, PlainHttpToAnotherMachineIsWarnedAboutOnce) {
    // 192.0.2.1 is reserved for documentation: nothing answers, and the run ends in its time limit.
    const RunResult away = CheckAgainst("192.0.2.1", {"--scan", "--timeout", "1"});
    EXPECT_EQ(away.status, 2);
    const std::string warning = "warning: The password goes to 192.0.2.1 unencrypted, over plain http://";
    const std::size_t first = away.err.find(warning);
    EXPECT_NE(first, std::string::npos) << away.err;
    // Searches again from just behind the first hit. The scan tries to send more than one request,
    // and the warning must not be repeated for each of them.
    EXPECT_EQ(away.err.find(warning, first + 1), std::string::npos) << "warned more than once: " << away.err;

    ScriptedHttpServer local(TwoTables());
    const RunResult here = CheckAgainst(local.HostSetting(), {"--scan"});
    // The server is on the loopback address, so the password does not leave the machine and plain
    // http draws no warning. The https run after it shows that encryption also removes the warning
    // for the distant address.
    EXPECT_EQ(here.err.find("warning"), std::string::npos) << here.err;
    const RunResult tls = CheckAgainst("https://192.0.2.1", {"--scan", "--timeout", "1"});
    EXPECT_EQ(tls.err.find("warning"), std::string::npos) << tls.err;
}

// Another user who can write the profile could point its Host at a server of their own and receive the
// password, wherever it comes from.
TEST(CheckCliMisbehavingServerTest, AProfileOthersCanWriteIsRefusedBeforeAnythingIsSent) {
    std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    const std::string profile = folder + "/Keelwick.INI";
    ScriptedHttpServer server(TwoTables());
    // The profile is written with an empty password; the one in use comes from the environment.
    // The refusal must not depend on where the password is stored, since it would go to the
    // profile's host either way.
    ASSERT_TRUE(WriteConnectionSettings({server.HostSetting(), "vict", "", "shop"}, profile));
    // The folder is closed to writing by others, so the only thing left to object to is the mode
    // of the file itself. Both modes are set after the profile has been written, because writing
    // it may set modes of its own.
    chmod(folder.c_str(), 0711);
    chmod(profile.c_str(), 0666);

    const RunResult r = RunProgram({"--profile", profile, "--scan"},
                                   WithEnvironment({{"KEELWICK_PASSWORD", "pw-test"}}));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "keelwick-check: The profile " + profile +
                         " can be written by others (mode 0666); it is not used, since whoever changes its "
                         "Host receives the password. Make it private with: chmod 600 " +
                         profile + "\n");
    // The server records what it receives, so an empty list shows that the refusal came before the
    // first request and not merely before the password.
    EXPECT_TRUE(server.Requests().empty()) << "a request went out on an untrusted profile";

    chmod(profile.c_str(), 0600);
    const RunResult fixed = RunProgram({"--profile", profile, "--scan"},
                                       WithEnvironment({{"KEELWICK_PASSWORD", "pw-test"}}));
    // Only the mode of the file has changed since the refused run. That requests arrive now proves
    // that the mode alone was the reason, and that the first run was not empty-handed for some
    // other cause.
    EXPECT_FALSE(server.Requests().empty()) << fixed.err;
    std::filesystem::remove_all(folder);
}

TEST(CheckCliMisbehavingServerTest, AStoredPasswordThatCannotBeOpenedIsToldNotSentEmpty) {
    std::string pattern = (std::filesystem::temp_directory_path() / "keelwick-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    const std::string profile = folder + "/Keelwick.INI";
    ScriptedHttpServer server(TwoTables());
    ConnectionSettings settings;
    settings.host = server.HostSetting();
    settings.user = "u";
    settings.password = "pw-test";
    ASSERT_TRUE(WriteConnectionSettings(settings, profile));
    // The profile holds the password in protected form, and the key to it is a separate file in
    // the same folder. With that file removed, the profile can still be read but its password
    // cannot be recovered.
    std::filesystem::remove(folder + "/" + SECRET_KEY_FILE_NAME);

    // With the variable removed, no other source can stand in for the stored password. The program
    // must report the problem instead of sending a request with an empty one, which the server
    // would see.
    const RunResult r = RunProgram({"--profile", profile, "--scan"},
                                   WithEnvironment({{"KEELWICK_PASSWORD", std::nullopt}}));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("The stored password of " + profile + " cannot be opened."), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("secret.key that it was saved with is missing"), std::string::npos) << r.err;
    EXPECT_TRUE(server.Requests().empty()) << "a request went out without its password";
    std::filesystem::remove_all(folder);
}

}  // namespace
