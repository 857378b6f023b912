// Check, the results list's context menu, Delete and Add in the main window, against a scripted gateway:
// what is sent, what is shown, and how the items are marked.
#include <QAction>
#include <QContextMenuEvent>
#include <QTreeWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "UiTest.h"
#include "app/ResultsList.h"
#include "dialogs/AddRowDlg.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/WaitDlg.h"
#include "settings/ConnectionSettings.h"
#include "statements/DeleteEffects.h"
#include "settings/WindowState.h"
#include "statements/DeletedRows.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

// Replies that carry this header write NULL as \N, give a row count after a delete or insert, and
// close a result with an "end!" line that holds its number of rows. The tests that leave it out
// stand for a gateway with none of these.
const std::string EXTENDED = "X-Keelwick-Reply: 2";

// Errors travel with "200 OK" too, so it is the "Error:" at the start of the body, not the HTTP
// status, that makes a command fail in these tests.
ScriptedResponse Extended(const std::string& body) {
    return ScriptedResponse::Http(body, "200 OK", {EXTENDED});
}

// Five orphan rows of orders.customer_id against customers.id, in the order of the check's query:
// NULL, 11, 12, 12, 13.
const std::string ORPHANS =
    "ok!\ncustomer_id\tid\t\n\\N\t\\N\t\n11\t\\N\t\n12\t\\N\t\n12\t\\N\t\n13\t\\N\t\nend! 5\n";
const std::string CHECK_SQL =
    "select a.customer_id , b.id from orders a left join customers b on a.customer_id = b.id where b.id is "
    "null "
    "order by a.customer_id";
// A statement that the gateway has started on MySQL connection 77 and keeps alive, held open until the
// client cancels; and the server's word that the connection no longer runs one.
ScriptedResponse HeldStatement() {
    return ScriptedResponse::Raw(
        {"HTTP/1.0 200 OK\r\nX-Keelwick-Reply: 3\r\nX-Keelwick-Connection: 77\r\n\r\nwait!\n"},
        ConnectionEnd::Hold);
}
ScriptedResponse StatementEnded() {
    return Extended("ok!\ncommand\t\nend! 0\n");
}
// The server's word that a Delete of orders changes no other table and fires no trigger: the first
// request of every Delete.
ScriptedResponse NoEffects() {
    return Extended("ok!\nkey\ttable_name\treferenced_table_name\tdelete_rule\tconstraint_name\tcolumn_name\t"
                    "referenced_column_name\tordinal_position\t\nend! 0\n");
}
std::vector<ScriptedResponse> DeleteScript(std::vector<ScriptedResponse> replies) {
    replies.insert(replies.begin(), NoEffects());
    return replies;
}
bool IsEffectsQuery(const std::string& sql) {
    return sql.starts_with("select 'key' , r.table_name");
}
const std::string STATEMENT_END_SQL = "select command from information_schema.processlist where id = 77";
const std::string DELETE_HEAD =
    "delete a from orders a left join customers b on a.customer_id = b.id where b.id is null and ";

class RowCommandsTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        app->m_schema = MakeCatalog({{"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}}},
                                     {"customers", {{"id", "int(11)"}, {"name", "varchar(60)"}}}});
        UseGateway(server.HostSetting());
        // These tests are about what the Delete sends and marks; the copy and the question before it have
        // tests of their own.
        std::string error;
        ASSERT_TRUE(WriteKeepDeletedCopy(DefaultProfilePath(), false, error)) << error;
        ASSERT_TRUE(WriteAskBeforeDelete(DefaultProfilePath(), false, error)) << error;
        dialog->m_field1 = MakeFieldRef(0, 1);
        dialog->m_field2 = MakeFieldRef(1, 0);
    }
    void TearDown() override {
        ExpectNothingPending();
        UiTest::TearDown();
    }

    // Check, with the field chooser left by OK, answered by reply.
    void Check(const ScriptedResponse& reply) {
        // A new script replaces the replies still to come but leaves the recorded requests alone:
        // they add up over the whole test, so callers have to count what came before.
        server.SetScript({reply});
        // Armed before OnCheck, because the chooser is modal: OnCheck comes back only once the
        // chooser has been answered and the reply handled.
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) {
            Snapshot(chooser, "chooser");
            ExpectAccessibleNames(chooser);
            ExpectAccessibleNames(chooser->findChild<QWidget*>("client"));
            ClickButton(chooser, "OK");
        });
        dialog->OnCheck();
    }

    // Takes item numbers from 0 and replaces the earlier selection. Each index names column 0
    // only; the Rows flag extends it over the whole row.
    void Select(const std::vector<int>& items) {
        CResultsList* list = dialog->ResultsList();
        list->clearSelection();
        for (int item : items) {
            list->selectionModel()->select(list->Model().index(item, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    // The SQL texts that reached the gateway after the first skip requests, the form encoding undone.
    std::vector<std::string> SentSql(std::size_t skip = 0) const {
        std::vector<std::string> sql;
        const std::vector<RecordedRequest> requests = server.Requests();
        for (std::size_t r = 0; r < requests.size(); ++r) {
            const std::string& body = requests[r].body;
            const std::size_t end = std::min(body.find("&databasename="), body.size());
            std::string text;
            for (std::size_t at = 7; at < end; ++at) {
                if (body[at] == '+') {
                    text += ' ';
                } else if (body[at] == '%' && at + 2 < end) {
                    text += static_cast<char>(std::stoi(body.substr(at + 1, 2), nullptr, 16));
                    at += 2;
                } else {
                    text += body[at];
                }
            }
            sql.push_back(text);
        }
        // What a Delete asks first, the same each time, has a test of its own.
        std::erase_if(sql, IsEffectsQuery);
        sql.erase(sql.begin(), sql.begin() + static_cast<std::ptrdiff_t>(std::min(skip, sql.size())));
        return sql;
    }

    // Answers the next message box with OK, keeping its caption and text.
    void ExpectMessage(std::string* caption, std::string* text) {
        // The pointers are captured by value because this function returns long before the box
        // opens. The caller's strings must therefore live until the command that shows the box is
        // done.
        WhenModal<QMessageBox>([caption, text](QMessageBox* box) {
            *caption = box->windowTitle().toStdString();
            *text = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
    }

    // GoogleTest builds a new fixture for each test, so each starts with its own server and no
    // recorded requests.
    ScriptedHttpServer server;
};

// Short names let a whole list be compared on one line. The position is the item number: {P, D, D,
// D, P} says that items 1 to 3 were deleted and that 0 and 4 are still pending.
constexpr int P = ROW_PENDING;
constexpr int D = ROW_DELETED;
constexpr int A = ROW_ADDED;

TEST_F(RowCommandsTest, CheckListsTheOrphanRowsAndRecordsTheCheck) {
    Check(Extended(ORPHANS));
    EXPECT_EQ(SentSql(), (std::vector<std::string>{CHECK_SQL}));
    CResultsList* list = dialog->ResultsList();
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->Model().GetItemCount(), 5);
    // The two columns of the query stand between two status columns: 0 tells the state of Delete,
    // 1 is customer_id, 2 is id, and 3 tells the state of Add.
    EXPECT_EQ(list->Model().columnCount(), 4);
    EXPECT_EQ(dialog->m_checkField1, MakeFieldRef(0, 1));
    EXPECT_EQ(dialog->m_checkField2, MakeFieldRef(1, 0));
    EXPECT_EQ(dialog->m_keyName, "customer_id");
    EXPECT_EQ(dialog->m_keyColumn, 1);
    EXPECT_TRUE(list->Model().IsKeyNull(0));
    EXPECT_EQ(app->m_schema.GetFlags(0, 1), SEL_TABLE1) << "the chooser flagged both keys";
    EXPECT_EQ(app->GetQuery().GetRowCount(), 0) << "the list took the result over";

    // A later reply (a structure load, say) replaces what the query object holds, not what the list shows.
    server.SetScript({Extended("ok!\nTables_in_shop\t\norders\t\ncustomers\t\nend! 2\n")});
    app->GetQuery().Query("show tables");
    // An assertion, since the expectations after it would also hold if the second query had never
    // replaced the first result.
    ASSERT_EQ(app->GetQuery().GetRowCount(), 2);
    EXPECT_EQ(list->Model().GetItemCount(), 5);
    EXPECT_EQ(list->Model().GetText(2, 1), "12");
    EXPECT_EQ(list->Model().headerData(1, Qt::Horizontal).toString(), "customer_id");
}

TEST_F(RowCommandsTest, AFailedCheckShowsTheErrorAndChangesNothing) {
    Check(Extended(ORPHANS));
    CResultsList* list = dialog->ResultsList();
    list->setEnabled(false);  // as after Update
    dialog->m_field1 = MakeFieldRef(0, 0);
    std::string caption;
    std::string text;
    ExpectMessage(&caption, &text);
    Check(ScriptedResponse::Http("Error: Unknown column 'a.id' in 'on clause'\n"));
    // Captioned with the command; the gateway's "Error:" would only say again what caption and icon say.
    EXPECT_EQ(caption, "Check");
    EXPECT_EQ(text, "Unknown column 'a.id' in 'on clause'\n");
    EXPECT_FALSE(list->isEnabled()) << "a disabled list stays disabled";
    EXPECT_EQ(list->Model().GetItemCount(), 5);
    EXPECT_EQ(dialog->m_checkField1, MakeFieldRef(0, 1));
    EXPECT_EQ(dialog->m_keyName, "customer_id");
}

TEST_F(RowCommandsTest, CancelOrEscInTheChooserRunsNoCheckAndKeepsTheList) {
    Check(Extended(ORPHANS));
    for (const bool escape : {false, true}) {
        WhenModal<CChooseFieldsDlg>([escape](CChooseFieldsDlg* chooser) {
            if (escape) {
                QTest::keyClick(chooser, Qt::Key_Escape);
            } else {
                ClickButton(chooser, "Cancel");
            }
        });
        dialog->OnCheck();
    }
    EXPECT_EQ(server.Requests().size(), 1u) << "only the first check reached the gateway";
    EXPECT_EQ(dialog->ResultsList()->Model().GetItemCount(), 5);
}

// Enter is the control's own: in a tree it opens a table, in a find box it goes to the first match, in
// the list it does nothing. None of them runs Update, which would grey the list of a Delete.
TEST_F(RowCommandsTest, EnterInATreeAFindBoxOrTheListLeavesTheListAsItWas) {
    Check(Extended(ORPHANS));
    Select({1});
    server.SetScript(DeleteScript({Extended("ok!\n1\n")}));
    {
        MessageBoxRecorder boxes;
        dialog->OnDelete();
    }
    dialog->FillTrees();
    const std::size_t requests = server.Requests().size();
    CResultsList* list = dialog->ResultsList();
    ASSERT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));
    auto* tree1 = Control<QTreeWidget>(IDC_TREE1);
    auto* find2 = dialog->findChild<QLineEdit*>("find2");
    auto* tree2 = Control<QTreeWidget>(IDC_TREE2);

    tree1->setCurrentItem(tree1->topLevelItem(1));
    tree1->setFocus();
    const bool wasOpen = tree1->topLevelItem(1)->isExpanded();
    QTest::keyClick(tree1, Qt::Key_Return);
    EXPECT_NE(tree1->topLevelItem(1)->isExpanded(), wasOpen) << "Enter opens or closes the table";
    QTest::keyClick(tree1, Qt::Key_Return);
    EXPECT_EQ(tree1->topLevelItem(1)->isExpanded(), wasOpen);

    find2->setFocus();
    find2->setText("cust");
    QTest::keyClick(find2, Qt::Key_Return);
    ASSERT_NE(tree2->currentItem(), nullptr);
    EXPECT_EQ(tree2->currentItem()->text(0), "customer_id") << "orders.customer_id, the first match";
    EXPECT_EQ(dialog->focusWidget(), tree2) << "the first match takes the focus";
    ASSERT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));

    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    QTest::keyClick(list, Qt::Key_Enter);

    EXPECT_EQ(server.Requests().size(), requests) << "no Update ran";
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));

    // F5 and Ctrl+R are Update from anywhere in the window.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        server.SetScript({Extended("Error: gone for the test\n")});
        MessageBoxRecorder boxes;
        QTest::keySequence(list, keys);
        EXPECT_FALSE(list->isEnabled()) << keys.toString().toStdString();
        EXPECT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen.value(0).caption, "Update");
        list->setEnabled(true);
        list->setFocus();
    }
    EXPECT_GT(server.Requests().size(), requests) << "each of them asked the gateway for the structure";
}

