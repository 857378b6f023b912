// Delete and Undo Delete in the main window against the sandbox: the copy written before the Delete puts
// every row back exactly, whatever its values hold.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/WindowState.h"
#include "ModalDriver.h"
#include "SandboxUiTest.h"
#include "app/ResultsList.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/WaitDlg.h"
#include "schema/SchemaLoader.h"
#include "settings/ConnectionSettings.h"
#include "statements/DeleteEffects.h"
#include "support/CatalogBuilder.h"
#include "support/SandboxGateway.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// A second client of the server, as its root, that stays connected: to hold a lock while a Delete waits.
class RootSession {
  public:
    explicit RootSession(const std::string& database) {
        const std::string command = "mariadb --defaults-file='" + Env("KEELWICK_SANDBOX_ROOT_CONFIG") + "' --socket='" +
                                    Env("KEELWICK_SANDBOX_SOCKET") + "' '" + database + "' >/dev/null";
        m_pipe = ::popen(command.c_str(), "w");
    }
    ~RootSession() { Close(); }
    RootSession(const RootSession&) = delete;
    RootSession& operator=(const RootSession&) = delete;

    void Send(const std::string& sql) {
        if (m_pipe != nullptr) {
            std::fputs((sql + "\n").c_str(), m_pipe);
            std::fflush(m_pipe);
        }
    }
    void Close() {
        if (m_pipe != nullptr) {
            ::pclose(m_pipe);
            m_pipe = nullptr;
        }
    }

  private:
    FILE* m_pipe = nullptr;
};

// The first value that a query run as the sandbox's root answers with (empty text for none): for what
// the gateway's own login cannot see, such as a session inside a trigger of root's.
std::string RootValue(const std::string& sql) {
    const std::string command = "mariadb --defaults-file='" + Env("KEELWICK_SANDBOX_ROOT_CONFIG") + "' -N --socket='" +
                                Env("KEELWICK_SANDBOX_SOCKET") + "' -e \"" + sql + "\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string value = read ? line : "";
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
        value.pop_back();
    }
    return value;
}

class DeleteUndoSandboxTest : public SandboxUiTest {
  protected:
    void SetUp() override {
        SandboxUiTest::SetUp();
        NoQuestionBeforeADelete();
    }
    void TearDown() override {
        if (SandboxConnection()) {
            Run("drop table if exists " + grandchild + ", " + child + ", " + parent);
        }
        UiTest::TearDown();
    }

    void Run(const std::string& sql) {
        CDbQuery& db = app->GetQuery();
        db.Execute(sql);
        ASSERT_EQ(db.GetError(), "") << sql;
    }

    // Every value of the table, exactly, in a fixed order, and the server's own checksum of it.
    std::vector<std::string> Table() {
        return ExactRows(app->GetQuery(), "select *, hex(f), hex(bl) from " + child + " order by id", child);
    }

    void MakeTables();
    void CheckAll();

    // Answers the next message box with OK; its text goes to *text, which must outlive the box.
    static void ExpectMessage(std::string* text) {
        WhenModal<QMessageBox>([text](QMessageBox* box) {
            *text = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
    }

    // A child of the given definition (its id column, k, and engine) filled by insert, a parent of key 1,
    // the structure loaded and the check run on child.k against parent.k; every orphan row selected.
    void CheckNewChild(const std::string& definition, const std::string& insert, int orphans) {
        Run("drop table if exists " + child + ", " + parent);
        Run("create table " + child + " " + definition);
        Run("create table " + parent + " (k int)");
        Run("insert into " + parent + " values (1)");
        Run("insert into " + child + " " + insert);
        ASSERT_TRUE(LoadSchema(app->m_schema, app->GetQuery(), [](const std::string& e) { ADD_FAILURE() << e; }));
        dialog->m_field1 = FindField(app->m_schema, child, "k");
        dialog->m_field2 = FindField(app->m_schema, parent, "k");
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
        dialog->OnCheck();
        ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), orphans);
        dialog->ResultsList()->selectAll();
    }

