#pragma once

#include <optional>
#include <string>

#include "settings/ConnectionSettings.h"

// The sandbox that scripts/test starts, as its KEELWICK_SANDBOX_* variables describe it; nullopt when
// they are not set. With a database name, the settings point at that database instead of the sample.
std::optional<ConnectionSettings> SandboxConnection(const std::string& database = "");

// Makes the database `name` afresh (dropping what it held) and runs the statements of the SQL file in it
// through the gateway, one request each. The file's statements each end with ";" at the end of a line;
// lines that begin with "--" are comments. Returns the first failure, as "statement: error text", or
// empty text when every statement ran. The sandbox's account may make databases named keelwick_scan_*.
std::string LoadSandboxDatabase(const std::string& name, const std::string& sqlFile);

// Runs SQL as a sandbox's root on its socket, with root's option file (the gateway's user may not create
// databases or views); true when the client ran it without an error.
bool RunRootSql(const std::string& rootConfig, const std::string& socket, const std::string& sql);

// Drops the database again; failures are ignored, as after a test there is nothing to do about them.
void DropSandboxDatabase(const std::string& name);
