// "Update" against the sandbox: the real gateway script and MariaDB behind it fill both trees.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest/QTest>
#include <optional>

#include "ModalDriver.h"
#include "SandboxUiTest.h"
#include "app/ResultsList.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "support/SandboxGateway.h"

namespace {

// Clicks the window's own controls against the sample database and reads back what they show. The
// Update has to come first, as it fills the trees; the type boxes then decide which fields are
// listed, and only a listed field can be picked for the Check.
class UpdateSandboxTest : public SandboxUiTest {
  protected:
    static QStringList Children(const QTreeWidget* tree, const QString& table) {
        QStringList names;
        // A table that is not in the tree gives the same empty list as a table without listed
        // fields, so a test that expects an empty list has to make sure of the table separately.
        for (int t = 0; t < tree->topLevelItemCount(); ++t) {
            if (tree->topLevelItem(t)->text(0) == table) {
                for (int f = 0; f < tree->topLevelItem(t)->childCount(); ++f) {
                    names << tree->topLevelItem(t)->child(f)->text(0);
                }
            }
        }
        return names;
    }
};

TEST_F(UpdateSandboxTest, UpdateFillsBothTreesWithTheSampleDatabase) {
    // Lives to the end of the test, so a box raised by a later step is answered too and cannot
    // block it.
    MessageBoxRecorder boxes;
    Control<QPushButton>(IDC_UPDATE)->click();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();

    auto* tree1 = Control<QTreeWidget>(IDC_TREE1);
    auto* tree2 = Control<QTreeWidget>(IDC_TREE2);
    QStringList tables;
    for (int t = 0; t < tree1->topLevelItemCount(); ++t) {
        tables << tree1->topLevelItem(t)->text(0);
    }
    // Asks only that these tables are there; others in the database do no harm. "notes" has to be
    // among them, or its empty field list below would say nothing.
    for (const char* table : {"categories", "customers", "discounts", "notes", "order_items", "orders",
                              "prices", "products", "rates"}) {
        EXPECT_TRUE(tables.contains(table)) << table;
    }
    // "*INT" alone at start: the integer fields, and none at all for a table without one.
    EXPECT_EQ(Children(tree1, "orders"), (QStringList{"id", "customer_id"}));
    EXPECT_EQ(Children(tree1, "notes"), QStringList());
    EXPECT_EQ(Children(tree2, "orders"), Children(tree1, "orders"));

    // A click toggles the box. The integer filter stays on, and the fields of this type are added
    // to the trees.
    Control<QCheckBox>(IDC_REAL)->click();
    EXPECT_TRUE(Children(tree1, "rates").contains("rate_value"));

    // The comparison of two loaded fields, with the type texts as the database gave them.
    Pick(tree1, "orders", "customer_id");
    Pick(tree2, "customers", "id");
    EXPECT_EQ(Control<QLabel>(IDC_TYPE1)->text(), "int(11)");
    EXPECT_EQ(Control<QLabel>(IDC_COMPARE)->text(), "");
    EXPECT_TRUE(Control<QPushButton>(IDC_CHECK)->isEnabled());
    Snapshot(dialog.get(), "main-window-after-update");
}

// The README's picture of the window in use: maximized, a check with a field more on each side, sorted.
TEST_F(UpdateSandboxTest, AMaximizedWindowShowsASortedCheck) {
    MessageBoxRecorder boxes;
    dialog->showMaximized();
    // The window system may apply the new size later, so the wait keeps events running until the
    // window, frame included, fills the available screen.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return dialog->frameGeometry().size() == dialog->screen()->availableGeometry().size(); },
        DRIVER_TIMEOUT_MS));
    Control<QPushButton>(IDC_UPDATE)->click();
    // At the start only integer fields are listed, so product_code cannot be picked before this
    // box is ticked.
    Control<QCheckBox>(IDC_OTHER)->click();
    Pick(Control<QTreeWidget>(IDC_TREE1), "order_items", "product_code");
    Pick(Control<QTreeWidget>(IDC_TREE2), "products", "product_code");
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) {
        for (QCheckBox* box : chooser->m_boxes1) {
            // isChecked() comes first so that ticks already set are kept: the loop adds "id" and
            // "quantity" and takes nothing away.
            box->setChecked(box->isChecked() || box->text() == "id" || box->text() == "quantity");
        }
        for (QCheckBox* box : chooser->m_boxes2) {
            box->setChecked(box->isChecked() || box->text() == "name");
        }
        ClickButton(chooser, "OK");
    });
    dialog->OnCheck();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    CResultsList* list = dialog->ResultsList();
    // The comparison of the sorted rows 0 and 1 needs at least two.
    ASSERT_GT(list->Model().GetItemCount(), 1);
    list->SortByColumn(1, Qt::DescendingOrder);
    const QAbstractItemModel* shown = list->model();
    // Compared as numbers, since as text "9" would come before "10" in descending order. Equal
    // neighbours are allowed. The rows are read from list->model(), in the order that the list
    // shows.
    EXPECT_GE(shown->index(0, 1).data().toString().toInt(), shown->index(1, 1).data().toString().toInt());
    Snapshot(dialog.get(), "main-window-maximized");
}

}  // namespace