    // A second session holds the lock of the child's row 3, on which a delete of it waits.
    static void HoldRowThree(RootSession& lock, const std::string& child) {
        lock.Send("begin; select id from " + child + " where id = 3 for update;");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // The id of the gateway's session that runs a delete of the child, or empty text when none does.
    std::string DeleteInFlight() {
        probe.Query("select id from information_schema.processlist where info like 'delete a from " + child +
                    " %' and id <> connection_id()");
        return probe.GetError().empty() && probe.SeekRow(0) ? probe.GetValue(0) : std::string();
    }

    bool WaitUntilNoDeleteRuns() {
        for (int n = 0; n < 200 && !DeleteInFlight().empty(); ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return DeleteInFlight().empty();
    }

    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        probe.Query("select id from " + child + " order by id");
        while (probe.NextRow()) {
            ids.push_back(probe.GetValue(0));
        }
        return ids;
    }

    CDbQuery probe{MakeCurlTransport(), nullptr, [this] { return settings; }};
    const std::string child = "kw_undo_child_" + std::to_string(::getpid());
    const std::string parent = "kw_undo_parent_" + std::to_string(::getpid());
    const std::string grandchild = "kw_undo_grandchild_" + std::to_string(::getpid());
};

// Rows of every kind of value; the orphans are the rows of keys NULL, '' and A\xFFB (two rows).
void DeleteUndoSandboxTest::MakeTables() {
    Run("drop table if exists " + grandchild + ", " + child + ", " + parent);
    Run("create table " + child +
        " (id int not null primary key, k varbinary(8), t text, n int, f float, b bit(8), bl blob, "
        "d datetime(6), e enum('x','y'), c varchar(20) character set latin1)");
    Run("create table " + parent + " (k varbinary(8))");
    Run("insert into " + parent + " values (x'00'), ('p')");
    Run("insert into " + child + " values "
        "(1, x'41FF42', concat('tab', char(9), 'lf', char(10), 'cr', char(13), 'q''\\\\'), 7, 1.0000001, 65, "
        "x'00FF0A09', '0000-00-00 00:00:00', 'y', 'caf\xc3\xa9'), "
        "(2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(3, x'00', 'has a parent', 1, 2, 1, '', '2020-01-02 03:04:05.678901', 'x', ''), "
        "(4, '', '', 0, -3.4028234e38, 255, x'', '2021-01-01', 'x', 'z'), "
        "(5, x'41FF42', 'second row of a key', 2, 0.1, 0, NULL, NULL, NULL, NULL)");
}

void DeleteUndoSandboxTest::CheckAll() {
    ASSERT_TRUE(LoadSchema(app->m_schema, app->GetQuery(), [](const std::string& e) { ADD_FAILURE() << e; }));
    dialog->m_field1 = FindField(app->m_schema, child, "k");
    dialog->m_field2 = FindField(app->m_schema, parent, "k");
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), 4);  // NULL, '', and the two rows of A\xFFB
    dialog->ResultsList()->selectAll();
}

TEST_F(DeleteUndoSandboxTest, UndoPutsBackEveryDeletedRowByteForByte) {
    MakeTables();
    const std::vector<std::string> before = Table();
    CheckAll();
    CResultsList* list = dialog->ResultsList();

    // One key a batch, so that the copy grows batch by batch.
    dialog->m_deleteBatchBytes = 1;
    std::string told;
    ExpectMessage(&told);
    dialog->OnDelete();
    EXPECT_NE(told.find("4 rows deleted."), std::string::npos) << told;
    const std::string folder = qEnvironmentVariable("XDG_DATA_HOME").toStdString() + "/Keelwick/deleted/";
    const std::size_t at = told.find(folder);
    ASSERT_NE(at, std::string::npos) << told;
    const std::string path = told.substr(at, told.find(';', at) - at);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.substr(0, folder.size() - 1)).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (int item = 0; item < 4; ++item) {
        EXPECT_EQ(list->Model().GetStatus(item), ROW_DELETED);
    }
    EXPECT_EQ(Table().size(), 2u) << "row 3 and the checksum";

    // The row menu offers the Undo while the list shows the Delete.
    dialog->OnRClickList(QPoint());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QAction* undo = nullptr;
    for (QAction* action : menu->actions()) {
        undo = action->text() == "Undo Delete" ? action : undo;
    }
    ASSERT_NE(undo, nullptr);
    MessageBoxRecorder boxes;
    undo->trigger();
    menu->close();
    QCoreApplication::processEvents();  // the command runs once the menu has closed
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "4 rows put back.");
    EXPECT_EQ(Table(), before);
    for (int item = 0; item < 4; ++item) {
        EXPECT_EQ(list->Model().GetStatus(item), ROW_PENDING);
    }
}

