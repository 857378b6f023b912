#pragma once

#include <string>

// The four settings of profile section "Connection", and the CA file that HTTPS trusts besides the
// system's certificate authorities (key "CAFile"; empty: the system's alone).
struct ConnectionSettings {
    std::string host = "localhost";
    std::string user;
    std::string password;
    std::string database;
    std::string caFile = {};
};

// The name that the application goes by: HTTP user agent, profile folder and file name.
inline constexpr const char* APPLICATION_NAME = "Keelwick";

// The user's home folder: $HOME, else the password database's entry; empty when neither says.
std::string HomeFolder();

// The user's base folder that the XDG variable names (XDG_CONFIG_HOME, XDG_DATA_HOME), else homeDefault
// below the home folder (".config", ".local/share"); empty when neither is known. A relative value of the
// variable is invalid by the base-directory rules and would depend on the working folder, so it counts as
// unset.
std::string XdgBaseFolder(const char* variable, const char* homeDefault);

// $XDG_CONFIG_HOME/Keelwick/Keelwick.INI, with ~/.config when XDG_CONFIG_HOME is not set.
std::string DefaultProfilePath();

// Makes the profile's folder (0700) before a write; false, with why in error, when there is no profile
// path or the folder cannot be made.
bool MakeProfileFolder(const std::string& profilePath, std::string& error);

// Empty when the profile at profilePath may be used; otherwise why not, with the fix. Its Host decides where
// the password goes, so a profile that someone else could have written (the file, or a folder that lets
// them put another file in its place) or that is not the user's (or root's) is refused, as ssh refuses
// such a config file. A profile that does not exist is no risk.
std::string UntrustedProfileReason(const std::string& profilePath);

// Whether the profile names a connection at all (a Host in section "Connection"). Without one the
// defaults would send the first request to localhost:80, which is seldom where a gateway is.
bool ConnectionIsSet(const std::string& profilePath);

// Reads the four keys with their defaults; a missing or unreadable profile gives the defaults.
ConnectionSettings ReadConnectionSettings();
ConnectionSettings ReadConnectionSettings(const std::string& profilePath);
// As above; when a stored password cannot be opened, or the profile is not to be trusted
// (UntrustedProfileReason), the password reads as empty and passwordError says why (empty otherwise), so
// that the caller can tell the operator instead of sending no password.
ConnectionSettings ReadConnectionSettings(const std::string& profilePath, std::string& passwordError);

// Writes the four keys (password protected first), keeping every other line of the file.
// Returns false when the file could not be written; the application's callers do not look at it.
bool WriteConnectionSettings(const ConnectionSettings& settings);
bool WriteConnectionSettings(const ConnectionSettings& settings, const std::string& profilePath);

// As above, with a description of the failure in error (empty on success). The description names files and
// causes, never a value.
bool WriteConnectionSettings(const ConnectionSettings& settings, const std::string& profilePath,
                             std::string& error);
