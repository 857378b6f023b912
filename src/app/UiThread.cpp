/*
 * Runs a callable on the thread a QObject lives in, either waiting for it to finish or queueing it
 * and returning at once.
 */
#include "app/UiThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

void RunOnUiThread(QObject* context, const std::function<void()>& action) {
    // A blocking queued call to one's own thread would deadlock, so the action runs directly.
    if (QThread::currentThread() == context->thread()) {
        action();
        return;
    }
    QMetaObject::invokeMethod(
        context, [&action] { action(); }, Qt::BlockingQueuedConnection);
}

void PostToUiThread(QObject* context, std::function<void()> action) {
    QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
}
