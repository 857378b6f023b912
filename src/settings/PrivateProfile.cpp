#include "settings/PrivateProfile.h"

#ifndef _WIN32
#include <sys/file.h>
#endif

#include "settings/FileApi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr std::string_view BLANKS = " \t";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(BLANKS);
    return s.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file: its text without the line end, and the line end itself ("", "\n" or "\r\n").
struct Line {
    std::string text;
    std::string end;
};

std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lf = text.find('\n', pos);
        std::string_view body = lf == std::string_view::npos ? text.substr(pos) : text.substr(pos, lf - pos);
        std::string end = lf == std::string_view::npos ? "" : "\n";
        if (!body.empty() && body.back() == '\r') {
            body.remove_suffix(1);
            end.insert(0, "\r");
        }
        lines.push_back({std::string(body), std::move(end)});
        pos = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    return lines;
}

// The text of a line as the rules see it: the byte order mark of the first line does not count.
std::string_view Content(const std::vector<Line>& lines, std::size_t index) {
    std::string_view s = lines[index].text;
    if (index == 0 && s.starts_with(UTF8_BOM)) {
        s.remove_prefix(UTF8_BOM.size());
    }
    return s;
}

// The section name when the line opens a section.
std::optional<std::string_view> SectionName(std::string_view content) {
    const auto s = Trim(content);
    if (!s.starts_with('[')) {
        return std::nullopt;
    }
    const auto close = s.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(s.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
    const auto s = Trim(content);
    if (s.empty() || s.front() == ';' || s.front() == '[') {
        return std::nullopt;
    }
    const auto eq = s.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyLine{Trim(s.substr(0, eq)), Trim(s.substr(eq + 1))};
}

bool IsContentLine(std::string_view content) {
    const auto s = Trim(content);
    return !s.empty() && s.front() != ';';
}

// Lines [begin, end) of the first section named section; nullopt when there is none. begin is the header.
struct SectionRange {
    std::size_t begin;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(Content(lines, i));
        if (name && EqualsNoCase(*name, section)) {
            std::size_t end = i + 1;
            while (end < lines.size() && !SectionName(Content(lines, end))) {
                ++end;
            }
            return SectionRange{i, end};
        }
    }
    return std::nullopt;
}

// Cutting a value must not leave half a UTF-8 sequence behind: a reader would show it as a broken character.
std::string CutValue(std::string_view value) {
    if (value.size() <= PROFILE_VALUE_MAX) {
        return std::string(value);
    }
    std::size_t cut = PROFILE_VALUE_MAX;
    auto isContinuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(value[i]) & 0xC0) == 0x80;
    };
    if (isContinuation(cut)) {
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && isContinuation(lead)) {
            --lead;
        }
        if (!isContinuation(lead) && static_cast<unsigned char>(value[lead]) >= 0xC0) {
            cut = lead;
        }
    }
    return std::string(value.substr(0, cut));
}

// Windows takes either slash in a path.
#ifdef _WIN32
constexpr const char* PATH_SEPARATORS = "/\\";
#else
constexpr const char* PATH_SEPARATORS = "/";
#endif

std::string ErrnoText(int err) {
    return std::strerror(err);
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file that a write at path replaces: the target of a symbolic link, so that the link survives.
std::optional<std::string> WriteTarget(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        error = "Cannot follow the link " + path + ": " + ErrnoText(errno);
        return std::nullopt;
    }
    return std::string(resolved);
}

