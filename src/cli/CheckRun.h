#pragma once

#include <string>
#include <vector>

inline constexpr int EXIT_NO_ORPHANS = 0;
inline constexpr int EXIT_ORPHANS = 1;
inline constexpr int EXIT_FAILED = 2;
// --all found no relationship to check: a CI job must not pass on nothing.
inline constexpr int EXIT_NOTHING_CHECKED = 3;

// The whole command: arguments without the program name in, exit status out.
int RunCheck(const std::vector<std::string>& args);
