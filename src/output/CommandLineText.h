#pragma once

#include <string>
#include <string_view>

// How both programs answer a command line they cannot use, in one wording: the program's name and what is
// wrong, the short usage, and where every option is described. usage holds whole lines.
std::string CommandLineMistake(std::string_view program, std::string_view problem, std::string_view usage);

// The problem of an option that a program does not know.
std::string UnknownOptionProblem(std::string_view option);
