/*
 * Runs the command on the arguments after the program name and turns an escaping exception into a
 * stderr message and EXIT_FAILED.
 */
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CheckRun.h"

int main(int argc, char** argv) {
    try {
        return RunCheck(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keelwick-check: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "keelwick-check: unexpected failure\n");
    }
    return EXIT_FAILED;
}