// Tab leaves the list for the button column and keeps its selection; the menu key on the list opens
// the row menu on the row the cursor stands on, and on a button it opens no menu at all.
TEST_F(RowCommandsTest, TabLeavesTheListAndTheMenuKeyOpensOnlyTheRowMenu) {
    Check(Extended(ORPHANS));
    CResultsList* list = dialog->ResultsList();
    ASSERT_EQ(dialog->focusWidget(), list) << "Check hands the focus to the list";
    EXPECT_FALSE(list->HasSelection());

    // Right after the check nothing is selected: the menu key selects the first row and opens its menu.
    QTest::keyClick(list, Qt::Key_Menu);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "132");
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{0}));
    menu->close();
    QCoreApplication::processEvents();

    // Home on the row the cursor already stands on selects it.
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{0}));

    Select({1, 3});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), Control<QWidget>(IDC_SETTINGS));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(dialog->focusWidget(), Control<QWidget>(IDC_EXPORT));
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{1, 3})) << "the selection survives Tab";
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(dialog->focusWidget(), list);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{1, 3}));

    // The menu key on a button: the window's system menu would put Close one Down and Enter away.
    for (const int id : {IDC_EXPORT, IDC_UPDATE, IDC_INT}) {
        QWidget* control = Control<QWidget>(id);
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(control, &key);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << id;
    }
}

TEST_F(RowCommandsTest, TheContextMenuOpensBesideTheSelectionMark) {
    Check(Extended(ORPHANS));
    CResultsList* list = dialog->ResultsList();
    dialog->OnRClickList(QPoint());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "no menu without a selection";

    Select({1, 3});
    list->selectionModel()->setCurrentIndex(list->Model().index(3, 0), QItemSelectionModel::NoUpdate);
    dialog->OnRClickList(QPoint());
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    Snapshot(menu, "context-menu");
    const QRect item = list->visualRect(list->Model().index(3, 0));
    EXPECT_EQ(menu->pos(), list->viewport()->mapToGlobal(QPoint(200, item.top())));
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Delete", "Add", "Deleted rows...", "-", "Copy", "Export...", "-",
                                               "Cancel"}));

    menu->actions().back()->trigger();
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(server.Requests().size(), 1u) << "Cancel sends nothing";
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
}

TEST_F(RowCommandsTest, DeleteSendsEachKeyOnceAndMarksWhatTheDatabaseRemoved) {
    Check(Extended(ORPHANS));
    // Another field chosen in the trees after the check: Delete still acts on the check's record.
    dialog->m_field1 = MakeFieldRef(0, 0);
    dialog->m_field2 = NO_FIELD;

    Select({2, 1, 3});
    server.SetScript(DeleteScript({Extended("ok!\n3\n")}));
    std::string caption;
    std::string text;
    ExpectMessage(&caption, &text);
    dialog->OnDelete();
    // Said with the copy off too, the count grouped as everywhere.
    EXPECT_EQ(caption, "Delete");
    EXPECT_EQ(text, "3 rows deleted. No copy was kept.");
    EXPECT_EQ(SentSql(1),
              (std::vector<std::string>{
                  DELETE_HEAD + "a.customer_id in (  11 , 12 )"}));
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, D, D, P}));
    Snapshot(dialog.get(), "results-deleted");
    const CResultsModel& model = dialog->ResultsList()->Model();
    EXPECT_EQ(model.GetText(2, 0), "Done");
    EXPECT_EQ(model.GetText(2, 3), "Unable");

    // All selected: only the pending keys go, NULL as a NULL test; a refusal marks nothing.
    dialog->ResultsList()->selectAll();
    server.SetScript(DeleteScript({Extended("Error: Lock wait timeout exceeded\n")}));
    ExpectMessage(&caption, &text);
    dialog->OnDelete();
    EXPECT_EQ(SentSql(2),
              (std::vector<std::string>{DELETE_HEAD +
                                        "( a.customer_id is null or a.customer_id in (  13 ) )"}));
    EXPECT_EQ(caption, "Delete");
    EXPECT_EQ(text, "Lock wait timeout exceeded\n");
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, D, D, P}));

    // Only handled rows selected: nothing is sent and nothing is shown.
    Select({1, 2});
    dialog->OnDelete();
    EXPECT_EQ(server.Requests().size(), 5u) << "the check, and each Delete's two requests";
}

