#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CheckRun.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // The rows go out byte for byte as on Linux: no CR put before each LF, no byte read as the end of a file.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    try {
        return RunCheck(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keelwick-check: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "keelwick-check: unexpected failure\n");
    }
    return EXIT_FAILED;
}
