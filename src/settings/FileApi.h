#pragma once

// The few POSIX file calls that the profile, the key file and the Delete's copies are written with, and what
// stands in for them on Windows, where the C runtime has open/read/write/close but not the rest. On POSIX
// this header only gathers the system headers: Linux behaviour is the system's own.
//
// On Windows:
// - every open is binary (O_BINARY), so no byte of a profile or a copy is translated on its way;
// - O_CLOEXEC, O_NOFOLLOW, O_NOCTTY, O_NONBLOCK and O_DIRECTORY mean nothing and are 0 (handles are not
//   inherited unless asked; a symbolic link needs an administrator to make);
// - files carry no owner id or mode bits: st_uid is always 0 and geteuid() answers 0, so the owner checks
//   written against them pass, and fchmod() changes nothing. Trust rests on the owner and the ACL instead,
//   which ConnectionSettings checks where the profile is read;
// - fsync() is _commit(); a folder cannot be flushed (NTFS journals its own entries), SyncFolder does nothing;
// - flock() takes LockFileEx on the whole file, rename() replaces an existing target (MoveFileEx), as POSIX
//   rename does, and realpath() is _fullpath().

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#ifndef O_BINARY
#define O_BINARY 0
#endif

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <time.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#ifndef S_ISVTX
#define S_ISVTX 0
#endif
#ifndef LOCK_EX
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

inline int geteuid() { return 0; }
inline int fchmod(int, unsigned) { return 0; }
inline int fsync(int fd) { return ::_commit(fd); }
inline int lstat(const char* path, struct stat* st) { return ::stat(path, st); }
inline int mkdir(const char* path, unsigned) { return ::_mkdir(path); }
inline struct tm* localtime_r(const time_t* when, struct tm* out) {
    return ::localtime_s(out, when) == 0 ? out : nullptr;
}
int flock(int fd, int operation);
char* realpath(const char* path, char* resolved);
#endif

// rename() as POSIX has it, on every platform: an existing target is replaced in one step.
int ReplacingRename(const char* from, const char* to);

// Whether the mode bits let others than the owner write the file: group or others on POSIX. Windows keeps
// no such bits (its C runtime shows every writable file as 0666), so there it answers false; the profile's
// trust rests on its ACL instead (ConnectionSettingsWindows.cpp).
inline bool ModeLetsOthersWrite(const struct stat& st) {
#ifdef _WIN32
    (void)st;
    return false;
#else
    return (st.st_mode & 022) != 0;
#endif
}

// Flushes a folder's own entries after a rename or a new file in it, where the platform can.
void SyncFolder(const std::string& folder);