// The question before a Delete says how many rows of how many keys go from which table, and whether a
// copy can put them back; Enter means Delete only while one can.
TEST_F(RowCommandsTest, DeleteAsksFirstAndCancelSendsNothing) {
    std::string error;
    ASSERT_TRUE(WriteAskBeforeDelete(DefaultProfilePath(), true, error)) << error;
    Check(Extended(ORPHANS));
    struct Question {
        QString caption, text, defaultButton;
        QStringList buttons;
    };
    const auto answer = [](Question* seen, const QString& press) {
        WhenModal<QMessageBox>([seen, press](QMessageBox* box) {
            seen->caption = box->windowTitle();
            seen->text = box->text();
            seen->defaultButton = box->defaultButton() != nullptr ? box->defaultButton()->text() : QString();
            for (QAbstractButton* button : box->buttons()) {
                seen->buttons << button->text();
            }
            EXPECT_EQ(box->icon(), QMessageBox::Question);
            Snapshot(box, "delete-question");
            if (press == "Delete") {
                ClickButton(box, "Delete");
            } else {
                box->button(QMessageBox::Cancel)->click();
            }
        });
    };

    // With the copy kept: Delete is the default, and Cancel leaves everything as it was. Key 12 has two
    // rows, so three rows of two keys go.
    ASSERT_TRUE(WriteKeepDeletedCopy(DefaultProfilePath(), true, error)) << error;
    dialog->m_deletedRowsFolder = "/copies/of/orders";
    Select({1, 2});
    Question kept;
    answer(&kept, "Cancel");
    dialog->OnDelete();
    EXPECT_EQ(kept.caption, "Delete");
    // The catalog of this test gives orders no key that names a row: the question says what that means.
    const std::string noRowKey =
        "\n\norders has no primary key and no unique key of NOT NULL columns, so the Delete can name its rows "
        "only by their key value: a row written with such a key after the copy is taken would be deleted "
        "without being in the copy. The rows deleted are counted against the copy, and a difference is said.\n\n";
    EXPECT_EQ(kept.text.toStdString(), "Delete 3 orphan rows of 2 keys from orders?" + noRowKey +
                                           "A copy is kept in /copies/of/orders; 'Undo Delete' puts them back.");
    EXPECT_EQ(kept.defaultButton, "Delete");
    EXPECT_EQ(kept.buttons.size(), 2);
    EXPECT_EQ(server.Requests().size(), 1u) << "Cancel sends nothing";
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));

    // Without a copy the question says so, Cancel is the default, and Delete goes on; the message after
    // it stays.
    ASSERT_TRUE(WriteKeepDeletedCopy(DefaultProfilePath(), false, error)) << error;
    Select({1});
    server.SetScript(DeleteScript({Extended("ok!\n1\n")}));
    Question unkept;
    std::string caption;
    std::string text;
    answer(&unkept, "Delete");
    WhenTrue([] { return QApplication::activeModalWidget() == nullptr; },
             [&] { ExpectMessage(&caption, &text); }, "the question gone");
    dialog->OnDelete();
    EXPECT_EQ(unkept.text.toStdString(),
              "Delete 1 orphan row of 1 key from orders?" + noRowKey + "No copy is kept: this cannot be undone.");
    EXPECT_NE(unkept.defaultButton, "Delete");
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{DELETE_HEAD + "a.customer_id in (  11 )"}));
    EXPECT_EQ(text, "1 row deleted. No copy was kept.");
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));
}

TEST_F(RowCommandsTest, AfterAPlainReplyAnEmptyKeyStandsForNullAndEveryRowOfItIsMarked) {
    // A gateway that does not know the extended reply: NULL arrives as empty text, and no count follows.
    Check(ScriptedResponse::Http("ok!\ncustomer_id\tid\t\n\t\t\n\t\t\n11\t\t\n"));
    EXPECT_FALSE(dialog->ResultsList()->Model().IsKeyNull(0));
    Select({1});
    // Without a count the database is asked which keys still have rows: here none.
    server.SetScript(DeleteScript({ScriptedResponse::Http("ok!\n"), ScriptedResponse::Http("ok!\nk\tv\t\n")}));
    MessageBoxRecorder boxes;
    dialog->OnDelete();
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{DELETE_HEAD + "a.customer_id is null",
                                                    "select distinct a.customer_id is null , a.customer_id "
                                                    "from orders a where a.customer_id is null"}));
    EXPECT_EQ(Statuses(), (std::vector<int>{D, D, P}));

    // 11 got its parent in between: the read-back lists it, and it stays pending.
    Select({2});
    server.SetScript(DeleteScript({ScriptedResponse::Http("ok!\n"), ScriptedResponse::Http("ok!\nk\tv\t\n0\t11\t\n")}));
    dialog->OnDelete();
    EXPECT_EQ(SentSql(3).size(), 2u);
    EXPECT_EQ(Statuses(), (std::vector<int>{D, D, P}));
}

TEST_F(RowCommandsTest, ADeleteThatRemovedFewerRowsMarksOnlyTheKeysThatAreGone) {
    Check(Extended(ORPHANS));
    Select({1, 2});
    // Customer 12 was added after the check: the delete removes the one row of 11 only.
    server.SetScript(DeleteScript({Extended("ok!\n1\n"), Extended("ok!\nk\tv\t\n0\t12\t\nend! 1\n")}));
    MessageBoxRecorder boxes;
    dialog->OnDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text, "1 row deleted. No copy was kept.");
    const std::vector<std::string> sent = SentSql(1);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              "select distinct a.customer_id is null , a.customer_id from orders a where a.customer_id in (  11 , "
              "12 )");
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));
}