// The whole file; nullopt with the reason in err when it cannot be read (ENOENT when it is missing).
std::optional<std::string> ReadWholeFile(const std::string& path, int& err) {
    if (path.empty()) {
        err = ENOENT;
        return std::nullopt;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            err = errno;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// An exclusive flock on a lock file beside the profile for as long as the object lives. Not the profile
// itself: it is replaced by a rename, and a lock on it would stay with the old one. Not the folder either:
// anyone allowed to open the folder could take that lock and freeze every save. The lock file is the user's
// own and private to them, so another user can neither hold it nor plant it.
struct ProfileLock {
    int fd = -1;
    std::string error;
    ProfileLock(const std::string& folder, const std::string& name, std::chrono::milliseconds wait) {
        const std::string path = folder + "/." + name + ".lock";
        fd = ::open(path.c_str(), O_RDWR | O_BINARY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = "Cannot open the lock file " + path + ": " + ErrnoText(errno);
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            error = "The lock file " + path + " is not a regular file; nothing was saved. Remove it.";
        } else if (st.st_uid != ::geteuid()) {
            error = "The lock file " + path + " belongs to user id " + std::to_string(st.st_uid) +
                    ", not to you; nothing was saved. Remove it.";
        } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
            error = "Cannot make the lock file " + path + " private: " + ErrnoText(errno);
        }
        if (!error.empty()) {
            Release();
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            // A file system without locks still gets the save, as it did before there was a lock.
            if (errno != EWOULDBLOCK) {
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        error = "The profile " + folder + "/" + name + " is being saved by another program (it holds " + path +
                "); nothing was saved. Try again in a moment.";
        Release();
    }
    void Release() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~ProfileLock() { Release(); }
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
};

}  // namespace

std::optional<std::string> FindProfileValue(std::string_view text, std::string_view section,
                                            std::string_view key) {
    const auto lines = SplitLines(text);
    const auto range = FindSection(lines, Trim(section));
    if (!range) {
        return std::nullopt;
    }
    const auto wanted = Trim(key);
    for (std::size_t i = range->begin + 1; i < range->end; ++i) {
        const auto entry = ParseKeyLine(Content(lines, i));
        if (entry && EqualsNoCase(entry->key, wanted)) {
            return CutValue(entry->value);
        }
    }
    return std::nullopt;
}

std::optional<std::string> ReadProfileFile(const std::string& path) {
    int err = 0;
    return ReadWholeFile(path, err);
}

std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
    const auto text = ReadProfileFile(path);
    if (!text) {
        return std::nullopt;
    }
    return FindProfileValue(*text, section, key);
}

std::string CheckProfileEntries(std::string_view section, const std::vector<ProfileEntry>& entries) {
    auto breaksLine = [](std::string_view s) {
        return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
    };
    const auto name = Trim(section);
    if (name.empty() || breaksLine(section) || name.find(']') != name.npos) {
        return "The section name \"" + std::string(section) + "\" cannot be stored in a profile.";
    }
    for (const auto& entry : entries) {
        const auto key = Trim(entry.key);
        if (key.empty() || breaksLine(entry.key) || key.find('=') != key.npos || key.front() == ';' ||
            key.front() == '[') {
            return "The key name \"" + entry.key + "\" cannot be stored in a profile.";
        }
        if (breaksLine(entry.value)) {
            return "The value of " + entry.key +
                   " holds a line break or NUL character, which a profile cannot keep.";
        }
    }
    return {};
}

std::string RewriteProfileText(std::string_view text, std::string_view section,
                               const std::vector<ProfileEntry>& entries) {
    auto lines = SplitLines(text);
    // New lines follow the file's own line ends, so that an edited CR LF file stays CR LF throughout. A lone
    // CR can only end the last line; it counts as the start of a CR LF whose LF is missing.
    // A new file gets the platform's own: CR LF on Windows, as its profile functions write.
#ifdef _WIN32
    constexpr const char* NEW_FILE_NEWLINE = "\r\n";
#else
    constexpr const char* NEW_FILE_NEWLINE = "\n";
#endif
    const std::string newline = lines.empty() || lines.front().end.empty() ? NEW_FILE_NEWLINE
                                : lines.front().end.starts_with('\r')     ? "\r\n"
                                                                           : "\n";
    // A line that gets a successor needs a whole line end; after a lone CR the reader would run both lines
    // into one.
    auto endLine = [&](Line& line) {
        if (line.end.empty()) {
            line.end = newline;
        } else if (line.end == "\r") {
            line.end = "\r\n";
        }
    };
    auto insertAfter = [&](std::size_t index, Line line) {
        endLine(lines[index]);
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(line));
    };

    for (const auto& entry : entries) {
        const auto wanted = Trim(entry.key);
        auto range = FindSection(lines, Trim(section));
        if (!range) {
            if (!lines.empty()) {
                endLine(lines.back());
                if (!Trim(Content(lines, lines.size() - 1)).empty()) {
                    lines.push_back({"", newline});
                }
            }
            lines.push_back({"[" + std::string(Trim(section)) + "]", newline});
            lines.push_back({std::string(wanted) + "=" + entry.value, newline});
            continue;
        }
        bool replaced = false;
        std::size_t lastContent = range->begin;
        for (std::size_t i = range->begin + 1; i < range->end; ++i) {
            const auto content = Content(lines, i);
            const auto parsed = ParseKeyLine(content);
            if (parsed && EqualsNoCase(parsed->key, wanted)) {
                lines[i].text = std::string(parsed->key) + "=" + entry.value;
                replaced = true;
                break;
            }
            if (IsContentLine(content)) {
                lastContent = i;
            }
        }
        if (!replaced) {
            insertAfter(lastContent, {std::string(wanted) + "=" + entry.value, newline});
        }
    }

    std::string out;
    out.reserve(text.size() + 64 * entries.size());
    for (const auto& line : lines) {
        out += line.text;
        out += line.end;
    }
    return out;
}

