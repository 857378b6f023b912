// What the window says when the gateway's host is set up the wrong way, against real nginx and PHP-FPM
// deployed that way: the message box names the fix first and keeps the raw words after it. And what it
// says at the first start, before any connection is set.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>

#include <optional>

#include "ModalDriver.h"
#include "UiTest.h"
#include "support/DeploymentFaults.h"
#include "support/WebSandbox.h"

namespace {

class DeploymentFaultsWebSandboxTest : public UiTest {};

TEST_F(DeploymentFaultsWebSandboxTest, UpdateTellsEachMistakeWithItsFix) {
    const std::optional<WebSandbox> web = FindWebSandbox();
    if (!web || web->noPhp3Host.empty() || web->httpsHost.empty()) {
        GTEST_SKIP() << "KEELWICK_WEB_SANDBOX_ENV names no sandbox started with --web nginx --tls --faults";
    }
    for (const DeploymentFault& fault : DeploymentFaults(*web)) {
        SCOPED_TRACE(fault.name);
        const ConnectionSettings& s = fault.settings;
        UseGateway(s.host, s.user, s.password, s.database);
        MessageBoxRecorder boxes([&fault](const MessageBoxRecorder::Seen&) {
            Snapshot(QApplication::activeModalWidget(), QString::fromStdString("fault-" + fault.name));
        });
        Control<QPushButton>(IDC_UPDATE)->click();
        ASSERT_EQ(boxes.seen.size(), 1) << "one failure, one message";
        const std::string text = boxes.seen[0].text.toStdString();
        const std::size_t advice = text.find(fault.advice);
        const std::size_t raw = text.find(fault.raw);
        EXPECT_NE(advice, std::string::npos) << text;
        EXPECT_NE(raw, std::string::npos) << text;
        EXPECT_LT(advice, raw) << "the advice comes first:\n" << text;
        EXPECT_EQ(Control<QTreeWidget>(IDC_TREE1)->topLevelItemCount(), 0);
    }
}

// The first start: no profile names a gateway, so Update says where the connection is set instead of
// sending a request to localhost:80.
TEST_F(DeploymentFaultsWebSandboxTest, AtTheFirstStartUpdatePointsToSettings) {
    QFile::remove(QString::fromStdString(DefaultProfilePath()));
    MessageBoxRecorder boxes(
        [](const MessageBoxRecorder::Seen&) { Snapshot(QApplication::activeModalWidget(), "first-start-update"); });
    Control<QPushButton>(IDC_UPDATE)->click();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Error");
    EXPECT_TRUE(boxes.seen[0].text.startsWith("No connection is set: open Settings..."))
        << boxes.seen[0].text.toStdString();
}

}  // namespace