TEST_F(RowCommandsTest, ADeleteInBatchesMarksEachBatchAndARefusedOneEndsTheSeries) {
    Check(Extended(ORPHANS));
    dialog->ResultsList()->selectAll();
    dialog->m_deleteBatchBytes = 1;  // one key a statement
    server.SetScript(DeleteScript({Extended("ok!\n1\n"), Extended("ok!\n1\n"),
                      Extended("Error: The request body of 300000 bytes exceeds post_max_size (256K) and was "
                               "not read.\n")}));
    std::string caption;
    std::string text;
    ExpectMessage(&caption, &text);
    dialog->OnDelete();
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{DELETE_HEAD + "a.customer_id is null",
                                                    DELETE_HEAD + "a.customer_id in (  11 )",
                                                    DELETE_HEAD + "a.customer_id in (  12 )"}));
    EXPECT_EQ(caption, "Delete");
    EXPECT_EQ(text,
              "Batch 3 of 4 was refused: Error: The request body of 300000 bytes exceeds post_max_size (256K) "
              "and was not read.\n\nBefore it, 2 rows deleted; the other selected rows stay pending.");
    EXPECT_EQ(Statuses(), (std::vector<int>{D, D, P, P, P}));
}

TEST_F(RowCommandsTest, ACancelledDeleteAsksWhichKeysAreGone) {
    Check(Extended(ORPHANS));
    dialog->ResultsList()->selectAll();
    dialog->m_deleteBatchBytes = 1;
    // The second batch is held open until Cancel; the server had run it all the same, as the read-back
    // after the cancel shows. The last batch is never sent.
    server.SetScript(DeleteScript({Extended("ok!\n1\n"), Extended("ok!\n1\n"), HeldStatement(), StatementEnded(),
                      Extended("ok!\nk\tv\t\nend! 0\n")}));
    bool stepShown = false;
    WhenModal<CWaitDlg>([&](CWaitDlg* box) {
        auto* cancel = box->findChild<QPushButton*>("cancel");
        WhenTrue([cancel] { return cancel->isVisible(); },
                 [&, box, cancel] {
                     auto* step = box->findChild<QLabel*>("progress");
                     stepShown = step != nullptr && step->text() == "Batch 3 of 4";
                     Snapshot(box, "delete-batches");
                     cancel->click();
                 },
                 "Cancel");
    });
    std::string caption;
    std::string text;
    // The read-back's box comes and goes before the information box.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        caption = box->windowTitle().toStdString();
        text = box->text().toStdString();
        box->button(QMessageBox::Ok)->click();
    });
    dialog->OnDelete();
    EXPECT_TRUE(stepShown);
    const std::vector<std::string> sent = SentSql(1);
    ASSERT_EQ(sent.size(), 5u);
    // The table is read back only once the server has said that the cancelled statement has ended.
    EXPECT_EQ(sent[3], STATEMENT_END_SQL);
    EXPECT_EQ(sent[4],
              "select distinct a.customer_id is null , a.customer_id from orders a where a.customer_id in (  12 "
              ")");
    EXPECT_EQ(caption, "Delete");
    EXPECT_EQ(text, "The Delete was stopped: 4 rows deleted; the other selected rows stay pending.");
    EXPECT_EQ(Statuses(), (std::vector<int>{D, D, D, D, P}));
}

TEST_F(RowCommandsTest, ADeleteCancelledAndEndedWithItsRowsStillThereSaysNothing) {
    Check(Extended(ORPHANS));
    Select({1});
    // The read-back after the cancel finds key 11 still there: nothing went, and nothing is told.
    server.SetScript(DeleteScript({HeldStatement(), StatementEnded(), Extended("ok!\nk\tv\t\n0\t11\t\nend! 1\n")}));
    WhenModal<CWaitDlg>([&](CWaitDlg* box) {
        auto* cancel = box->findChild<QPushButton*>("cancel");
        WhenTrue([cancel] { return cancel->isVisible(); }, [cancel] { cancel->click(); }, "Cancel");
    });
    MessageBoxRecorder boxes;
    dialog->OnDelete();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(SentSql(1).size(), 3u);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
}

// A cancelled statement that the server cannot be asked about (the account's one connection is the
// statement's own), or that the gateway did not name: nobody knows whether it ran, and rows still there
// are not taken to mean that it did not.
TEST_F(RowCommandsTest, ACancelledDeleteWhoseEndCannotBeProvedIsToldAsUnknown) {
    // The read-back that marks what is gone for certain: key 11 is still there.
    const auto StillThere = [] { return Extended("ok!\nk\tv\t\n0\t11\t\nend! 1\n"); };
    struct UnknownCase {
        const char* what;
        ScriptedResponse held;
        std::vector<ScriptedResponse> after;
        std::string reason;
        std::size_t requests;
    };
    const UnknownCase cases[] = {
        {"the server cannot be asked",
         HeldStatement(),
         {Extended("Error: The gateway cannot reach its MySQL server; the web server's error log says why.\n"),
          StillThere()},
         "the server could not be asked whether it still runs (Error: The gateway cannot reach its MySQL "
         "server; the web server's error log says why.)",
         3},
        {"no connection named", ScriptedResponse::Raw({}, ConnectionEnd::Hold), {StillThere()},
         "the gateway did not name the MySQL connection that ran it, so the server cannot be asked", 2},
    };
    Check(Extended(ORPHANS));
    for (const UnknownCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t before = server.Requests().size();
        Select({1});
        std::vector<ScriptedResponse> script{c.held};
        script.insert(script.end(), c.after.begin(), c.after.end());
        server.SetScript(DeleteScript(script));
        WhenModal<CWaitDlg>([&](CWaitDlg* box) {
            auto* cancel = box->findChild<QPushButton*>("cancel");
            WhenTrue([cancel] { return cancel->isVisible(); }, [cancel] { cancel->click(); }, "Cancel");
        });
        std::string caption;
        std::string text;
        ExpectMessage(&caption, &text);
        dialog->OnDelete();
        EXPECT_EQ(caption, "Delete");
        EXPECT_EQ(text, "The Delete may or may not have run. Its statement may still run: " + c.reason +
                            ". 0 rows deleted for certain. Press \"Check\" to see the rows as they are now.");
        EXPECT_EQ(server.Requests().size() - before, c.requests + 1);
        EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
    }
}

