/*
 * Builds the messages for an unusable command line as strings and prints nothing itself.
 */
#include "output/CommandLineText.h"

std::string CommandLineMistake(std::string_view program, std::string_view problem, std::string_view usage) {
    std::string text;
    text.append(program).append(": ").append(problem).append("\n").append(usage);
    // Usage that lacks its last LF gets one; empty usage adds no blank line.
    if (!usage.empty() && usage.back() != '\n') {
        text.append("\n");
    }
    text.append("Try ").append(program).append(" --help for every option.\n");
    return text;
}

std::string UnknownOptionProblem(std::string_view option) {
    return "unknown option " + std::string(option);
}
