#pragma once

#include <gtest/gtest.h>

#include <QFile>

#include <memory>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "app/ResultsList.h"
#include "settings/ConnectionSettings.h"

// A fresh application object and main window per test, with the profile pointing where the test says.
class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<CKeelwickApp>();
        // Each test starts as a first run: nothing remembered from the window of another.
        QFile::remove(QString::fromStdString(DefaultProfilePath()));
        ConnectionSettings none;
        WriteConnectionSettings(none);
        dialog = std::make_unique<CKeelwickDlg>();
        app->SetMainWnd(dialog.get());
        dialog->show();
    }

    // Runs the main window's own modal loop; it has to be hidden first to become modal.
    int RunMainWindow() {
        dialog->hide();
        return dialog->DoModal();
    }
    void TearDown() override {
        ExpectNothingPending();
        dialog.reset();
        app.reset();
    }

    static void UseGateway(const std::string& host, const std::string& user = "reader",
                           const std::string& password = "pw-test", const std::string& database = "shop") {
        ASSERT_TRUE(WriteConnectionSettings(ConnectionSettings{host, user, password, database}));
    }

    template <class T>
    T* Control(int id) const {
        T* control = dialog->findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << "no control " << id;
        return control;
    }

    // The mark of every row of the list, in the list's order.
    std::vector<int> Statuses() const {
        std::vector<int> statuses;
        const CResultsModel& model = dialog->ResultsList()->Model();
        for (int item = 0; item < model.GetItemCount(); ++item) {
            statuses.push_back(model.GetStatus(item));
        }
        return statuses;
    }

    // Every visible control of window carries a name for assistive technology.
    static void ExpectAccessibleNames(QWidget* window) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isWindow() || !widget->isVisibleTo(window) || widget->parentWidget() != window) {
                continue;
            }
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << window->windowTitle().toStdString() << ": " << widget->metaObject()->className() << " "
                << widget->objectName().toStdString();
        }
    }

    std::unique_ptr<CKeelwickApp> app;
    std::unique_ptr<CKeelwickDlg> dialog;
};
