// The wait box: its worker, the blocking calls from it, progress, and the Cancel of a request that hangs.
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <QtTest/QTest>
#include <cstdlib>

#include "ModalDriver.h"
#include "UiTest.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"
#include "support/ScriptedGateway.h"

namespace {

// Runs wait box jobs, mostly against a scripted gateway, and checks the box, the main window and
// the stored results during and after them. DoModal blocks until the box ends, so whatever has to
// happen while it is open is installed beforehand, as a message box recorder or a WhenModal or
// WhenTrue callback. Outcomes are read afterwards from the application's query object or schema.
// The script's replies are listed in the order of the job's requests.
class WaitBoxTest : public UiTest {
  protected:
    void Serve(std::vector<ScriptedResponse> script) {
        // On a later call the new server starts before the old one is destroyed, and the
        // application is then pointed at its address. Requests are counted afresh for each server.
        server = std::make_unique<ScriptedHttpServer>(std::move(script));
        UseGateway(server->HostSetting());
    }

    // Runs one job behind a wait box, as the main window's handlers do.
    static void RunJob(WaitMode mode, const std::string& sql = {}) {
        CWaitDlg wait;
        wait.m_message = mode == WAIT_LOAD_SCHEMA ? "Geting database structure." : "Sending request.";
        wait.m_mode = mode;
        wait.m_sql = sql;
        // The mode decides which job runs, so it and the SQL have to be set before this call. It
        // returns when the box has ended.
        wait.DoModal();
    }

    CDbQuery& Query() { return app->GetQuery(); }

    std::unique_ptr<ScriptedHttpServer> server;
};

TEST_F(WaitBoxTest, QueryAndExecuteJobsEndTheBoxAndTheOutcomeIsReadableAtOnce) {
    Serve({ScriptedResponse::Http(OkReply({"id", "name"}, {{"1", "one"}, {"2", "two"}})),
           ScriptedResponse::Http("ok!\n")});
    MessageBoxRecorder boxes;

    RunJob(WAIT_QUERY, "select id, name from t");
    EXPECT_EQ(Query().GetError(), "");
    EXPECT_EQ(Query().GetRowCount(), 2);
    // A row has to be fetched before its values are read. Columns count from zero, so 1 is name.
    ASSERT_TRUE(Query().NextRow());
    EXPECT_EQ(Query().GetValue(1), "one");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(dialog->isEnabled());

    RunJob(WAIT_EXECUTE, "delete from t where id = 1");
    EXPECT_EQ(Query().GetError(), "");
    EXPECT_EQ(Query().GetRowCount(), 2);  // a statement leaves the rows of the last query
    ASSERT_EQ(server->Requests().size(), 2u);
    EXPECT_EQ(server->Requests()[1].body, FormBody("delete from t where id = 1"));
    EXPECT_TRUE(boxes.seen.isEmpty());
}

TEST_F(WaitBoxTest, AModeWithoutAJobClosesAtOnceAndSendsNothing) {
    Serve({});
    // None of these values names a job, so DoModal has to return by itself; otherwise the loop
    // would hang here.
    for (WaitMode mode : {0, 4, -1}) {
        SCOPED_TRACE(mode);
        CWaitDlg wait;
        wait.m_mode = mode;
        wait.DoModal();
        // Qt marks a widget once it has been shown or hidden on purpose.
        EXPECT_FALSE(wait.testAttribute(Qt::WA_WState_ExplicitShowHide));
    }
    // The script is empty, but the server still counts connections, so a stray request would show
    // here.
    EXPECT_EQ(server->ConnectionCount(), 0);
}

// One way in which reading the second table's fields can fail, with the message box expected for
// it.
struct LoadFailure {
    const char* name;
    ScriptedResponse reply;
    const char* caption;  // of the one message box shown
    const char* text;
};

TEST_F(WaitBoxTest, ALoadErrorIsShownFromTheWorkerWhileTheBoxStaysOpen) {
    // Text after "Error:" is shown unchanged, with its leading blank and line break. The capital
    // matters: "error: nope" counts as an unknown answer. For a server error page the box names
    // the HTTP status in place of the page's content.
    const LoadFailure failures[] = {
        {"gateway error", ScriptedResponse::Http("Error: Table 'shop.b' doesn't exist\n"), "Error",
         " Table 'shop.b' doesn't exist\n"},
        {"web server page",
         ScriptedResponse::Http("<html>Internal Server Error</html>\n", "500 Internal Server Error"), "Error",
         " The gateway failed on the host (HTTP 500 Internal Server Error); its error log says why."},
        {"lower-case error word", ScriptedResponse::Http("error: nope\n"), "Error", "Unknown server error"},
    };
    for (const LoadFailure& f : failures) {
        SCOPED_TRACE(f.name);
        // After the first reply the load asks for the list of tables and then for the fields of
        // one table at a time. The fields of a arrive, and the reply for b is the failing one.
        Serve({ScriptedResponse::NoInformationSchema(),
               ScriptedResponse::Http(OkReply({"Tables_in_shop"}, {{"a"}, {"b"}, {"c"}})),
               ScriptedResponse::Http(OkReply({"Field", "Type", "Null", "Key", "Default", "Extra"},
                                              {{"id", "int(11)", "NO", "PRI", "", ""}})),
               f.reply});
        bool boxOpenMeanwhile = false;
        bool mainWindowDisabledMeanwhile = false;
        // The callback runs while the message box is up, which is the moment to see that the wait
        // box owns it and that the main window is disabled.
        MessageBoxRecorder boxes([&](const MessageBoxRecorder::Seen& seen) {
            auto* owner = qobject_cast<CWaitDlg*>(seen.owner);
            boxOpenMeanwhile = owner != nullptr && owner->isVisible();
            mainWindowDisabledMeanwhile = !dialog->isEnabled();
        });
        RunJob(WAIT_LOAD_SCHEMA);

        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].caption, f.caption);
        EXPECT_EQ(boxes.seen[0].text, f.text);
        EXPECT_TRUE(boxOpenMeanwhile);
        EXPECT_TRUE(mainWindowDisabledMeanwhile);
        EXPECT_TRUE(dialog->isEnabled());
        // Tables before the failed one have their fields, the failed one and later ones only names.
        std::string name;
        ASSERT_EQ(app->m_schema.GetTableCount(), 3);
        // GetTable returns the number of fields and writes the table's name into its second
        // argument.
        EXPECT_EQ(app->m_schema.GetTable(0, name), 1);
        EXPECT_EQ(app->m_schema.GetTable(1, name), 0);
        EXPECT_EQ(app->m_schema.GetTable(2, name), 0);
        EXPECT_EQ(name, "c");
        // The first attempt, the table list and the fields of a and b make four requests; the load
        // stops before c.
        EXPECT_EQ(server->Requests().size(), 4u);
    }
}