TEST_F(DeleteUndoSandboxTest, ARefusedBatchLeavesItsRowsOutOfTheCopy) {
    MakeTables();
    // Row 4 (key '') is referenced, so the server refuses the batch of that key.
    Run("create table " + grandchild + " (g int, foreign key (g) references " + child + " (id))");
    Run("insert into " + grandchild + " values (4)");
    const std::vector<std::string> before = Table();
    CheckAll();
    dialog->m_deleteBatchBytes = 1;
    std::string told;
    WhenModal<QMessageBox>([&told](QMessageBox* box) {
        told = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    dialog->OnDelete();
    EXPECT_TRUE(told.starts_with("Batch 2 of 3 was refused: Error: Cannot delete or update a parent row"))
        << told;
    EXPECT_NE(told.find("Before it, 1 row deleted"), std::string::npos) << told;
    const CResultsModel& model = dialog->ResultsList()->Model();
    EXPECT_EQ(model.GetStatus(0), ROW_DELETED);
    for (int item = 1; item < 4; ++item) {
        EXPECT_EQ(model.GetStatus(item), ROW_PENDING);
    }

    // The copy holds the one deleted row, so the Undo does not insert row 4 a second time.
    MessageBoxRecorder boxes;
    dialog->OnUndoDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "1 row put back.");
    EXPECT_EQ(Table(), before);
    EXPECT_EQ(model.GetStatus(0), ROW_PENDING);
}

// A statement cut off while it waits on a lock would delete once the lock went. The gateway hears the
// Cancel at once and kills it, and the server then says that it has ended: the rows are all there, and
// nothing is said or kept. Where the server cannot be asked (an account of one connection, which the
// statement holds) nobody can tell: the copy stays, and Undo puts back what went when the lock went.
TEST_F(DeleteUndoSandboxTest, AStatementWhoseOutcomeIsUnknownKeepsItsCopy) {
    enum class End { Cancel, KillTheGatewaysConnection };
    struct Case {
        const char* what;
        End end;
        bool oneConnection;
        std::string told;                   // how the message after the Delete begins; empty: none
        std::vector<std::string> idsAfter;  // once the lock is gone
        std::string undone;                 // empty: no Undo is offered
    };
    const std::vector<Case> cases = {
        {"Cancel: the statement is killed at once", End::Cancel, false, "", {"1", "2", "3"}, ""},
        {"Cancel with an account of one connection: no kill, no way to ask, the rows go with the lock",
         End::Cancel, true, "The Delete may or may not have run; its copy is kept.", {"1"}, "2 rows put back."},
        {"the gateway's connection killed", End::KillTheGatewaysConnection, false, "MySQL server has gone away", {"1", "2", "3"}, ""},
    };
    const std::string onePassword = "one-" + std::to_string(::getpid()) + "-Qx7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseGateway(settings.host, settings.user, settings.password, settings.database);
        CheckNewChild("(id int not null primary key, k int, key (k)) engine=InnoDB", "values (1, 1), (2, 2), (3, 2)",
                      2);
        if (c.oneConnection) {
            std::string sql;
            for (const char* from : {"localhost", "127.0.0.1"}) {
                const std::string who = "'keelwick_one'@'" + std::string(from) + "'";
                sql += "drop user if exists " + who + ";\ncreate user " + who + " identified by '" + onePassword +
                       "' with max_user_connections 1;\ngrant select, insert, update, delete on `" +
                       settings.database + "`.* to " + who + ";\n";
            }
            ASSERT_TRUE(RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"), sql));
            UseGateway(settings.host, "keelwick_one", onePassword, settings.database);
        }
        RootSession lock(settings.database);
        HoldRowThree(lock, child);
        WhenModal<CWaitDlg>([&](CWaitDlg* box) {
            if (c.end == End::KillTheGatewaysConnection) {
                WhenTrue([this] { return !DeleteInFlight().empty(); },
                         [this] { ASSERT_TRUE(RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"),
                                                         "kill connection " + DeleteInFlight())); },
                         "the delete waits");
                return;
            }
            auto* cancel = box->findChild<QPushButton*>("cancel");
            WhenTrue([cancel] { return cancel->isVisible(); }, [cancel] { cancel->click(); }, "Cancel");
        });
        {
            MessageBoxRecorder boxes([](const MessageBoxRecorder::Seen&) {
                Snapshot(QApplication::activeModalWidget(), "delete-outcome-unknown");
            });
            dialog->OnDelete();
            if (c.told.empty()) {
                EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
            } else {
                ASSERT_EQ(boxes.seen.size(), 1);
                const std::string told = boxes.seen[0].text.toStdString();
                EXPECT_TRUE(told.starts_with(c.told)) << told;
                if (c.oneConnection) {
                    EXPECT_NE(told.find("0 rows deleted for certain."), std::string::npos) << told;
                    EXPECT_NE(told.find("Its statement may still run: the server could not be asked"),
                              std::string::npos)
                        << told;
                }
            }
        }
        if (!c.oneConnection) {
            EXPECT_TRUE(WaitUntilNoDeleteRuns()) << "the statement runs on after the Delete has ended";
        }
        lock.Send("commit;");
        lock.Close();
        // The one connection's statement is not in the process list this test's own account sees.
        for (int n = 0; n < 100 && Ids() != c.idsAfter; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(Ids(), c.idsAfter);

        MessageBoxRecorder boxes;
        dialog->OnUndoDelete();
        if (c.undone.empty()) {
            EXPECT_TRUE(boxes.seen.isEmpty()) << "an Undo of nothing: " << boxes.seen.value(0).text.toStdString();
        } else {
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_EQ(boxes.seen[0].text.toStdString(), c.undone);
        }
        EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3"}));
        if (c.oneConnection) {
            RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"),
                       "drop user if exists 'keelwick_one'@'localhost', 'keelwick_one'@'127.0.0.1';\n");
        }
    }
}

