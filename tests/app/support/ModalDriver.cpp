#include "ModalDriver.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/KeelwickApp.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"

namespace {

constexpr int POLL_MS = 5;

// Ends every open modal loop: dialogs by rejecting them, a wait box by cancelling its request.
void CloseEverything() {
    for (int guard = 0; guard < 20; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            // A loop run on a window that was already shown is not modal, yet it waits all the same.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog->isVisible()) {
                    dialog->reject();
                }
            }
            return;
        }
        if (qobject_cast<CWaitDlg*>(modal) != nullptr) {
            KeelwickApp().GetQuery().Cancel();
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }
}

}  // namespace

void WhenTrue(std::function<bool()> condition, std::function<void()> action, const QString& what, int timeoutMs) {
    auto* timer = new QTimer(QCoreApplication::instance());
    auto* waited = new int(0);
    timer->setInterval(POLL_MS);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        *waited += POLL_MS;
        if (condition()) {
            timer->stop();
            timer->deleteLater();
            delete waited;
            action();
            return;
        }
        if (*waited >= timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete waited;
            ADD_FAILURE() << "waited in vain for: " << what.toStdString();
            CloseEverything();
        }
    });
    timer->start();
}

void ClickButton(QWidget* widget, const QString& text) {
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << widget->windowTitle().toStdString();
}

void Snapshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("KEELWICK_UI_SHOTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
