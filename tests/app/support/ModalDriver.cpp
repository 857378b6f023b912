/*
 * Lets a test answer dialogs that block it. WhenTrue() and MessageBoxRecorder poll with timers,
 * which also fire inside the event loop of a modal dialog, so they have to be set up before the
 * call that opens it. Armed waits are kept in one list, from which a wait is removed once it is
 * met or timed out; ExpectNothingPending() reports and stops the rest. A wait that times out fails
 * the test and closes what is open, so that the blocked call can return.
 */
#include "ModalDriver.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>

#include "app/KeelwickApp.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"

namespace {

constexpr int POLL_MS = 5;

// Ends every open modal loop: dialogs by rejecting them, a wait box by cancelling its request.
void CloseEverything() {
    // Bounded, because a dialog may refuse to close or open another one; without the limit this
    // would never end.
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
            // Cancels once and returns, so that the loop waiting for the request can run again and
            // finish.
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

// The helpers armed and not yet done, by what they wait for.
QHash<QTimer*, QString>& Pending() {
    // Static within the function, so that it is created at the first use and shared by all waits.
    static QHash<QTimer*, QString> pending;
    return pending;
}

}  // namespace

void WhenTrue(std::function<bool()> condition, std::function<void()> action, const QString& what,
              int timeoutMs) {
    auto* timer = new QTimer(QCoreApplication::instance());
    Pending().insert(timer, what);
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(POLL_MS);
    // Captures by copy, since the locals are gone when the timer first fires. The copied clock
    // keeps its start time. The condition is asked before the time limit, so one that comes true
    // at a late poll still counts.
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        const bool ready = condition();
        if (!ready && !clock.hasExpired(timeoutMs)) {
            return;
        }
        // Stopped and taken off the list before the action, which may open a dialog with an event
        // loop of its own, where the timer would fire again. deleteLater() waits until control is
        // back in the present loop, so the timer and this lambda outlive the action.
        timer->stop();
        timer->deleteLater();
        Pending().remove(timer);
        if (ready) {
            action();
            return;
        }
        ADD_FAILURE() << "waited in vain for: " << what.toStdString();
        CloseEverything();
    });
    timer->start();
}

void ExpectNothingPending() {
    for (auto it = Pending().begin(); it != Pending().end(); ++it) {
        ADD_FAILURE() << "never happened: " << it.value().toStdString();
        it.key()->stop();
        it.key()->deleteLater();
    }
    // Cleared after the loop, as removing entries inside it would invalidate the iterator.
    Pending().clear();
}

MessageBoxRecorder::MessageBoxRecorder(std::function<void(const Seen&)> onShown)
    : m_timer(new QTimer(QCoreApplication::instance())) {
    m_timer->setInterval(POLL_MS);
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, onShown] {
        // Only a message box is taken; any other modal dialog is left to the helper that waits for
        // it.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        QWidget* owner = box->parentWidget();
        // Copied before the box is answered, because it may no longer exist after that.
        const Seen shown{
            box->windowTitle(), box->text(), owner,
            owner != nullptr ? QString::fromLatin1(owner->metaObject()->className()) : QString()};
        seen << shown;
        if (onShown) {
            onShown(shown);
        }
        // A box without an OK button is rejected, so that it cannot block the test either.
        box->button(QMessageBox::Ok) != nullptr ? box->button(QMessageBox::Ok)->click() : box->reject();
    });
    m_timer->start();
}

MessageBoxRecorder::~MessageBoxRecorder() {
    // The timer's lambda uses this object, so the timer must not outlive it. Deleting it also ends
    // the answering of boxes at the end of the recorder's scope.
    delete m_timer;
}

void ClickButton(QWidget* widget, const QString& text) {
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        // The whole text has to match, an "&" for a shortcut included. The first match is clicked,
        // and the search goes through nested children too.
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << widget->windowTitle().toStdString();
}

void Snapshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("KEELWICK_UI_SHOTS");
    // Without the variable no picture is taken, and the tests run the same.
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