// A Delete whose statements the server ends part way (a MyISAM table keeps what went before the kill)
// keeps its copy, and Undo puts back just what went.
TEST_F(DeleteUndoSandboxTest, AnInterruptedMyIsamDeleteKeepsItsCopyAndSaysHowManyRowsWent) {
    CheckNewChild("(id int not null primary key, k int, key (k)) engine=MyISAM",
                  "select seq, if(seq = 1, 1, 2) from seq_1_to_41", 40);
    // Every row deleted takes a while, so that the kill comes half way.
    ASSERT_TRUE(RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"),
                           "use " + settings.database + "; create trigger " + child + "_slow before delete on " +
                               child + " for each row do sleep(0.05);"));
    // A Delete that fires a trigger runs only when the settings allow it.
    std::string error;
    ASSERT_TRUE(WriteAllowCascades(DefaultProfilePath(), true, error)) << error;
    const std::vector<std::string> before = Ids();
    WhenModal<CWaitDlg>([this](CWaitDlg*) {
        const std::string sleeping =
            "select id from information_schema.processlist where info like 'do sleep%' limit 1";
        WhenTrue([sleeping] { return !RootValue(sleeping).empty(); },
                 [sleeping] {
                     std::this_thread::sleep_for(std::chrono::milliseconds(600));
                     ASSERT_TRUE(RunRootSql(Env("KEELWICK_SANDBOX_ROOT_CONFIG"), Env("KEELWICK_SANDBOX_SOCKET"),
                                            "kill query " + RootValue(sleeping)));
                 },
                 "the delete runs");
    });
    std::string told;
    {
        MessageBoxRecorder boxes;
        dialog->OnDelete();
        ASSERT_EQ(boxes.seen.size(), 1);
        told = boxes.seen[0].text.toStdString();
    }
    const std::size_t left = Ids().size() - 1;
    ASSERT_GT(left, 0u) << told;
    ASSERT_LT(left, 40u);
    const std::string gone = std::to_string(40 - left);
    EXPECT_TRUE(told.starts_with("The Delete ended with an error after it had deleted " + gone +
                                 " rows: Error: Query execution was interrupted"))
        << told;
    EXPECT_NE(told.find("A copy of them is in "), std::string::npos) << told;

    MessageBoxRecorder boxes;
    dialog->OnUndoDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(),
              gone + " rows put back; " + std::to_string(left) + " were there again.");
    EXPECT_EQ(Ids(), before);
}

