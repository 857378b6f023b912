/*
 * Walks the arguments from left to right and returns at the first one that settles the outcome:
 * help, version, or an argument that neither this program nor the two tables of Qt options know.
 * Qt options are only recognised and skipped over, with a note of whether a style or a platform
 * was among them. If the walk reaches its end, the action stays at its default, Run.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace {

// The options that QApplication itself reads (with a value, then without one). They are passed on as
// they are; anything else is a mistake of the caller's and is named, rather than silently ignored.
constexpr std::array<std::string_view, 9> QT_OPTIONS_WITH_VALUE = {
    "-style", "-stylesheet", "-platform", "-platformpluginpath", "-platformtheme",
    "-display", "-geometry", "-qwindowgeometry", "-qwindowtitle"};
constexpr std::array<std::string_view, 5> QT_FLAGS = {"-reverse", "-nograb", "-dograb", "-sync", "-widgetcount"};

template <std::size_t N>
bool Holds(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

ProgramArguments ReadProgramArguments(const std::vector<std::string>& args) {
    ProgramArguments result;
    // Starts at the first element, so args must come without the program's own name, which would
    // be refused as unknown.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--version") {
            result.action = ProgramArguments::Action::Version;
            return result;
        }
        if (arg == "--help" || arg == "-h") {
            result.action = ProgramArguments::Action::Help;
            return result;
        }
        // "-style=NAME" gives "-style"; without a '=' find returns npos and substr keeps the whole
        // argument.
        const std::string_view name = arg.substr(0, arg.find('='));
        const bool withValue = Holds(QT_OPTIONS_WITH_VALUE, name);
        // Flags are compared whole, so "-sync" passes but "-sync=1" is refused.
        if (!withValue && !Holds(QT_FLAGS, arg)) {
            result.action = ProgramArguments::Action::Refuse;
            result.unknown = std::string(arg);
            return result;
        }
        // An equal name means there was no '=', so the value has to be the next argument.
        if (withValue && name == arg) {
            if (i + 1 >= args.size()) {
                result.action = ProgramArguments::Action::Refuse;
                result.unknown = std::string(arg) + " (without its value)";
                return result;
            }
            // Steps over the value so that it is not judged as an option: in "-style --help" the
            // second word counts as the style's value and no help is shown.
            ++i;
        }
        result.styleChosen = result.styleChosen || name == "-style";
        result.platformChosen = result.platformChosen || name == "-platform";
    }
    return result;
}

std::string ProgramShortUsage() {
    return "Usage: keelwick [--help] [--version] [Qt options]\n";
}

std::string ProgramUsage(const std::string& profilePath) {
    return ProgramShortUsage() +
           "Finds the orphan rows between two tables of a MySQL database through its web gateway.\n"
           "\n"
           "  -h, --help     show this help and exit\n"
           "  --version      print the version and exit\n"
           "  Qt options     -style NAME, -platform NAME, -display DISPLAY, -geometry WxH+X+Y, -reverse\n"
           "                 and the other options of every Qt program\n"
           "\n"
           "The connection settings live in " +
           profilePath +
           ".\n"
           "keelwick-check runs the same check on the command line (keelwick-check --help).\n";
}