TEST_F(WaitBoxTest, AnUnreachableGatewayShowsOnlyTheTransportsOwnDescription) {
    UseGateway("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    for (WaitMode mode : {WAIT_LOAD_SCHEMA, WAIT_QUERY}) {
        SCOPED_TRACE(mode);
        MessageBoxRecorder boxes;
        RunJob(mode, "select 1");
        ASSERT_EQ(boxes.seen.size(), 1);
        // A box that serves no named command says "Error" over the transport's description.
        EXPECT_EQ(boxes.seen[0].caption, "Error");
        EXPECT_TRUE(boxes.seen[0].text.startsWith("Nothing answers at \"127.0.0.1:"))
            << boxes.seen[0].text.toStdString();
        EXPECT_TRUE(boxes.seen[0].text.contains("\nThe request to http://127.0.0.1:"))
            << boxes.seen[0].text.toStdString();
        EXPECT_EQ(boxes.seen[0].ownerClass, "CWaitDlg");
        // The description went into the message box, so the query's error is the bare word with
        // nothing after it.
        EXPECT_EQ(Query().GetError(), "Error:");
    }
}

TEST_F(WaitBoxTest, NothingEndsTheBoxUntilCancelComesAfterThreeSecondsThenEscAndTheCloseBoxCancelToo) {
    // How the operator cancels once the box offers it: Esc, or the close box; Cancel has the focus.
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Esc");
        // The first reply gives the query object a row that a later failure could lose. The second
        // connection is held without an answer, so that job hangs until it is cancelled.
        Serve({ScriptedResponse::Http(OkReply({"n"}, {{"41"}})), ScriptedResponse::Raw({}, ConnectionEnd::Hold)});
        RunJob(WAIT_QUERY, "select 41");
        ASSERT_EQ(Query().GetError(), "");

        MessageBoxRecorder boxes;
        QElapsedTimer sinceOpen;
        bool stillOpen = false;
        bool cancelHiddenAtFirst = false;
        bool cancelHasFocus = false;
        qint64 cancelAfterMs = 0;
        WhenModal<CWaitDlg>([&](CWaitDlg* box) {
            EXPECT_FALSE(dialog->isEnabled());
            EXPECT_EQ(box->windowHandle()->transientParent(), dialog->windowHandle());
            EXPECT_FALSE(box->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
            // Centred over the main window, give or take the rounding of odd sizes.
            const QPoint offset = box->frameGeometry().center() - dialog->frameGeometry().center();
            EXPECT_LE(std::abs(offset.x()), 2);
            EXPECT_LE(std::abs(offset.y()), 2);
            auto* cancel = box->findChild<QPushButton*>("cancel");
            cancelHiddenAtFirst = cancel != nullptr && cancel->isHidden();
            // Before Cancel is offered, no key, click or close ends the box.
            QTest::keyClick(box, Qt::Key_Escape);
            QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClick(box, Qt::Key_Enter);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, 5));
            box->close();
            box->reject();
            box->accept();
            // Read after all the attempts above, so a single one that got through would show here.
            stillOpen = box->isVisible() && QApplication::activeModalWidget() == box;
            // box and cancel are copied because this callback runs after the outer one has
            // returned. What is captured by reference belongs to the test body, which is still
            // waiting in RunJob.
            WhenTrue([cancel] { return cancel->isVisible(); },
                     [&, box, cancel] {
                         cancelAfterMs = sinceOpen.elapsed();
                         cancelHasFocus = box->focusWidget() == cancel;
                         ExpectAccessibleNames(box);
                         Snapshot(box, "wait-box-cancel");
                         // Enter is no deliberate press; Esc and the close box are.
                         QTest::keyClick(cancel, Qt::Key_Return);
                         // A button that is still enabled shows that Enter has not started the
                         // cancelling.
                         EXPECT_TRUE(cancel->isEnabled());
                         if (closeBox) {
                             box->close();
                         } else {
                             QTest::keyClick(cancel, Qt::Key_Escape);
                         }
                     },
                     "Cancel");
        });
        sinceOpen.start();  // the box's own clock starts later, inside DoModal
        RunJob(WAIT_QUERY, "select sleep(60)");

        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(cancelHiddenAtFirst);
        EXPECT_TRUE(cancelHasFocus);
        // The test's clock starts before the box's, so the time measured here includes the whole
        // delay and a lower limit is enough.
        EXPECT_GE(cancelAfterMs, CWaitDlg::CANCEL_DELAY_MS);
        EXPECT_TRUE(dialog->isEnabled());
        // A transport failure without a message box, and the rows of the last query still there.
        EXPECT_TRUE(boxes.seen.isEmpty());
        EXPECT_EQ(Query().GetError(), "Error:");
        ASSERT_EQ(Query().GetRowCount(), 1);
        ASSERT_TRUE(Query().NextRow());
        EXPECT_EQ(Query().GetValue(0), "41");
    }
}

