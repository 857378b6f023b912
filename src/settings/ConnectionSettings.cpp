#include "settings/ConnectionSettings.h"

#include <optional>

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

}  // namespace

// Where the profile lives and whom it may belong to are the platform's; Windows has its own in
// ConnectionSettingsWindows.cpp.
#ifndef _WIN32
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

namespace {

bool OwnedByUserOrRoot(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// Whoever can write a folder can rename another file over the profile, unless the folder is sticky (as /tmp
// is): then only the file's owner may.
std::string UntrustedFolderReason(const std::string& profilePath, const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        return {};
    }
    if (!OwnedByUserOrRoot(st)) {
        return "The profile " + profilePath + " is not used: its folder " + folder + " belongs to user id " +
               std::to_string(st.st_uid) +
               ", not to you, who could put a profile of their own in its place. Keep the profile in a "
               "folder of your own.";
    }
    if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
        return "The profile " + profilePath + " is not used: its folder " + folder +
               " can be written by others (mode " + FileModeText(st.st_mode) +
               "), who could put a profile of their own in its place. Make it private with: chmod 700 " +
               folder;
    }
    return {};
}

}  // namespace

std::string UntrustedProfileReason(const std::string& profilePath) {
    struct stat st {};
    if (profilePath.empty() || ::stat(profilePath.c_str(), &st) != 0) {
        return {};
    }
    // Whoever wrote the Host receives the password: so ssh treats its config file.
    if (!OwnedByUserOrRoot(st)) {
        // Copying it into a file of one's own would take over the very Host that makes it untrusted, so
        // the advice never suggests that: the file is put right by whoever may, or left for a new one.
        struct stat link {};
        std::string what = "The profile " + profilePath;
        std::string remove = "remove it";
        if (::lstat(profilePath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char* resolved = ::realpath(profilePath.c_str(), nullptr);
            what += " (a symbolic link to " + std::string(resolved != nullptr ? resolved : "another file") + ")";
            std::free(resolved);
            remove = "remove the link";
        }
        return what + " belongs to user id " + std::to_string(st.st_uid) +
               ", not to you; it is not used, since its owner decides where the password goes. If it is "
               "meant to be yours, have its owner or root give it to you (chown) and keep it private "
               "(chmod 600); otherwise " + remove +
               " and make a profile of your own with Settings... (keelwick-check: --profile with a file of "
               "your own, or --host, --user and --database).";
    }
    if ((st.st_mode & 022) != 0) {
        return "The profile " + profilePath + " can be written by others (mode " + FileModeText(st.st_mode) +
               "); it is not used, since whoever changes its Host receives the password. Make it private "
               "with: chmod 600 " + profilePath;
    }
    std::string reason = UntrustedFolderReason(profilePath, FolderOfPath(profilePath));
    // Through a symbolic link, the folder of the file itself counts as well.
    if (char* resolved = ::realpath(profilePath.c_str(), nullptr); resolved != nullptr) {
        const std::string target = resolved;
        std::free(resolved);
        if (reason.empty() && FolderOfPath(target) != FolderOfPath(profilePath)) {
            reason = UntrustedFolderReason(profilePath, FolderOfPath(target));
        }
    }
    return reason;
}

std::string XdgBaseFolder(const char* variable, const char* homeDefault) {
    if (const char* xdg = std::getenv(variable); xdg != nullptr && *xdg == '/') {
        return xdg;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/" + homeDefault;
}

#endif

bool MakeProfileFolder(const std::string& profilePath, std::string& error) {
    if (profilePath.empty()) {
        error = "There is no folder for the profile: neither XDG_CONFIG_HOME nor a home folder is known.";
        return false;
    }
    return MakePrivateFolder(FolderOfPath(profilePath), error);
}

#ifndef _WIN32
std::string DefaultProfilePath() {
    const std::string config = XdgBaseFolder("XDG_CONFIG_HOME", ".config");
    if (config.empty()) {
        return {};
    }
    return config + "/" + APPLICATION_NAME + "/" + APPLICATION_NAME + ".INI";
}
#endif

ConnectionSettings ReadConnectionSettings() {
    return ReadConnectionSettings(DefaultProfilePath());
}

bool ConnectionIsSet(const std::string& profilePath) {
    const std::optional<std::string> host = ReadProfileString(profilePath, SECTION, KEY_HOST);
    return host && host->find_first_not_of(" \t") != std::string::npos;
}

ConnectionSettings ReadConnectionSettings(const std::string& profilePath) {
    std::string passwordError;
    return ReadConnectionSettings(profilePath, passwordError);
}

ConnectionSettings ReadConnectionSettings(const std::string& profilePath, std::string& passwordError) {
    passwordError = UntrustedProfileReason(profilePath);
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
    if (!passwordError.empty()) {
        return settings;
    }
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
    if (!MakeProfileFolder(profilePath, error)) {
        return false;
    }
    const std::string folder = FolderOfPath(profilePath);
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