// Rows that go with the selected ones through a cascade, keys that a foreign key clears, and a trigger:
// said, and nothing deleted, until the operator allows it; then said again after the Delete, with what
// Undo does not put back.
TEST_F(RowCommandsTest, ADeleteThatChangesOtherTablesIsRefusedUntilAllowed) {
    const ScriptedResponse effects = Extended(
        "ok!\nkey\ttable_name\treferenced_table_name\tdelete_rule\tconstraint_name\tcolumn_name\t"
        "referenced_column_name\tordinal_position\t\n"
        "key\tinvoices\torders\tSET NULL\tfk_i\torder_id\tid\t1\t\n"
        "key\tline_notes\torder_lines\tCASCADE\tfk_n\tline_id\tid\t1\t\n"
        "key\torder_lines\torders\tCASCADE\tfk_l\torder_id\tid\t1\t\n"
        "key\tother\tcustomers\tCASCADE\tfk_o\tcustomer_id\tid\t1\t\n"
        "trigger\torders_audit\t\t\t\t\t\t1\t\nend! 5\n");
    Check(Extended(ORPHANS));
    Select({1});
    server.SetScript({effects});
    std::string caption;
    std::string text;
    ExpectMessage(&caption, &text);
    dialog->OnDelete();
    EXPECT_EQ(caption, "Delete");
    EXPECT_EQ(text,
              "Deleting rows of orders also deletes the rows of order_lines and line_notes that refer to them "
              "(ON DELETE CASCADE), sets their keys to NULL in invoices (ON DELETE SET NULL) and fires the DELETE "
              "trigger orders_audit. Nothing was deleted: a Delete that changes other tables or fires triggers "
              "runs only when \"Allow a Delete that changes other tables or fires triggers\" is on in "
              "Settings....");
    EXPECT_EQ(server.Requests().size(), 2u) << "nothing but the question was sent";
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));

    std::string error;
    ASSERT_TRUE(WriteAllowCascades(DefaultProfilePath(), true, error)) << error;
    server.SetScript({effects, Extended("ok!\n1\n")});
    ExpectMessage(&caption, &text);
    dialog->OnDelete();
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{DELETE_HEAD + "a.customer_id in (  11 )"}));
    EXPECT_EQ(text,
              "1 row deleted. No copy was kept. The rows that the cascade deleted from order_lines and line_notes are not in the "
              "copy. The keys that ON DELETE SET NULL or SET DEFAULT changed in invoices are not set back by "
              "\"Undo Delete\". What the trigger orders_audit did is not undone by \"Undo Delete\".");
    EXPECT_EQ(Statuses(), (std::vector<int>{P, D, P, P, P}));
}

TEST_F(RowCommandsTest, ADeleteTheWebServerRefusesIsToldAsRefusedNotAsUnknown) {
    Check(Extended(ORPHANS));
    Select({1});
    // A 4xx comes before any SQL runs: no read-back, no "may or may not". (Not a 413: a statement refused
    // for its size goes again, smaller.)
    server.SetScript(DeleteScript({ScriptedResponse::Http("<html>Forbidden</html>\n", "403 Forbidden")}));
    MessageBoxRecorder boxes;
    dialog->OnDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Delete");
    EXPECT_EQ(boxes.seen[0].text.indexOf("may or may not"), -1) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(SentSql(1).size(), 1u);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
}

TEST_F(RowCommandsTest, ARefusedKeyTextStopsDeleteBeforeAnythingIsSent) {
    Check(Extended("ok!\ncustomer_id\tid\t\n12\t\\N\t\n1e3\t\\N\t\nend! 2\n"));
    Select({0, 1});
    std::string caption;
    std::string text;
    ExpectMessage(&caption, &text);
    // The keys are examined before the first request, so the good key 12 is held back together
    // with "1e3". The one request counted below is the check.
    dialog->OnDelete();
    EXPECT_NE(text.find("\"1e3\""), std::string::npos) << text;
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P}));
}