TEST_F(WaitBoxTest, ALoadShowsHowFarItIsAndACancelledLoadEndsAsAFailedOne) {
    const auto desc = ScriptedResponse::Http(OkReply({"Field", "Type", "Default"}, {{"id", "int(11)", ""}}));
    // The reply for the second table never comes, which stops the load at a known point: a is
    // done, b is under way and c has not been asked for.
    Serve({ScriptedResponse::NoInformationSchema(),
           ScriptedResponse::Http(OkReply({"Tables_in_shop"}, {{"a"}, {"b"}, {"c"}})), desc,
           ScriptedResponse::Raw({}, ConnectionEnd::Hold)});
    MessageBoxRecorder boxes;
    QString message;
    int value = -1;
    int maximum = -1;
    WhenTrue(
        [] {
            // This is polled from before the box opens, so both the box and its label may still be
            // null.
            auto* box = qobject_cast<CWaitDlg*>(QApplication::activeModalWidget());
            auto* progress = box != nullptr ? box->findChild<QLabel*>("progress") : nullptr;
            return progress != nullptr && progress->isVisible() && progress->text() == "Table 2 of 3";
        },
        [&] {
            auto* box = qobject_cast<CWaitDlg*>(QApplication::activeModalWidget());
            message = box->findChild<QLabel*>("1007")->text();
            auto* bar = box->findChild<QProgressBar*>("progressBar");
            // The bar counts finished tables while the label names the one in progress, so "Table
            // 2 of 3" goes with a value of 1 and a maximum of 3.
            value = bar->value();
            maximum = bar->maximum();
            auto* cancel = box->findChild<QPushButton*>("cancel");
            WhenTrue([cancel] { return cancel->isVisible(); },
                     [box, cancel] {
                         Snapshot(box, "wait-box-progress");
                         cancel->click();
                     },
                     "Cancel");
        },
        "progress of table 2 of 3");
    RunJob(WAIT_LOAD_SCHEMA);

    EXPECT_EQ(message, "Geting database structure.");
    EXPECT_EQ(value, 1);
    EXPECT_EQ(maximum, 3);
    EXPECT_TRUE(boxes.seen.isEmpty());
    std::string name;
    // A cancelled load leaves the same partial schema as a failed one, three names with fields for
    // the first table, but it shows no message box.
    ASSERT_EQ(app->m_schema.GetTableCount(), 3);
    EXPECT_EQ(app->m_schema.GetTable(0, name), 1);
    EXPECT_EQ(app->m_schema.GetTable(1, name), 0);
    EXPECT_EQ(app->m_schema.GetTable(2, name), 0);
    EXPECT_EQ(server->Requests().size(), 4u);
}

