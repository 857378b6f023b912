#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeelwickApp.h"
#include "output/CommandLineText.h"
#include "settings/ConnectionSettings.h"

int main(int argc, char* argv[]) {
    // Answered before any window system is asked for, so that it works without a display.
    const ProgramArguments args = ReadProgramArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (args.action) {
        case ProgramArguments::Action::Version:
            std::printf("keelwick %s\n", KEELWICK_VERSION);
            return 0;
        case ProgramArguments::Action::Help:
            std::fputs(ProgramUsage(DefaultProfilePath()).c_str(), stdout);
            return 0;
        case ProgramArguments::Action::Refuse:
            std::fputs(CommandLineMistake("keelwick", UnknownOptionProblem(args.unknown), ProgramShortUsage()).c_str(),
                       stderr);
            return 2;
        case ProgramArguments::Action::Run:
            break;
    }
    const bool platformChosen = args.platformChosen || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#if defined(Q_OS_LINUX)
    // Without a display the window system would end the program with an abort; one clear line is kinder.
    if (!platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(
            stderr,
            "keelwick: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); keelwick-check runs the "
            "check on the command line\n");
        return 2;
    }
#endif
    QApplication application(argc, argv);
    CKeelwickApp::SetUpApplication(args.styleChosen);

    CKeelwickApp app;
    app.InitInstance();
    return 0;
}