TEST_F(RowCommandsTest, AddOpensOneDialogPerPendingRowAndACancelledOneStaysPending) {
    Check(Extended(ORPHANS));
    Select({1, 2, 4});
    server.SetScript({Extended("ok!\n1\n"), Extended("ok!\n1\n")});
    std::vector<std::string> shownKeys;
    // OK, Cancel, OK: each dialog arms the answer to the next one.
    std::function<void(int)> answer = [&](int n) {
        // OnAdd opens the next dialog before it returns, so each callback must arm its successor
        // before it clicks its own button. n is held by value because answer(n) has returned by
        // the time the dialog opens.
        WhenModal<CAddRowDlg>([&, n](CAddRowDlg* add) {
            shownKeys.push_back(add->findChild<QLineEdit*>("1020")->text().toStdString());
            Snapshot(add, "add-row-" + QString::number(n));
            ExpectAccessibleNames(add);
            if (n < 2) {
                answer(n + 1);
            }
            ClickButton(add, n == 1 ? "Cancel" : "OK");
        });
    };
    answer(0);
    dialog->OnAdd();
    EXPECT_EQ(shownKeys, (std::vector<std::string>{"11", "12", "13"}));
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{"insert into customers(id) values (11)",
                                                    "insert into customers(id) values (13)"}));
    EXPECT_EQ(Statuses(), (std::vector<int>{P, A, P, P, A}));
    const CResultsModel& model = dialog->ResultsList()->Model();
    // The reverse of a deleted row: "Done" now stands in column 3, and "Unable" in column 0 says
    // that Delete no longer applies.
    EXPECT_EQ(model.GetText(1, 0), "Unable");
    EXPECT_EQ(model.GetText(1, 3), "Done");
}

TEST_F(RowCommandsTest, AnAddThatSucceedsServesTheLaterItemsOfItsKeyWithoutADialog) {
    Check(Extended(ORPHANS));
    Select({2, 3});
    server.SetScript({Extended("ok!\n1\n")});
    int dialogs = 0;
    // Armed for one dialog only, although two items are selected: once 12 is inserted, item 3 has
    // its parent and is marked without being asked about.
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        ++dialogs;
        ClickButton(add, "OK");
    });
    dialog->OnAdd();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{"insert into customers(id) values (12)"}));
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, A, A, P}));
}

TEST_F(RowCommandsTest, AddTellsOnceThatNoRowCanBeTheParentOfANullKey) {
    // Two NULL keys this time, then 11.
    Check(Extended("ok!\ncustomer_id\tid\t\n\\N\t\\N\t\n\\N\t\\N\t\n11\t\\N\t\nend! 3\n"));
    dialog->ResultsList()->selectAll();
    server.SetScript({Extended("ok!\n1\n")});
    std::string caption;
    std::string text;
    // One answer for two NULL items: the message has to come once for the series, which then goes
    // on to 11.
    ExpectMessage(&caption, &text);
    std::vector<std::string> shownKeys;
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        shownKeys.push_back(add->findChild<QLineEdit*>("1020")->text().toStdString());
        ClickButton(add, "OK");
    });
    dialog->OnAdd();
    EXPECT_EQ(caption, "Add");
    EXPECT_NE(text.find("NULL"), std::string::npos) << text;
    EXPECT_EQ(shownKeys, (std::vector<std::string>{"11"}));
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{"insert into customers(id) values (11)"}));
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, A}));
}

TEST_F(RowCommandsTest, OneAddServesEveryRowOfItsKeyAndARefusedOneLeavesThemPending) {
    Check(Extended(ORPHANS));
    Select({2, 3, 4});
    server.SetScript({Extended("Error: Duplicate entry '12' for key 'PRIMARY'\n"), Extended("ok!\n1\n")});
    std::string caption;
    std::string text;
    int dialogs = 0;
    // 12 is refused (the error box), then 12 again for the next item of that key, which succeeds; 13 is
    // then the last dialog.
    std::function<void()> answer = [&] {
        WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
            ++dialogs;
            if (dialogs == 1) {
                ExpectMessage(&caption, &text);
            }
            if (dialogs < 3) {
                answer();
            }
            ClickButton(add, dialogs == 3 ? "Cancel" : "OK");
        });
    };
    answer();
    dialog->OnAdd();
    EXPECT_EQ(caption, "Add");
    EXPECT_EQ(text, "Duplicate entry '12' for key 'PRIMARY'\n");
    EXPECT_EQ(dialogs, 3);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, A, A, P}));

    // A later Delete of all handles only what is still pending.
    dialog->ResultsList()->selectAll();
    server.SetScript(DeleteScript({Extended("ok!\n3\n")}));
    MessageBoxRecorder boxes;
    dialog->OnDelete();
    EXPECT_EQ(SentSql(3).back(), DELETE_HEAD +
                                     "( a.customer_id is null or a.customer_id in (  11 , 13 ) )");
    EXPECT_EQ(Statuses(), (std::vector<int>{D, D, A, A, D}));
}

// Every box that a failure gave says something: never a bare "Error:".
void ExpectEveryBoxSaysSomething(const MessageBoxRecorder& boxes) {
    // Trimming makes "Error:\n" count as bare. With no boxes at all this passes, so the callers
    // check the number of boxes themselves.
    for (const MessageBoxRecorder::Seen& seen : boxes.seen) {
        const QString text = seen.text.trimmed();
        EXPECT_FALSE(text.isEmpty() || text == "Error:") << seen.caption.toStdString();
    }
}

