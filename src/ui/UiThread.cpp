#include "ui/UiThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace {

// What a blocking call's caller waits on: set once the user-interface thread has run the action, or has
// dropped it because its context went first.
struct CallDone {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
};

// One call handed to the user-interface thread: a receiver of its own, moved to that thread, whose event
// runs the action there. The hand-over is made of standard atomics, mutexes and condition variables
// rather than Qt's blocking connection, so that a checker of data races sees the order it creates: what
// the caller wrote before the call is seen by the action, and what the action wrote is seen by the
// caller after it returns. Qt's own queue offers the same order but keeps it inside Qt.
class CUiCall : public QObject {
  public:
    CUiCall(QObject* context, std::function<void()> action, CallDone* done)
        : m_context(context), m_action(std::move(action)), m_done(done) {}

    // Hands the call and its event to context's thread; nothing of the caller's touches either after.
    void Post(QEvent* e) {
        QThread* target = m_context->thread();
        // After the move, which sends this object an event of its own on the caller's thread: that
        // event's reads come before the store, so the user-interface thread, which loads it first, sees
        // them done before it runs the action and deletes the call.
        moveToThread(target);
        m_handedOver.store(true, std::memory_order_release);
        QCoreApplication::postEvent(this, e);
    }

    bool event(QEvent* e) override {
        // First, before the event itself is read: the event was made by the caller too.
        const bool handedOver = m_handedOver.load(std::memory_order_acquire);
        if (e->type() != QEvent::User) {
            return QObject::event(e);
        }
        if (handedOver && !m_context.isNull()) {
            m_action();
        }
        if (m_done != nullptr) {
            std::lock_guard<std::mutex> lock(m_done->mutex);
            m_done->done = true;
            // Under the lock: the caller cannot wake, and let its CallDone go, before this returns.
            m_done->changed.notify_one();
        }
        deleteLater();
        return true;
    }

  private:
    QPointer<QObject> m_context;
    std::function<void()> m_action;
    CallDone* m_done;  // null for a call nobody waits for
    std::atomic<bool> m_handedOver{false};
};

void HandOver(QObject* context, std::function<void()> action, CallDone* done) {
    auto* call = new CUiCall(context, std::move(action), done);
    call->Post(new QEvent(QEvent::User));
}

}  // namespace

void RunOnUiThread(QObject* context, const std::function<void()>& action) {
    if (QThread::currentThread() == context->thread()) {
        action();
        return;
    }
    CallDone done;
    HandOver(context, [&action] { action(); }, &done);
    std::unique_lock<std::mutex> lock(done.mutex);
    done.changed.wait(lock, [&done] { return done.done; });
}

void PostToUiThread(QObject* context, std::function<void()> action) {
    HandOver(context, std::move(action), nullptr);
}