// A row written with an orphan key after the copy was taken, while the delete waits on a lock: with a key
// that names a row it stays, as the copy does not hold it; without one it goes, and the message says so.
TEST_F(DeleteUndoSandboxTest, ARowWrittenBetweenTheCopyAndItsDeleteIsNeverDeletedUnsaid) {
    struct Case {
        const char* what;
        std::string idColumn;
        std::vector<std::string> idsAfter;
        std::string said;
        std::string undone;
    };
    const std::vector<Case> cases = {
        {"a primary key", "id int not null primary key", {"1", "4"}, "2 rows deleted. A copy of them is in ",
         "2 rows put back."},
        {"no key that names a row", "id int", {"1"},
         "has no key that names a row, and the Delete deleted 3 rows, but its copy holds 2 rows: rows written after "
         "the copy was taken went with the Delete, and the copy does not hold them.",
         "2 rows put back. kw_undo_child_" + std::to_string(::getpid()) +
             " has no primary key and no unique key of NOT NULL columns, so a row of the copy that was still in "
             "the table cannot be told from one that went: such a row is there twice now."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckNewChild("(" + c.idColumn + ", k int, key (k)) engine=InnoDB", "values (1, 1), (2, 2), (3, 2)", 2);
        RootSession lock(settings.database);
        HoldRowThree(lock, child);
        WhenModal<CWaitDlg>([&](CWaitDlg*) {
            WhenTrue([this] { return !DeleteInFlight().empty(); },
                     [&lock, this] { lock.Send("insert into " + child + " values (4, 2); commit;"); },
                     "the delete waits");
        });
        {
            MessageBoxRecorder boxes;
            dialog->OnDelete();
            ASSERT_EQ(boxes.seen.size(), 1);
            EXPECT_NE(boxes.seen[0].text.toStdString().find(c.said), std::string::npos)
                << boxes.seen[0].text.toStdString();
        }
        lock.Close();
        EXPECT_EQ(Ids(), c.idsAfter);
        MessageBoxRecorder boxes;
        dialog->OnUndoDelete();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].text.toStdString(), c.undone);
    }
}

// A batch that loses a deadlock is rolled back whole by the server: the Delete takes its copy afresh and
// sends it again, and says nothing but what the second sending did. The other session, heavier by the rows
// it wrote, is not the one the server chooses to roll back. (Before, the Delete stopped with the deadlock's
// error and left both rows.)
TEST_F(DeleteUndoSandboxTest, ABatchThatLosesADeadlockIsSentAgainWithItsCopyTakenAfresh) {
    CheckNewChild("(id int not null primary key, k int, n int, key (k)) engine=InnoDB",
                  "values (1, 1, 0), (2, 2, 0), (3, 2, 0)", 2);
    const std::string scratch = child + "_scratch";
    Run("create table " + scratch + " (id int primary key) engine=InnoDB");
    RootSession lock(settings.database);
    HoldRowThree(lock, child);
    WhenModal<CWaitDlg>([&](CWaitDlg*) {
        // The delete holds row 2 and waits for row 3; the other session then asks for row 2.
        WhenTrue([this] { return !DeleteInFlight().empty(); },
                 [&lock, this, scratch] {
                     lock.Send("insert into " + scratch + " select seq from seq_1_to_500; update " + child +
                               " set n = 7 where id = 2; do sleep(1); commit;");
                 },
                 "the delete waits");
    });
    {
        MessageBoxRecorder boxes;
        dialog->OnDelete();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_NE(boxes.seen[0].text.toStdString().find("2 rows deleted. A copy of them is in "), std::string::npos)
            << boxes.seen[0].text.toStdString();
    }
    lock.Close();
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1"}));
    // The second sending's copy is the one Undo reads: both rows come back, once each.
    MessageBoxRecorder boxes;
    dialog->OnUndoDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "2 rows put back.");
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3"}));
    Run("drop table " + scratch);
}

