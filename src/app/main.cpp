#include <QApplication>
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/KeelwickApp.h"
#include "output/CommandLineText.h"
#include "settings/ConnectionSettings.h"

namespace {

constexpr const char* HEADLESS_HINT =
    "keelwick-check runs the check on the command line (keelwick-check --help)\n";

// The display the program was asked to open: -display's value, else what the environment names.
std::string DisplayName(int argc, char* argv[]) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "-display" || std::string(argv[i]) == "--display") {
            return argv[i + 1];
        }
    }
    const QByteArray display = qgetenv("DISPLAY");
    return !display.isEmpty() ? display.toStdString() : qgetenv("WAYLAND_DISPLAY").toStdString();
}

// While the window system starts, its messages are held: should it fail, the window system's own words
// and its advice to reinstall would only hide the one line that says what is wrong.
std::string g_displayName;
std::vector<QString> g_held;
QtMessageHandler g_previousHandler = nullptr;

void HoldStartMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "keelwick: cannot open the display %s\n%s", g_displayName.c_str(), HEADLESS_HINT);
        std::_Exit(2);
    }
    g_held.push_back(message);
}

}  // namespace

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
        std::fprintf(stderr,
                     "keelwick: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set\n%s",
                     HEADLESS_HINT);
        return 2;
    }
#endif
    // A display that is named but cannot be opened (a stale DISPLAY) ends the window system's start with
    // a fatal message; that becomes the same one line and exit status 2.
    g_displayName = DisplayName(argc, argv);
    g_previousHandler = qInstallMessageHandler(HoldStartMessages);
    QApplication application(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    for (const QString& message : g_held) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    g_held.clear();
    CKeelwickApp::SetUpApplication();

    CKeelwickApp app;
    app.InitInstance();
    return 0;
}
