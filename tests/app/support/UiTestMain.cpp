// The runner of the user-interface tests: one QApplication on the offscreen platform (unless the caller
// chose another), and a profile folder of this process's own, so that no test touches the real profile.
#include <gtest/gtest.h>
#include <QApplication>
#include <QTemporaryDir>

#include "app/KeelwickApp.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir config;
    if (!config.isValid()) {
        return 2;
    }
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    CKeelwickApp::SetUpApplication();
    return RUN_ALL_TESTS();
}
