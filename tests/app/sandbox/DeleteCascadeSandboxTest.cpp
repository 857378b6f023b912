// A Delete whose rows other tables refer to through ON DELETE CASCADE and SET NULL, in the main window
// against the sandbox: refused by default with the tables named; once allowed, the cascaded rows are in
// copies of their own, and Undo puts back exactly the rows the cascade took.
#include <QMessageBox>
#include <QPushButton>
#include <unistd.h>

#include <string>
#include <vector>

#include "ModalDriver.h"
#include "SandboxUiTest.h"
#include "app/ResultsList.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "schema/SchemaLoader.h"
#include "settings/ConnectionSettings.h"
#include "settings/WindowState.h"
#include "statements/DeleteEffects.h"
#include "support/CatalogBuilder.h"

namespace {

// Runs one Delete of three orphan orders twice against real InnoDB tables, first refused and then
// allowed, and undoes it. MakeTables builds a chain of foreign keys, and CheckAll loads the
// schema, runs the check and selects the orphans, so it has to come after the tables exist and
// before the first Delete. DeleteAndRead then acts on that selection and hands back the message
// box's text. Snapshots of the tables taken before and after each step are compared to show what
// changed.
class DeleteCascadeSandboxTest : public SandboxUiTest {
  protected:
    void SetUp() override {
        SandboxUiTest::SetUp();
        NoQuestionBeforeADelete();
    }
    void TearDown() override {
        if (SandboxConnection()) {
            // The referring tables stand before the ones they refer to, since InnoDB refuses to
            // drop a table that a foreign key of another table still points at.
            Run("drop table if exists " + notes + ", " + invoices + ", " + lines + ", " + orders + ", " +
                customers);
        }
        UiTest::TearDown();
    }

    void Run(const std::string& sql) {
        CDbQuery& db = app->GetQuery();
        db.Execute(sql);
        // A failed ASSERT returns from Run alone: the failure is recorded, but the caller goes on
        // to its next statement.
        ASSERT_EQ(db.GetError(), "") << sql;
    }

    // Every row of the table, exactly, and the server's checksum of it.
    std::vector<std::string> Table(const std::string& table) {
        // The fixed order by id lets two snapshots be compared item by item; the checksum comes
        // last, after the rows.
        return ExactRows(app->GetQuery(), "select * from " + table + " order by id", table);
    }

    // The test picks tables out by position: 0 is orders, 1 lines, 2 notes and 3 invoices.
    std::vector<std::vector<std::string>> AllTables() {
        return {Table(orders), Table(lines), Table(notes), Table(invoices)};
    }

    // Orders 2, 3 (customer 9) and 4 (customer 8) have no customer. Lines 20, 21 and 30 belong to them,
    // notes 200 and 201 to those lines, and invoice 1000 to order 2.
    void MakeTables() {
        Run("drop table if exists " + notes + ", " + invoices + ", " + lines + ", " + orders + ", " + customers);
        Run("create table " + customers + " (id int primary key) engine=InnoDB");
        // customer_id has no foreign key, or the server would refuse the orders whose customer is
        // missing.
        Run("create table " + orders + " (id int primary key, customer_id int) engine=InnoDB");
        Run("create table " + lines + " (id int primary key, order_id int, foreign key (order_id) references " +
            orders + " (id) on delete cascade) engine=InnoDB");
        Run("create table " + notes + " (id int primary key, line_id int, said text, foreign key (line_id) "
            "references " + lines + " (id) on delete cascade) engine=InnoDB");
        Run("create table " + invoices + " (id int primary key, order_id int, foreign key (order_id) references " +
            orders + " (id) on delete set null) engine=InnoDB");
        Run("insert into " + customers + " values (1)");
        Run("insert into " + orders + " values (1, 1), (2, 9), (3, 9), (4, 8)");
        Run("insert into " + lines + " values (10, 1), (20, 2), (21, 2), (30, 3)");
        // The tab and the line feed reach the server as raw characters, so the copy must carry
        // both through for Undo to restore the notes exactly.
        Run("insert into " + notes + " values (100, 10, 'kept'), (200, 20, 'tab\there'), (201, 21, 'line\nfeed')");
        Run("insert into " + invoices + " values (1000, 2), (1001, 1)");
    }