// A wait box whose worker fails: it cannot be started (no thread left to give), or its job throws (memory
// running out in the middle of a load).
enum class WorkerFault { CannotStart, Throws };

class CFaultyWaitDlg : public CWaitDlg {
  public:
    explicit CFaultyWaitDlg(WorkerFault fault) : m_fault(fault) {}

  protected:
    // The job passed in is dropped for both faults, so no request is sent. CannotStart returns
    // false and gives the reason in error.
    bool StartWorker(std::function<void()>, std::string& error) override {
        if (m_fault == WorkerFault::CannotStart) {
            error = "Resource temporarily unavailable";
            return false;
        }
        // The base class still starts the worker, so the exception takes the way it would take
        // from a real job. Its text has to come back as "The request failed: boom".
        return CWaitDlg::StartWorker([] { throw std::runtime_error("boom"); }, error);
    }

  private:
    WorkerFault m_fault;
};

TEST_F(WaitBoxTest, AWorkerThatFailsEndsTheBoxAndTheCallerLearnsWhy) {
    struct Case {
        WorkerFault fault;
        const char* reason;  // an error box for a load, after "Error: " the error text for a request
    };
    const Case cases[] = {
        {WorkerFault::CannotStart, "The request could not be started: Resource temporarily unavailable"},
        {WorkerFault::Throws, "The request failed: boom"},
    };
    Serve({});
    // A schema from before the load, which a load that never got going has to leave as it is.
    app->m_schema.SetTableCount(1);
    app->m_schema.SetTableName(0, "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        MessageBoxRecorder boxes;
        // A failed request shows no message box. The reason goes into the query's error, as in
        // "Error: The request failed: boom", for the caller to read.
        for (WaitMode mode : {WAIT_QUERY, WAIT_EXECUTE}) {
            CFaultyWaitDlg wait(c.fault);
            wait.m_mode = mode;
            wait.m_sql = "select 1";
            wait.DoModal();
            EXPECT_EQ(Query().GetError(), std::string("Error: ") + c.reason);
        }
        EXPECT_TRUE(boxes.seen.isEmpty());

        CFaultyWaitDlg load(c.fault);
        load.m_mode = WAIT_LOAD_SCHEMA;
        load.DoModal();
        // The two requests above added nothing to this recorder, so the one box comes from the
        // load. It shows the reason without the "Error: " prefix, as the caption carries that
        // word.
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].caption, "Error");
        EXPECT_EQ(boxes.seen[0].text, c.reason);
        EXPECT_EQ(app->m_schema.GetTableCount(), 1);
        EXPECT_EQ(server->ConnectionCount(), 0);
        EXPECT_TRUE(dialog->isEnabled());
    }
}

}  // namespace