bool WriteProfileStrings(const std::string& path, std::string_view section,
                         const std::vector<ProfileEntry>& entries, std::string& error,
                         std::chrono::milliseconds lockWait) {
    error = CheckProfileEntries(section, entries);
    if (!error.empty()) {
        return false;
    }
    if (path.empty()) {
        error = "No profile file is named.";
        return false;
    }
    const auto target = WriteTarget(path, error);
    if (!target) {
        return false;
    }

    // Read, change and replace under one lock, so that two programs saving the profile at the same time
    // do not each replace the file with their own change alone.
    const std::string folder = FolderOfPath(*target);
    const auto slash = target->find_last_of(PATH_SEPARATORS);
    const std::string name = slash == std::string::npos ? *target : target->substr(slash + 1);
    const ProfileLock lock(folder, name, lockWait);
    if (!lock.error.empty()) {
        error = lock.error;
        return false;
    }
    int readErr = 0;
    auto existing = ReadWholeFile(*target, readErr);
    // The rest of the file must survive the write, so a file that exists but cannot be read is not replaced.
    if (!existing && readErr != ENOENT) {
        error = "Cannot read the profile " + *target + ": " + ErrnoText(readErr);
        return false;
    }
    const std::string text = existing ? std::move(*existing) : std::string();
    const std::string rewritten = RewriteProfileText(text, section, entries);

    // A temporary file in the same folder, renamed over the profile, so a reader sees the old or the new
    // file and never a half-written one.
    std::string temp = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "Cannot write into the folder " + folder + ": " + ErrnoText(errno);
        return false;
    }
    auto fail = [&](const std::string& what) {
        error = what + ": " + ErrnoText(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (::fchmod(fd, 0600) != 0) {
        return fail("Cannot set the mode of " + temp);
    }
    if (!WriteAll(fd, rewritten)) {
        return fail("Cannot write " + temp);
    }
    if (::fsync(fd) != 0) {
        return fail("Cannot flush " + temp);
    }
    if (::close(fd) != 0) {
        error = "Cannot write " + temp + ": " + ErrnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    if (ReplacingRename(temp.c_str(), target->c_str()) != 0) {
        error = "Cannot replace the profile " + *target + ": " + ErrnoText(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself lives in the folder; without this a crash could bring the old file back.
    SyncFolder(folder);
    return true;
}

bool MakePrivateFolder(const std::string& folder, std::string& error) {
    if (folder.empty()) {
        error = "No folder is named.";
        return false;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return true;
        }
        error = "The path " + folder + " is not a folder.";
        return false;
    }
    const auto parent = FolderOfPath(folder);
    if (parent != folder && !MakePrivateFolder(parent, error)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // Another process may have made it in the meantime; that folder is then theirs to keep as it is.
        if (errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return true;
        }
        error = "Cannot make the folder " + folder + ": " + ErrnoText(errno);
        return false;
    }
    // The umask may have taken more away than we asked for; the folder must stay usable by its owner.
    ::chmod(folder.c_str(), 0700);
    return true;
}

std::string FileModeText(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777u);
    return text;
}

std::string FolderOfPath(const std::string& path) {
    auto end = path.find_last_not_of(PATH_SEPARATORS);
    if (end == std::string::npos) {
        return path.empty() ? "." : "/";
    }
    const auto slash = path.find_last_of(PATH_SEPARATORS, end);
    if (slash == std::string::npos) {
        return ".";
    }
    const auto folderEnd = path.find_last_not_of(PATH_SEPARATORS, slash);
    if (folderEnd == std::string::npos) {
        return "/";
    }
    return path.substr(0, folderEnd + 1);
}