    void CheckAll() {
        ASSERT_TRUE(LoadSchema(app->m_schema, app->GetQuery(), [](const std::string& e) { ADD_FAILURE() << e; }));
        dialog->m_field1 = FindField(app->m_schema, orders, "customer_id");
        dialog->m_field2 = FindField(app->m_schema, customers, "id");
        // The answer is set up before OnCheck, because the modal dialog opens inside that call and
        // would otherwise wait for a click.
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
        dialog->OnCheck();
        // One item a row, not one a key: orders 2 and 3 share customer 9 and count twice, order 4
        // once.
        ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), 3);
        dialog->ResultsList()->selectAll();
    }

    std::string DeleteAndRead() {
        std::string text;
        WhenModal<QMessageBox>([&text](QMessageBox* box) {
            text = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        dialog->OnDelete();
        return text;
    }

    // Stays declared before the table names: members are initialised in order of declaration, and
    // each name is built from it. The process id keeps runs at the same time off each other's
    // tables.
    const std::string suffix = "_" + std::to_string(::getpid());
    const std::string customers = "kw_cas_customers" + suffix;
    const std::string orders = "kw_cas_orders" + suffix;
    const std::string lines = "kw_cas_lines" + suffix;
    const std::string notes = "kw_cas_notes" + suffix;
    const std::string invoices = "kw_cas_invoices" + suffix;
};

TEST_F(DeleteCascadeSandboxTest, RefusedUntilAllowedThenCopiedAndPutBackByUndo) {
    MakeTables();
    const std::vector<std::vector<std::string>> before = AllTables();
    CheckAll();

    const std::string refused = DeleteAndRead();
    EXPECT_EQ(refused, "Deleting rows of " + orders + " also deletes the rows of " + lines + " and " + notes +
                           " that refer to them (ON DELETE CASCADE) and sets their keys to NULL in " + invoices +
                           " (ON DELETE SET NULL). Nothing was deleted: a Delete that changes other tables or "
                           "fires triggers runs only when \"Allow a Delete that changes other tables or fires "
                           "triggers\" is on in Settings....");
    // Covers invoices too, so a key set to NULL by a refused Delete would show here.
    EXPECT_EQ(AllTables(), before);
    for (int item = 0; item < 3; ++item) {
        EXPECT_EQ(dialog->ResultsList()->Model().GetStatus(item), ROW_PENDING);
    }

    std::string error;
    ASSERT_TRUE(WriteAllowCascades(DefaultProfilePath(), true, error)) << error;
    // One key a batch: the cascaded rows of each batch are copied before it goes.
    dialog->m_deleteBatchBytes = 1;
    // Nothing is selected again: this Delete relies on the selection that CheckAll made and the
    // refusal left in place.
    const std::string told = DeleteAndRead();
    EXPECT_TRUE(told.starts_with("3 rows deleted. A copy of them is in ")) << told;
    EXPECT_NE(told.find("The rows that the cascade deleted from " + lines + " and " + notes + " are in "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("The keys that ON DELETE SET NULL or SET DEFAULT changed in " + invoices +
                        " are not set back by \"Undo Delete\"."),
              std::string::npos)
        << told;
    EXPECT_EQ(Table(orders).size(), 2u) << "order 1 and the checksum";
    EXPECT_EQ(Table(lines).size(), 2u) << "line 10 and the checksum";
    EXPECT_EQ(Table(notes).size(), 2u) << "note 100 and the checksum";
    // Invoice 1000 sorts first; its order_id was 2 until that order went.
    EXPECT_EQ(Table(invoices)[0], "1000|NULL|");

    MessageBoxRecorder boxes;
    dialog->OnUndoDelete();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "8 rows put back.") << "3 orders, 3 lines and 2 notes";
    const std::vector<std::vector<std::string>> after = AllTables();
    // Equal snapshots mean equal checksums as well as equal rows. Invoices can't be compared this
    // way, as row 1000 went from 2 to NULL and stays so.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3][0], "1000|NULL|") << "as the message said, the cleared key stays cleared";
    for (int item = 0; item < 3; ++item) {
        EXPECT_EQ(dialog->ResultsList()->Model().GetStatus(item), ROW_PENDING);
    }
}

}  // namespace
