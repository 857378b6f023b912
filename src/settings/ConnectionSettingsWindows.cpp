// Where the profile lives on Windows, and whom it may belong to: the owner and the ACL stand where POSIX
// has the owner id and the mode bits.
#include "settings/ConnectionSettings.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "settings/PrivateProfile.h"

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool IsAbsolute(const std::string& path) {
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\") || path.starts_with("/");
}

struct LocalFreeDeleter {
    void operator()(void* memory) const { ::LocalFree(memory); }
};

// The SID of the account this process runs as; empty when the token cannot be read.
std::vector<unsigned char> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::vector<unsigned char> sid;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        const DWORD length = ::GetLengthSid(user->User.Sid);
        const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
        sid.assign(bytes, bytes + length);
    }
    ::CloseHandle(token);
    return sid;
}

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return ::IsWellKnownSid(sid, type) != FALSE;
}

std::string AccountName(PSID sid) {
    char name[256];
    char domain[256];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use{};
    if (::LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        return domainSize > 0 && domain[0] != '\0' ? std::string(domain) + "\\" + name : std::string(name);
    }
    char* text = nullptr;
    if (::ConvertSidToStringSidA(sid, &text)) {
        std::string shown = text;
        ::LocalFree(text);
        return shown;
    }
    return "another account";
}

// The groups that hold every account of the machine (or every visitor): who of them may write the file
// or the folder is someone else than the user.
bool IsEveryoneLike(PSID sid) {
    return IsWellKnown(sid, WinWorldSid) || IsWellKnown(sid, WinBuiltinUsersSid) ||
           IsWellKnown(sid, WinAuthenticatedUserSid) || IsWellKnown(sid, WinBuiltinGuestsSid) ||
           IsWellKnown(sid, WinAnonymousSid) || IsWellKnown(sid, WinInteractiveSid);
}

struct SecurityFacts {
    bool known = false;         // the owner and the ACL could be read
    bool ownerIsUser = false;   // the user, an administrator or the system (as root is on POSIX)
    std::string owner;
    std::string writer;         // an everyone-like group that may write or replace it; empty if none
};

SecurityFacts ReadSecurity(const std::string& path, DWORD writeRights) {
    SecurityFacts facts;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return facts;
    }
    const std::unique_ptr<void, LocalFreeDeleter> release(descriptor);
    facts.known = true;
    std::vector<unsigned char> user = CurrentUserSid();
    facts.ownerIsUser = owner != nullptr &&
                        ((!user.empty() && ::EqualSid(owner, user.data())) ||
                         IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid));
    facts.owner = owner != nullptr ? AccountName(owner) : "no one";
    if (dacl == nullptr) {
        // No ACL at all lets everyone do everything.
        facts.writer = "Everyone";
        return facts;
    }
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(dacl, index, &entry)) {
            continue;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue;
        }
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = &allowed->SidStart;
        if ((allowed->Mask & writeRights) != 0 && IsEveryoneLike(sid)) {
            facts.writer = AccountName(sid);
            break;
        }
    }
    return facts;
}

constexpr DWORD FILE_WRITE_RIGHTS =
    FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;
constexpr DWORD FOLDER_WRITE_RIGHTS =
    FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::string UntrustedFolderReason(const std::string& profilePath, const std::string& folder) {
    const SecurityFacts facts = ReadSecurity(folder, FOLDER_WRITE_RIGHTS);
    if (!facts.known) {
        return {};
    }
    if (!facts.ownerIsUser) {
        return "The profile " + profilePath + " is not used: its folder " + folder + " belongs to " + facts.owner +
               ", not to you, who could put a profile of their own in its place. Keep the profile in a "
               "folder of your own.";
    }
    if (!facts.writer.empty()) {
        return "The profile " + profilePath + " is not used: its folder " + folder + " can be written by " +
               facts.writer + ", who could put a profile of their own in its place. Take that permission "
               "away in the folder's Properties, Security tab.";
    }
    return {};
}

}  // namespace

std::string HomeFolder() {
    return Environment("USERPROFILE");
}

// The XDG variables still count when set (a test, a portable setup); otherwise the roaming and the local
// application data folders take the places of ~/.config and ~/.local/share.
std::string XdgBaseFolder(const char* variable, const char* homeDefault) {
    if (const std::string xdg = Environment(variable); IsAbsolute(xdg)) {
        return xdg;
    }
    const std::string known = Environment(std::string(homeDefault) == ".config" ? "APPDATA" : "LOCALAPPDATA");
    if (IsAbsolute(known)) {
        return known;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "\\" + homeDefault;
}

// %APPDATA%\Keelwick\Keelwick.INI.
std::string DefaultProfilePath() {
    const std::string appData = Environment("APPDATA");
    if (!IsAbsolute(appData)) {
        return {};
    }
    return appData + "\\" + APPLICATION_NAME + "\\" + APPLICATION_NAME + ".INI";
}

std::string UntrustedProfileReason(const std::string& profilePath) {
    if (profilePath.empty() || ::GetFileAttributesA(profilePath.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return {};
    }
    const SecurityFacts facts = ReadSecurity(profilePath, FILE_WRITE_RIGHTS);
    // A file system without ACLs (FAT, a network share that hides them) has nothing to check.
    if (facts.known && !facts.ownerIsUser) {
        return "The profile " + profilePath + " belongs to " + facts.owner +
               ", not to you; it is not used, since its owner decides where the password goes. Make a copy "
               "of your own (copy it, delete the original, and rename the copy).";
    }
    if (facts.known && !facts.writer.empty()) {
        return "The profile " + profilePath + " can be written by " + facts.writer +
               "; it is not used, since whoever changes its Host receives the password. Take that "
               "permission away in the file's Properties, Security tab.";
    }
    return UntrustedFolderReason(profilePath, FolderOfPath(profilePath));
}
