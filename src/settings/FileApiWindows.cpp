/*
 * Locks, renames and resolves files through Win32 and the C runtime. A failed lock or rename ends
 * as -1 with errno translated from the Win32 error, so callers can test it as they would on POSIX.
 */
#include "settings/FileApi.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

namespace {

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return EACCES;
        case ERROR_LOCK_VIOLATION:
            return EWOULDBLOCK;
        case ERROR_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

}  // namespace

int flock(int fd, int operation) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    // The zeroed OVERLAPPED sets offset 0; unlocking must name the same range as locking did.
    // LOCK_EX | LOCK_NB is 6, so it takes the lock branch with both flags set.
    OVERLAPPED whole{};
    BOOL done = FALSE;
    if ((operation & LOCK_UN) != 0) {
        done = ::UnlockFileEx(handle, 0, MAXDWORD, MAXDWORD, &whole);
    } else {
        DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
        if ((operation & LOCK_NB) != 0) {
            flags |= LOCKFILE_FAIL_IMMEDIATELY;
        }
        done = ::LockFileEx(handle, flags, 0, MAXDWORD, MAXDWORD, &whole);
    }
    if (!done) {
        errno = ErrnoOf(::GetLastError());
        return -1;
    }
    return 0;
}

// With a null resolved the runtime allocates the result, which the caller must free.
char* realpath(const char* path, char* resolved) {
    return ::_fullpath(resolved, path, resolved != nullptr ? MAX_PATH : 0);
}

int ReplacingRename(const char* from, const char* to) {
    if (!::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        errno = ErrnoOf(::GetLastError());
        return -1;
    }
    return 0;
}

void SyncFolder(const std::string&) {}
