// "Deleted rows...": the copies of the folder listed newest first, a damaged one greyed and not restored, a
// copy of another database refused with a message, and a restore that says what went back.
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "UiTest.h"
#include "dialogs/DeletedRowsDlg.h"
#include "support/ScriptedGateway.h"

namespace {

// Runs the deleted-rows dialog against real copy files in a temporary folder of its own. MakeCopy
// feeds a scripted gateway reply through CDeletedRowsFile, so the dialog reads files made by the
// program's own writer. The copies have to exist before the dialog is constructed, because the
// tests never ask it to reload. Restoring is replaced by a callback, so what is checked is the
// dialog's choices and messages, not rows going back into a database.
class DeletedRowsDlgTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // mkdtemp overwrites the X's in place, so this has to be a writable array and is read only
        // after the call.
        char name[] = "/tmp/keelwick-deleted-rows-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        // Only the parent directory exists at this point; the test without copies therefore opens
        // the dialog on a path that nothing here has created.
        folder = std::string(name) + "/deleted";
    }
    void TearDown() override {
        // Removes the parent, since the directory made by mkdtemp is one level above folder.
        std::filesystem::remove_all(std::filesystem::path(folder).parent_path());
        UiTest::TearDown();
    }

    // A whole copy of rows of database.table, as a Delete writes it; its path.
    std::string MakeCopy(const std::string& database, const std::string& table, int rows) {
        // For rows = 2 the reply is "ok!", the column line "id", the lines "1" and "2", then "end!
        // 2": the last line repeats the row count.
        std::string reply = "ok!\nid\t\n";
        for (int r = 1; r <= rows; ++r) {
            reply += std::to_string(r) + "\t\n";
        }
        reply += "end! " + std::to_string(rows) + "\n";
        ScriptedGateway gateway({ScriptedResponse::Http(reply, "200 OK", {"X-Keelwick-Reply: 2"})});
        DeleteTable definition{database, table, {{"id", "int(11)", CopyKind::Number, false}}, {0}};
        CDeletedRowsFile copy;
        std::string error;
        EXPECT_TRUE(copy.Create(folder, definition, error)) << error;
        // The query has to run before AppendBatch, which takes its rows from this same query
        // object.
        gateway.query.Query("select a.id from " + table + " a");
        std::vector<std::string> keys;
        EXPECT_TRUE(copy.AppendBatch(gateway.query, keys, error)) << error;
        EXPECT_TRUE(copy.Finish(error)) << error;
        return copy.Path();
    }

    std::string folder;
};

TEST_F(DeletedRowsDlgTest, ListsEveryCopyRefusesAnotherDatabaseAndSaysWhatARestorePutBack) {
    const std::string orders = MakeCopy("shop", "orders", 3);
    // 1200 rows, so that the Rows column has to show a thousands separator.
    const std::string lines = MakeCopy("shop", "order_lines", 1200);
    const std::string elsewhere = MakeCopy("archive", "orders", 2);
    const std::string cut = MakeCopy("shop", "invoices", 2);
    {
        // Cut short, as by a crash while it was written: listed, with the reason, never restored.
        const std::filesystem::path path(cut);
        // Takes the last 20 bytes off; the row count is still expected to be listed as 2. The file
        // must be longer than that, or the unsigned subtraction would wrap round.
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - 20);
    }

    CDeletedRowsDlg dialog(folder, "shop");
    std::vector<std::string> restored;
    // Gives the same result for whichever copy it gets, 1 row back and 2 there again, which the
    // message further down must repeat.
    dialog.m_restore = [&restored](const DeletedRowsCopy& copy) {
        restored.push_back(copy.path);
        RestoreResult result;
        result.rowsBack = 1;
        result.rowsThereAgain = 2;
        return result;
    };
    QTreeWidget* list = dialog.List();
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->headerItem()->text(CDeletedRowsDlg::TIME), "Time");
    std::vector<std::string> tables;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        tables.push_back(list->topLevelItem(row)->text(CDeletedRowsDlg::DATABASE).toStdString() + "." +
                         list->topLevelItem(row)->text(CDeletedRowsDlg::TABLE).toStdString() + " " +
                         list->topLevelItem(row)->text(CDeletedRowsDlg::ROWS).toStdString());
    }
    // Sorted here, so the comparison does not depend on the order in which the dialog lists the
    // copies.
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"archive.orders 2", "shop.invoices 2", "shop.order_lines 1,200",
                                                "shop.orders 3"}));
    ExpectAccessibleNames(&dialog);
    auto* restore = dialog.findChild<QPushButton*>("restore");
    ASSERT_NE(restore, nullptr);

    // Matches on the tooltip, which holds the full path, while the cell shows only the file name.
    // A path that is not listed leaves the current choice as it was.
    const auto choose = [list](const std::string& path) {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->toolTip(CDeletedRowsDlg::FILE).toStdString() == path) {
                list->setCurrentItem(list->topLevelItem(row));
            }
        }
    };
    choose(cut);
    EXPECT_FALSE(restore->isEnabled()) << "a cut copy is not restored";
    EXPECT_TRUE(dialog.findChild<QLabel*>("state")->text().startsWith("Cannot be restored: "));
    EXPECT_EQ(list->currentItem()->text(CDeletedRowsDlg::FILE).toStdString(),
              std::filesystem::path(cut).filename().string());
    Snapshot(&dialog, "deleted-rows");

    choose(elsewhere);
    // A copy of another database can still be chosen; the refusal comes on the click.
    ASSERT_TRUE(restore->isEnabled());
    {
        MessageBoxRecorder boxes;
        restore->click();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].text.toStdString(),
                  "The copy " + elsewhere +
                      " holds rows of the database archive, but the settings name shop. Nothing was put back; "
                      "change the Database in Settings... to restore it.");
    }
    // The refusal must come before the callback is reached.
    EXPECT_TRUE(restored.empty());

    choose(orders);
    {
        // A fresh recorder, so the earlier refusal is not counted again.
        MessageBoxRecorder boxes;
        restore->click();
        ASSERT_EQ(boxes.seen.size(), 1);
        EXPECT_EQ(boxes.seen[0].caption, "Restore");
        EXPECT_EQ(boxes.seen[0].text.toStdString(), "1 row put back; 2 were there again.");
    }
    EXPECT_EQ(restored, (std::vector<std::string>{orders}));
    EXPECT_EQ(list->currentItem()->toolTip(CDeletedRowsDlg::FILE).toStdString(), orders)
        << "the restored copy stays chosen";
}

TEST_F(DeletedRowsDlgTest, AnEmptyFolderSaysSo) {
    CDeletedRowsDlg dialog(folder, "shop");
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 0);
    // With no copy listed there is nothing to choose, so the button stays off.
    EXPECT_FALSE(dialog.findChild<QPushButton*>("restore")->isEnabled());
    auto* state = dialog.findChild<QLabel*>("state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text().toStdString(), "No copies of deleted rows in " + folder + ".");
}

}  // namespace
