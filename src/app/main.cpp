#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/KeelwickApp.h"
#include "gateway/ConnectionSettings.h"

int main(int argc, char* argv[]) {
    bool styleChosen = false;
    bool platformChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    // Answered before any window system is asked for, so that it works without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("keelwick %s\n", KEELWICK_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf(
                "Usage: keelwick [--version]\n"
                "Finds the orphan rows between two tables of a MySQL database through its web gateway.\n"
                "The connection settings live in %s.\n",
                DefaultProfilePath().c_str());
            return 0;
        }
        styleChosen =
            styleChosen || std::strcmp(argv[i], "-style") == 0 || std::strncmp(argv[i], "-style=", 7) == 0;
        platformChosen = platformChosen || std::strcmp(argv[i], "-platform") == 0 ||
                         std::strncmp(argv[i], "-platform=", 10) == 0;
    }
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
    CKeelwickApp::SetUpApplication(styleChosen);

    CKeelwickApp app;
    app.InitInstance();
    return 0;
}
