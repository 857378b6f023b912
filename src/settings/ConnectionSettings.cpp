#include "settings/ConnectionSettings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "settings/PasswordProtection.h"
#include "settings/PrivateProfile.h"

namespace {

constexpr const char* SECTION = "Connection";
constexpr const char* KEY_HOST = "Host";
constexpr const char* KEY_USER = "User";
constexpr const char* KEY_PASSWORD = "Password";
constexpr const char* KEY_DATABASE = "Database";
constexpr const char* KEY_CA_FILE = "CAFile";

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return home;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

}  // namespace

std::string DefaultProfilePath() {
    std::string config;
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and would depend on the working
    // folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        config = xdg;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) {
            return {};
        }
        config = home + "/.config";
    }
    return config + "/" + APPLICATION_NAME + "/" + APPLICATION_NAME + ".INI";
}

ConnectionSettings ReadConnectionSettings() {
    return ReadConnectionSettings(DefaultProfilePath());
}

ConnectionSettings ReadConnectionSettings(const std::string& profilePath) {
    std::string passwordError;
    return ReadConnectionSettings(profilePath, passwordError);
}

ConnectionSettings ReadConnectionSettings(const std::string& profilePath, std::string& passwordError) {
    passwordError.clear();
    ConnectionSettings settings;
    // One read of the file for all four keys, so they come from the same version of it.
    const auto text = ReadProfileFile(profilePath);
    if (!text) {
        return settings;
    }
    auto read = [&](const char* key, std::string& target) {
        if (auto value = FindProfileValue(*text, SECTION, key)) {
            target = std::move(*value);
        }
    };
    read(KEY_HOST, settings.host);
    read(KEY_USER, settings.user);
    read(KEY_DATABASE, settings.database);
    read(KEY_CA_FILE, settings.caFile);
    std::string stored;
    read(KEY_PASSWORD, stored);
    // A password that cannot be opened reads as empty: the stored form is no password, and showing or
    // sending it would only leak it.
    std::string why;
    if (auto password = UnprotectPassword(stored, FolderOfPath(profilePath), why)) {
        settings.password = std::move(*password);
    } else {
        passwordError = "The stored password of " + profilePath + " cannot be opened. " + why +
                        " Enter the password again in the settings.";
    }
    return settings;
}

bool WriteConnectionSettings(const ConnectionSettings& settings) {
    return WriteConnectionSettings(settings, DefaultProfilePath());
}

bool WriteConnectionSettings(const ConnectionSettings& settings, const std::string& profilePath) {
    std::string error;
    return WriteConnectionSettings(settings, profilePath, error);
}

bool WriteConnectionSettings(const ConnectionSettings& settings, const std::string& profilePath,
                             std::string& error) {
    error.clear();
    std::vector<ProfileEntry> entries = {{KEY_HOST, settings.host},
                                         {KEY_USER, settings.user},
                                         {KEY_PASSWORD, settings.password},
                                         {KEY_DATABASE, settings.database}};
    // Written only when it has a value or had one, so that a profile that never named a CA file keeps its
    // four keys.
    if (!settings.caFile.empty() || ReadProfileString(profilePath, SECTION, KEY_CA_FILE)) {
        entries.push_back({KEY_CA_FILE, settings.caFile});
    }
    // Checked before the password is protected, so that a bad value leaves no trace, not even a new key.
    error = CheckProfileEntries(SECTION, entries);
    if (!error.empty()) {
        return false;
    }
    if (profilePath.empty()) {
        error = "There is no folder for the profile: neither XDG_CONFIG_HOME nor a home folder is known.";
        return false;
    }
    const std::string folder = FolderOfPath(profilePath);
    if (!MakePrivateFolder(folder, error)) {
        return false;
    }
    // An empty password is stored as it is: there is nothing to hide, and it needs no key.
    if (!settings.password.empty()) {
        auto protectedForm = ProtectPassword(settings.password, folder, error);
        if (!protectedForm) {
            return false;
        }
        // A longer stored value would be cut when read and then no longer open.
        if (protectedForm->size() > PROFILE_VALUE_MAX) {
            error = "The password is too long to be stored.";
            return false;
        }
        entries[2].value = std::move(*protectedForm);
    }
    return WriteProfileStrings(profilePath, SECTION, entries, error);
}
