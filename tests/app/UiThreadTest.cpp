// The calls from a worker to the user-interface thread that the wait box is built on. Under
// ThreadSanitizer these also check that the hand-over orders the caller's data with the action's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "ModalDriver.h"
#include "ui/UiThread.h"

namespace {

TEST(UiThread, ABlockingCallRunsOnTheUiThreadBetweenTheCallersWrites) {
    QObject context;
    int before = 0;          // written by the worker before the call
    int seenByAction = -1;   // written on the user-interface thread
    int after = 0;           // written by the action, read by the worker after the call
    int seenByWorker = -1;
    QThread* ranOn = nullptr;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        before = 1;
        RunOnUiThread(&context, [&] {
            ranOn = QThread::currentThread();
            seenByAction = before;
            after = 2;
        });
        seenByWorker = after;
        finished = true;
    });
    const bool ended = QTest::qWaitFor([&] { return finished.load(); }, DRIVER_TIMEOUT_MS);
    worker.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ranOn, context.thread());
    EXPECT_EQ(seenByAction, 1);
    EXPECT_EQ(seenByWorker, 2);

    // On the user-interface thread itself the action runs at once.
    int direct = 0;
    RunOnUiThread(&context, [&] { direct = QThread::currentThread() == context.thread() ? 3 : -3; });
    EXPECT_EQ(direct, 3);
}

TEST(UiThread, PostedCallsRunInOrderAndAreDroppedWhenTheirContextGoesFirst) {
    QObject kept;
    auto gone = std::make_unique<QObject>();
    std::vector<int> ran;  // touched on the user-interface thread only
    std::promise<void> posted;
    std::thread worker([&] {
        PostToUiThread(&kept, [&ran] { ran.push_back(1); });
        PostToUiThread(gone.get(), [&ran] { ran.push_back(2); });
        PostToUiThread(&kept, [&ran] { ran.push_back(3); });
        posted.set_value();
    });
    posted.get_future().wait();
    worker.join();
    EXPECT_TRUE(ran.empty());  // nothing runs before the user-interface thread handles its events
    gone.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
}

}  // namespace
