/*
 * SyncFolder ignores failures, as it has no way to report them; ReplacingRename hands back
 * rename's result and errno.
 */
#include "settings/FileApi.h"

#include <cstdio>

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int ReplacingRename(const char* from, const char* to) {
    return std::rename(from, to);
}
