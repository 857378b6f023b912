#pragma once

#include <string>
#include <vector>

// What the program's own arguments ask for, read before any window system is asked for, so that
// --help, --version and a mistyped option are answered without a display.
struct ProgramArguments {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // The option that was not understood, for a refusal.
    std::string unknown;
    bool styleChosen = false;
    bool platformChosen = false;
};

ProgramArguments ReadProgramArguments(const std::vector<std::string>& args);

// The usage line alone, for the answer to a command line that cannot be used.
std::string ProgramShortUsage();
// The text of --help: every option of the program, and where the profile is.
std::string ProgramUsage(const std::string& profilePath);