TEST_F(RowCommandsTest, StopOrTheCloseBoxEndsAnAddSeriesAndTheCaptionCountsIt) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Stop");
        Check(Extended("ok!\ncustomer_id\tid\t\n21\t\\N\t\n22\t\\N\t\n23\t\\N\t\n24\t\\N\t\n25\t\\N\t\nend! 5\n"));
        // Both rounds share one server, so the skip is measured after each Check: 1 in the first
        // round, 4 in the second, after two checks and two inserts.
        const std::size_t before = server.Requests().size();
        dialog->ResultsList()->selectAll();
        server.SetScript({Extended("ok!\n1\n"), Extended("ok!\n1\n")});
        std::vector<std::string> captions;
        std::function<void()> answer = [&] {
            WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
                captions.push_back(add->windowTitle().toStdString());
                // The caption is stored first, so sizes 1 and 2 are the dialogs left by OK and
                // size 3 is the one that ends the series. It sends nothing, which is why two
                // replies are enough for five rows.
                if (captions.size() < 3) {
                    answer();
                    ClickButton(add, "OK");
                } else if (closeBox) {
                    add->close();
                } else {
                    ClickButton(add, "Stop");
                }
            });
        };
        answer();
        dialog->OnAdd();
        EXPECT_EQ(captions, (std::vector<std::string>{"Add row 1 of 5", "Add row 2 of 5", "Add row 3 of 5"}));
        EXPECT_EQ(SentSql(before), (std::vector<std::string>{"insert into customers(id) values (21)",
                                                             "insert into customers(id) values (22)"}));
        EXPECT_EQ(Statuses(), (std::vector<int>{A, A, P, P, P}));
    }
}

TEST_F(RowCommandsTest, AnAddWhoseKeyWasEditedLeavesTheOrphanPending) {
    Check(Extended(ORPHANS));
    Select({1});
    server.SetScript({Extended("ok!\n1\n")});
    std::string caption;
    std::string text;
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        add->findChild<QLineEdit*>("1021")->setText("13");
        // The message comes after the insert has succeeded, while OK is being handled, so it is
        // armed here. It names both the key that was added and the one that still has no parent.
        ExpectMessage(&caption, &text);
        ClickButton(add, "OK");
    });
    dialog->OnAdd();
    EXPECT_EQ(SentSql(1), (std::vector<std::string>{"insert into customers(id) values (13)"}));
    // Customer 13 now exists, so the row that refers to it has its parent; row 11 has none yet.
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, A}));
    EXPECT_EQ(caption, "Add");
    EXPECT_NE(text.find("\"13\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"11\""), std::string::npos) << text;
}

TEST_F(RowCommandsTest, AServerGoneMidSessionGivesOneMessageBoxPerCommand) {
    Check(Extended(ORPHANS));
    std::string host;
    {
        ScriptedHttpServer gone;
        host = gone.HostSetting();
    }
    UseGateway(host);
    MessageBoxRecorder boxes;
    std::vector<std::size_t> afterEach;

    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    afterEach.push_back(boxes.seen.size());

    Select({1, 2});
    dialog->OnDelete();
    afterEach.push_back(boxes.seen.size());

    // The series ends with the failure: the next row would only meet it again.
    Select({1, 2, 4});
    int dialogs = 0;
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        ++dialogs;
        ClickButton(add, "OK");
    });
    dialog->OnAdd();
    afterEach.push_back(boxes.seen.size());

    EXPECT_EQ(afterEach, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(dialogs, 1);
    for (const MessageBoxRecorder::Seen& seen : boxes.seen) {
        // The advice that names the Host, then the transport's own words.
        EXPECT_TRUE(seen.text.startsWith("Nothing answers at \"127.0.0.1:")) << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains("\nThe request to http://127.0.0.1:")) << seen.text.toStdString();
    }
    ExpectEveryBoxSaysSomething(boxes);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
    EXPECT_EQ(dialog->ResultsList()->Model().GetItemCount(), 5) << "the failed check changed nothing";
}

TEST_F(RowCommandsTest, AGatewayErrorWithoutWordsStillSaysSomething) {
    Check(Extended(ORPHANS));
    Select({1});
    server.SetScript({Extended("Error:\n")});
    MessageBoxRecorder boxes;
    WhenModal<CAddRowDlg>([](CAddRowDlg* add) { ClickButton(add, "OK"); });
    dialog->OnAdd();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Add");
    ExpectEveryBoxSaysSomething(boxes);
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
}

TEST_F(RowCommandsTest, ACancelledRequestShowsNoBoxAndTheAddSeriesEnds) {
    Check(Extended(ORPHANS));
    MessageBoxRecorder boxes;
    const auto cancelWhenOffered = [] {
        WhenModal<CWaitDlg>([](CWaitDlg* box) {
            auto* cancel = box->findChild<QPushButton*>("cancel");
            WhenTrue([cancel] { return cancel->isVisible(); }, [cancel] { cancel->click(); }, "Cancel");
        });
    };

    server.SetScript({ScriptedResponse::Raw({}, ConnectionEnd::Hold)});
    WhenModal<CChooseFieldsDlg>([&](CChooseFieldsDlg* chooser) {
        cancelWhenOffered();
        ClickButton(chooser, "OK");
    });
    dialog->OnCheck();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(dialog->ResultsList()->Model().GetItemCount(), 5) << "the cancelled check changed nothing";

    // A Delete held open until Cancel, whose statement the server says has ended and whose read-back then
    // finds the rows still there: nothing was done, so nothing is said.
    Select({1, 2});
    server.SetScript(DeleteScript({HeldStatement(), StatementEnded(), Extended("ok!\nk\tv\t\n0\t11\t\n0\t12\t\nend! 2\n")}));
    cancelWhenOffered();
    dialog->OnDelete();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));

    Select({1, 2, 4});
    server.SetScript({ScriptedResponse::Raw({}, ConnectionEnd::Hold)});
    int dialogs = 0;
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        ++dialogs;
        cancelWhenOffered();
        ClickButton(add, "OK");
    });
    dialog->OnAdd();
    EXPECT_EQ(dialogs, 1) << "the operator who cancelled the request has left the series";
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(Statuses(), (std::vector<int>{P, P, P, P, P}));
}

}  // namespace
