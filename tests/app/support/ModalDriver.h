#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>
#include <functional>

// Drives a program that runs modal loops of its own: each helper arms a timer that checks, from inside
// whatever event loop runs, for its condition, and acts once it holds. The test then calls the code
// that opens the loop (a DoModal), and the action runs inside that loop. No sleeps: a condition that
// never comes fails the test after timeoutMs and closes what is open, so that the test ends.

inline constexpr int DRIVER_TIMEOUT_MS = 15000;

// Runs action once condition() holds.
void WhenTrue(std::function<bool()> condition, std::function<void()> action, const QString& what,
              int timeoutMs = DRIVER_TIMEOUT_MS);

// Fails the test for every armed helper whose condition never came, and disarms them: the end of a test.
void ExpectNothingPending();

// Runs action on the active modal widget as soon as one of class T is up and visible.
template <class T>
void WhenModal(std::function<void(T*)> action, int timeoutMs = DRIVER_TIMEOUT_MS) {
    WhenTrue(
        [] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            return widget != nullptr && widget->isVisible();
        },
        [action] { action(qobject_cast<T*>(QApplication::activeModalWidget())); },
        QString::fromLatin1(T::staticMetaObject.className()), timeoutMs);
}

// While it lives, answers every message box that opens with OK and records what it said.
class MessageBoxRecorder {
  public:
    struct Seen {
        QString caption;
        QString text;
        QWidget* owner;  // valid only while the box is up (in onShown)
        QString ownerClass;
    };
    // onShown runs while the box is up, before it is answered.
    explicit MessageBoxRecorder(std::function<void(const Seen&)> onShown = {});
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    QList<Seen> seen;

  private:
    class QTimer* m_timer;
};

// Clicks the push button of that text in widget (the first one, searched among all its children).
void ClickButton(QWidget* widget, const QString& text);

// Grabs widget into a PNG under $KEELWICK_UI_SHOTS, when that variable names a folder.
void Snapshot(QWidget* widget, const QString& name);
