#pragma once

#include <string>
#include <vector>

inline constexpr int EXIT_NO_ORPHANS = 0;
inline constexpr int EXIT_ORPHANS = 1;
inline constexpr int EXIT_FAILED = 2;

// The whole command: arguments without the program name in, exit status out.
int RunCheck(const std::vector<std::string>& args);
