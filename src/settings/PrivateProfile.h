#pragma once

// The private-profile (INI) file rules that the connection settings are stored with.
//
// Reading: a line "[name]" opens a section, a line "key=value" holds a key. Section and key names match
// case-insensitively (ASCII); blanks (space, tab) around names and values are dropped; a line may end in LF
// or CR LF; a UTF-8 byte order mark at the start is ignored. The first section of a name and, inside it,
// the first key of a name are the ones that count. Comment lines (";"), blank lines, lines without "=" and
// lines before the first section are ignored. A value is read up to PROFILE_VALUE_MAX bytes.
//
// Writing: a key that exists is rewritten in place (the file's spelling of section and key names is kept),
// a missing key goes after the last line of its section, a missing section goes to the end of the file.
// Every other line stays byte for byte. Values that would break the line structure (CR, LF, NUL) are refused.
// The file is replaced atomically and has mode 0600.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The longest value that a read gives back, in bytes; longer values are cut.
inline constexpr std::size_t PROFILE_VALUE_MAX = 4095;

struct ProfileEntry {
    std::string key;
    std::string value;
};

// The value of key in the first section named section, cut to PROFILE_VALUE_MAX bytes (never inside a
// UTF-8 sequence); nullopt when the section or the key is missing.
std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key);

// The file's whole text; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadProfileFile(const std::string& path);

// FindProfileValue over the file at path; nullopt also when the file is missing or unreadable.
std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key);

// Empty when the entries can be written into section; otherwise why not.
std::string CheckProfileEntries(std::string_view section, const std::vector<ProfileEntry>& entries);

// text with the entries set in section, in their order. The entries must have passed CheckProfileEntries.
std::string RewriteProfileText(std::string_view text, std::string_view section,
                               const std::vector<ProfileEntry>& entries);

// How long a save waits for another program's save of the same profile to end.
inline constexpr std::chrono::milliseconds PROFILE_LOCK_WAIT{5000};

// Sets the entries in section of the file at path in one atomic replacement (the file is made when missing;
// its folder must exist). A symbolic link at path is followed, so the file it points to is the one replaced.
// Saves of one profile take turns through a lock file of the user's own beside it, "." + name + ".lock"
// (0600); a save that cannot have it within lockWait fails. On failure returns false with a description in
// error and leaves the file as it was.
bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<ProfileEntry>& entries, std::string& error,
                         std::chrono::milliseconds lockWait = PROFILE_LOCK_WAIT);

// Makes folder and any missing parents with mode 0700; folders that exist are left as they are.
bool MakePrivateFolder(const std::string& folder, std::string& error);

// A file's permission bits as chmod takes them ("0644"), for messages.
std::string FileModeText(unsigned mode);

// The folder part of path ("." when it has none).
std::string FolderOfPath(const std::string& path);
