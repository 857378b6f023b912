/*
 * Makes, fills and drops test databases on the sandbox server. The connection settings come from
 * environment variables, and a database is created or dropped over the sample connection, because
 * a database that does not exist yet cannot be selected. Loading splits the SQL file into
 * statements, recreates the database and then replays the statements over a second connection that
 * names it. SQL for root takes another path: it is piped into the command-line client and does not
 * pass through the gateway.
 */
#include "support/SandboxDatabase.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"

namespace {

// Stops at the first failing statement, so later ones do not run against a half-built database.
// The failure callback does nothing, as callers learn of errors through the returned text.
std::string Run(const ConnectionSettings& settings, const std::vector<std::string>& statements) {
    CDbQuery query(
        MakeCurlTransport(), [](const std::string&) {}, [settings] { return settings; });
    for (const std::string& sql : statements) {
        query.Execute(sql);
        if (const std::string error = query.GetError(); !error.empty()) {
            return sql + ": " + error;
        }
    }
    return "";
}

std::vector<std::string> Statements(std::istream& in) {
    std::vector<std::string> statements;
    std::string line, statement;
    while (std::getline(in, line)) {
        if (line.rfind("--", 0) == 0) {
            continue;
        }
        // Blank lines before a statement leave it empty and so vanish; inside a statement they are
        // kept. The lines "a;b" and "c;" become one statement, "a;b", newline, "c", since only a
        // line's last character can end it.
        statement += statement.empty() ? line : "\n" + line;
        if (!line.empty() && line.back() == ';') {
            statement.pop_back();
            statements.push_back(statement);
            statement.clear();
        }
    }
    // A last statement without its semicolon still counts, but leftover white space does not.
    if (statement.find_first_not_of(" \t\r\n") != std::string::npos) {
        statements.push_back(statement);
    }
    return statements;
}

}  // namespace

std::optional<ConnectionSettings> SandboxConnection(const std::string& database) {
    const char* host = std::getenv("KEELWICK_SANDBOX_HOST");
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    const char* sample = std::getenv("KEELWICK_SANDBOX_DATABASE");
    if (!host || !user || !password || !sample) {
        return std::nullopt;
    }
    return ConnectionSettings{host, user, password, database.empty() ? std::string(sample) : database};
}

bool RunRootSql(const std::string& rootConfig, const std::string& socket, const std::string& sql) {
    // root's password is only in the sandbox's own option file.
    const std::string command = "mariadb --defaults-file='" + rootConfig + "' --socket='" + socket + "'";
    FILE* pipe = ::popen(command.c_str(), "w");
    if (pipe == nullptr) {
        return false;
    }
    const bool written = std::fwrite(sql.data(), 1, sql.size(), pipe) == sql.size();
    // pclose stands first so that a short write cannot skip it: it waits for the client and gives
    // its exit status.
    return ::pclose(pipe) == 0 && written;
}

std::string LoadSandboxDatabase(const std::string& name, const std::string& sqlFile) {
    const std::optional<ConnectionSettings> sample = SandboxConnection();
    if (!sample) {
        return "the sandbox's KEELWICK_SANDBOX_* variables are not set";
    }
    std::ifstream in(sqlFile);
    if (!in) {
        return "cannot read " + sqlFile;
    }
    const std::vector<std::string> statements = Statements(in);
    // The database does not exist yet, so these run with the sample database selected.
    if (std::string error =
            Run(*sample, {"drop database if exists `" + name + "`",
                          "create database `" + name + "` character set utf8mb4 collate utf8mb4_unicode_ci"});
        !error.empty()) {
        return error;
    }
    // The variables were found set above, so this optional holds a value.
    return Run(*SandboxConnection(name), statements);
}

void DropSandboxDatabase(const std::string& name) {
    if (const std::optional<ConnectionSettings> sample = SandboxConnection()) {
        Run(*sample, {"drop database if exists `" + name + "`"});
    }
}