// A key of two fields: the Delete removes exactly the orphans of the whole key, batch by batch, a row
// whose key got its parent after the check stays, and Undo puts every row back as it was.
TEST_F(DeleteUndoSandboxTest, AKeyOfTwoFieldsDeletesOnlyItsOrphansAndUndoPutsThemBack) {
    Run("drop table if exists " + grandchild + ", " + child + ", " + parent);
    Run("create table " + child + " (id int not null primary key, part varbinary(8), supplier int, qty float, note text)");
    Run("create table " + parent + " (part varbinary(8) not null, supplier int not null, primary key (supplier, part))");
    Run("insert into " + parent + " values ('bolt', 1), ('nut', 2), (x'41FF', 3)");
    // Orphans: a part that the parent has with another supplier only (twice), a supplier it has with
    // another part only, a NULL in either field, a part one byte longer than a parent's.
    Run("insert into " + child + " values (1, 'bolt', 1, 1.5, 'has a parent'), (2, 'bolt', 2, 0.1, 'a'), "
        "(3, 'nut', 1, NULL, 'b'), (4, NULL, 2, 2, NULL), (5, 'nut', NULL, 3, 'c'), (6, x'41FF', 3, 4, 'bytes'), "
        "(7, x'41FF00', 3, 5, 'one byte more'), (8, 'bolt', 2, 6, 'second row of a key')");
    const auto table = [this] {
        return ExactRows(app->GetQuery(), "select id, hex(part), supplier, qty, note from " + child + " order by id", child);
    };
    const std::vector<std::string> before = table();
    ASSERT_TRUE(LoadSchema(app->m_schema, app->GetQuery(), [](const std::string& e) { ADD_FAILURE() << e; }));
    dialog->m_field1 = FindField(app->m_schema, child, "part");
    dialog->m_moreFields1 = {FindField(app->m_schema, child, "supplier")};
    dialog->m_field2 = FindField(app->m_schema, parent, "part");
    dialog->m_moreFields2 = {FindField(app->m_schema, parent, "supplier")};
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    CResultsModel& model = dialog->ResultsList()->Model();
    ASSERT_EQ(model.GetItemCount(), 6);
    dialog->ResultsList()->selectAll();

    // ('nut', 1) gets its parent between the check and the Delete: that row is no orphan any more.
    Run("insert into " + parent + " values ('nut', 1)");
    dialog->m_deleteBatchBytes = 1;  // a batch a key
    std::string told;
    ExpectMessage(&told);
    dialog->OnDelete();
    EXPECT_NE(told.find("5 rows deleted."), std::string::npos) << told;
    std::vector<std::string> left;
    for (const std::string& row : table()) {
        left.push_back(row.substr(0, row.find('|')));
    }
    EXPECT_EQ(left, (std::vector<std::string>{"1", "3", "6", left.back()})) << "the rows with a parent, and the checksum";
    std::vector<int> statuses;
    for (int item = 0; item < model.GetItemCount(); ++item) {
        statuses.push_back(model.GetStatus(item));
    }
    // In the check's order: (NULL, 2), ('A\xFF\0', 3), ('bolt', 2) twice, ('nut', NULL), ('nut', 1).
    EXPECT_EQ(statuses, (std::vector<int>{ROW_DELETED, ROW_DELETED, ROW_DELETED, ROW_DELETED, ROW_DELETED, ROW_PENDING}));

    MessageBoxRecorder boxes;
    dialog->OnUndoDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "5 rows put back.");
    EXPECT_EQ(table(), before);
    for (int item = 0; item < model.GetItemCount(); ++item) {
        EXPECT_EQ(model.GetStatus(item), ROW_PENDING);
    }
}

}  // namespace
