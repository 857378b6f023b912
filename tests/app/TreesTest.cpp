// Both schema trees: filling from the catalog, the type filters, selection and the field comparison.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "UiTest.h"
#include "ui/Resources.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedHttpServer.h"

namespace {

// Drives the two schema trees through their widgets and checks what the operator sees. The fixture
// puts a fixed catalog into the application, and the trees are then filled from it, by FillTrees
// or by an action that refills them. A selection has to set m_field1 or m_field2 on the dialog,
// and the labels, the comparison and the button follow from these. The type filters act on both
// trees, while each tree has a find box of its own.
class TreesTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The order is part of the tests: customers is table 0, notes 1 and orders 2, so
        // MakeFieldRef(2, 1) means orders.customer_id. Notes has neither an integer nor a real
        // field, which gives the filters a table with nothing to show.
        app->m_schema = MakeCatalog({
            {"customers", {{"id", "int(11)"}, {"name", "varchar(60)"}, {"score", "double"}}},
            {"notes", {{"body", "text"}, {"created", "date"}}},
            {"orders", {{"id", "int(11)"}, {"customer_id", "int(10) unsigned"}, {"total", "decimal(10,2)"}}},
        });
        tree1 = Control<QTreeWidget>(IDC_TREE1);
        tree2 = Control<QTreeWidget>(IDC_TREE2);
    }

    // The tree as text: table names, and their fields indented by two blanks.
    static QStringList Texts(const QTreeWidget* tree) {
        QStringList texts;
        for (int t = 0; t < tree->topLevelItemCount(); ++t) {
            const QTreeWidgetItem* table = tree->topLevelItem(t);
            texts << table->text(0);
            for (int f = 0; f < table->childCount(); ++f) {
                texts << "  " + table->child(f)->text(0);
            }
        }
        return texts;
    }

    // Searches by name and not by row, because filters and find texts move the rows. An empty
    // field asks for the table item itself. A miss records a failure and returns null, but does
    // not stop the test.
    QTreeWidgetItem* Item(QTreeWidget* tree, const QString& table, const QString& field = {}) {
        for (int t = 0; t < tree->topLevelItemCount(); ++t) {
            QTreeWidgetItem* item = tree->topLevelItem(t);
            if (item->text(0) != table) {
                continue;
            }
            if (field.isEmpty()) {
                return item;
            }
            for (int f = 0; f < item->childCount(); ++f) {
                if (item->child(f)->text(0) == field) {
                    return item->child(f);
                }
            }
        }
        ADD_FAILURE() << "no item " << table.toStdString() << "." << field.toStdString();
        return nullptr;
    }

    void SetFilters(bool integer, bool real, bool other) {
        for (auto [id, on] : {std::pair{IDC_INT, integer}, {IDC_REAL, real}, {IDC_OTHER, other}}) {
            auto* box = Control<QCheckBox>(id);
            // A click toggles, so a box already in the wanted state is left alone. A call that
            // changes no box therefore causes no refill.
            if (box->isChecked() != on) {
                box->click();
            }
        }
    }

    QString Text(int id) { return Control<QLabel>(id)->text(); }

    QTreeWidget* tree1 = nullptr;
    QTreeWidget* tree2 = nullptr;
};

TEST_F(TreesTest, FiltersShowTheFieldsOfTheTickedClassesUnderEveryTable) {
    struct Case {
        bool integer, real, other;
        QStringList texts;
    };
    // The rows fix the class of each type: int(11) and int(10) unsigned are integer, double and
    // decimal(10,2) real, varchar, text and date other. A table stays listed when none of its
    // fields pass, as notes does in the first two rows.
    const Case cases[] = {
        {true, false, false, {"customers", "  id", "notes", "orders", "  id", "  customer_id"}},
        {false, true, false, {"customers", "  score", "notes", "orders", "  total"}},
        {false, false, true, {"customers", "  name", "notes", "  body", "  created", "orders"}},
        {true,
         true,
         true,
         {"customers", "  id", "  name", "  score", "notes", "  body", "  created", "orders", "  id",
          "  customer_id", "  total"}},
        {false, false, false, {"customers", "notes", "orders"}},
    };
    // The dialog starts with just the integer class ticked, as the first row wants it. SetFilters
    // then clicks nothing, so this call has to fill the trees.
    dialog->FillTrees();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.join(",").toStdString());
        SetFilters(c.integer, c.real, c.other);  // each click refills at once
        EXPECT_EQ(Texts(tree1), c.texts);
        EXPECT_EQ(Texts(tree2), c.texts);
    }
}

TEST_F(TreesTest, ItemsCarryTheirFieldRefAndPictureAndNothingIsExpandedOrSelected) {
    SetFilters(true, true, true);
    const QImage table = TableBitmap().toImage();
    const QImage field = FieldBitmap().toImage();
    for (QTreeWidget* tree : {tree1, tree2}) {
        QTreeWidgetItem* orders = Item(tree, "orders");
        ASSERT_NE(orders, nullptr);
        EXPECT_EQ(orders->data(0, Qt::UserRole).toInt(), 0);
        EXPECT_FALSE(orders->isExpanded());
        // QImage compares the pixel format along with the pixels, so the icon's image is first
        // converted to the format of the expected one.
        EXPECT_EQ(orders->icon(0).pixmap(16, 16).toImage().convertToFormat(table.format()), table);
        QTreeWidgetItem* total = Item(tree, "orders", "total");
        ASSERT_NE(total, nullptr);
        // total is the third field of the third table, so both positions are 2 when counted from
        // zero.
        EXPECT_EQ(total->data(0, Qt::UserRole).toInt(), MakeFieldRef(2, 2));
        EXPECT_EQ(total->icon(0).pixmap(16, 16).toImage().convertToFormat(field.format()), field);
        EXPECT_TRUE(tree->selectedItems().isEmpty());
    }
}

TEST_F(TreesTest, SelectionShowsNameAndTypeAndComparesTheTwoFields) {
    struct Case {
        const char* name;
        const char* table1;
        const char* field1;  // "" selects the table item
        const char* table2;
        const char* field2;
        const char* name1;
        const char* type1;
        const char* name2;
        const char* type2;
        const char* comparison;
        bool checkEnabled;
    };
    // Two fields are the same, or differ with equal type texts, which leaves the label empty, or
    // have different type texts. The whole text counts: int(10) unsigned and int(11) differ
    // although both are integers. With a table on either side the label is empty too, but then the
    // button is disabled.
    const Case cases[] = {
        {"the same field on both sides", "orders", "id", "orders", "id", "id", "int(11)", "id", "int(11)",
         "The fields is same.", true},
        {"equal type texts", "orders", "id", "customers", "id", "id", "int(11)", "id", "int(11)", "", true},
        {"a display width and unsigned apart", "orders", "customer_id", "customers", "id", "customer_id",
         "int(10) unsigned", "id", "int(11)", "Different Types.", true},
        {"other classes", "customers", "name", "orders", "total", "name", "varchar(60)", "total",
         "decimal(10,2)", "Different Types.", true},
        {"a table on the left", "orders", "", "customers", "id", "", "", "id", "int(11)", "", false},
        {"a table on the right", "orders", "id", "customers", "", "id", "int(11)", "", "", "", false},
    };
    SetFilters(true, true, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // setCurrentItem also selects the item. The previous row's selection is still in place
        // here, so the checks also show that old texts are replaced.
        tree1->setCurrentItem(Item(tree1, c.table1, c.field1));
        tree2->setCurrentItem(Item(tree2, c.table2, c.field2));
        EXPECT_EQ(Text(IDC_NAME1), c.name1);
        EXPECT_EQ(Text(IDC_TYPE1), c.type1);
        EXPECT_EQ(Text(IDC_NAME2), c.name2);
        EXPECT_EQ(Text(IDC_TYPE2), c.type2);
        EXPECT_EQ(Text(IDC_COMPARE), c.comparison);
        EXPECT_EQ(Control<QLabel>(IDC_COMPARE)->accessibleDescription(), c.comparison);
        EXPECT_EQ(Control<QPushButton>(IDC_CHECK)->isEnabled(), c.checkEnabled);
        EXPECT_EQ(dialog->m_field1 != NO_FIELD, *c.field1 != '\0');
        EXPECT_EQ(dialog->m_field2 != NO_FIELD, *c.field2 != '\0');
    }
}

TEST_F(TreesTest, ASelectionMadeThroughTheSelectionModelCountsLikeAClick) {
    // Assistive technology selects rows without moving the current item.
    dialog->FillTrees();
    QTreeWidgetItem* id = Item(tree1, "customers", "id");
    tree1->selectionModel()->select(tree1->indexFromItem(id), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(dialog->m_field1, MakeFieldRef(0, 0));
    EXPECT_EQ(Text(IDC_NAME1), "id");
    // This leaves the current item alone, so the field has to be dropped because the selection
    // changed.
    tree1->selectionModel()->clearSelection();
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(Text(IDC_NAME1), "");
}

// A filter toggle keeps what the operator has open and chosen, as long as the chosen field still passes.
TEST_F(TreesTest, ARefillKeepsOpenTablesAndAChosenFieldThatStillPasses) {
    dialog->FillTrees();
    // Both chosen fields are integers, so they survive ticking another class and go together when
    // integer is unticked.
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    tree2->setCurrentItem(Item(tree2, "customers", "id"));
    Item(tree1, "customers")->setExpanded(true);
    ASSERT_EQ(Text(IDC_COMPARE), "Different Types.");

    Control<QCheckBox>(IDC_OTHER)->click();
    EXPECT_EQ(dialog->m_field1, MakeFieldRef(2, 1));
    EXPECT_EQ(dialog->m_field2, MakeFieldRef(0, 0));
    EXPECT_EQ(Text(IDC_NAME1), "customer_id");
    EXPECT_EQ(Text(IDC_TYPE2), "int(11)");
    EXPECT_EQ(Text(IDC_COMPARE), "Different Types.");
    EXPECT_TRUE(Control<QPushButton>(IDC_CHECK)->isEnabled());
    EXPECT_EQ(tree1->currentItem(), Item(tree1, "orders", "customer_id"));
    EXPECT_TRUE(Item(tree1, "customers")->isExpanded());
    // The test itself opened customers alone; orders is open because its field is the current
    // item.
    EXPECT_TRUE(Item(tree1, "orders")->isExpanded());

    // Without the integer class neither key passes: both sides are cleared.
    Control<QCheckBox>(IDC_INT)->click();
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(dialog->m_field2, NO_FIELD);
    for (int id : {IDC_NAME1, IDC_TYPE1, IDC_NAME2, IDC_TYPE2, IDC_COMPARE}) {
        EXPECT_EQ(Text(id), "") << id;
    }
    EXPECT_FALSE(Control<QPushButton>(IDC_CHECK)->isEnabled());
    EXPECT_TRUE(tree1->selectedItems().isEmpty());
}

TEST_F(TreesTest, FindNarrowsEachTreeByASubstringIgnoringCaseTogetherWithTheTypeFilters) {
    struct Case {
        const char* find;
        bool other;  // the integer class is ticked throughout
        QStringList texts;
        QStringList open;  // tables opened to show the fields that match
    };
    // A match on the table name keeps all its fields that pass the filters and leaves it closed,
    // as ORD does with orders. A match on fields keeps just those and opens the table: Id finds id
    // and customer_id, and notes drops out. The filters still apply, so name finds nothing until
    // the class of varchar is ticked.
    const Case cases[] = {
        {"ORD", false, {"orders", "  id", "  customer_id"}, {}},
        {"Id", false, {"customers", "  id", "orders", "  id", "  customer_id"}, {"customers", "orders"}},
        {"name", false, {}, {}},
        {"name", true, {"customers", "  name"}, {"customers"}},
        {"note", true, {"notes", "  body", "  created"}, {}},
        {"", false, {"customers", "  id", "notes", "orders", "  id", "  customer_id"}, {}},
    };
    dialog->FillTrees();
    auto* find1 = dialog->findChild<QLineEdit*>("find1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.find);
        SetFilters(true, false, c.other);
        // Between the two rows that look for name the text stays the same, so setText signals no
        // change. There the click in SetFilters has to refill under the find text already present.
        find1->setText(QString::fromLatin1(c.find));
        EXPECT_EQ(Texts(tree1), c.texts);
        QStringList open;
        for (int t = 0; t < tree1->topLevelItemCount(); ++t) {
            if (tree1->topLevelItem(t)->isExpanded()) {
                open << tree1->topLevelItem(t)->text(0);
            }
        }
        EXPECT_EQ(open, c.open);
        // The other tree has a find box of its own.
        EXPECT_EQ(tree2->topLevelItemCount(), 3);
    }
}

TEST_F(TreesTest, FindKeepsTheChosenFieldWhileItStillShows) {
    dialog->FillTrees();
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    auto* find1 = dialog->findChild<QLineEdit*>("find1");
    // cust occurs in customers and in customer_id, so the field still shows. Its reference stays
    // (2, 1) although orders is now the second table in the tree, because references count catalog
    // positions.
    find1->setText("cust");
    EXPECT_EQ(dialog->m_field1, MakeFieldRef(2, 1));
    EXPECT_EQ(tree1->currentItem()->text(0), "customer_id");
    // customers is not contained in customer_id or in orders, so the chosen field disappears.
    find1->setText("customers");
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(Text(IDC_NAME1), "");
    EXPECT_FALSE(Control<QPushButton>(IDC_CHECK)->isEnabled());
}

TEST_F(TreesTest, CtrlFGoesToTheFindBoxOfTheTreeInUse) {
    // Keyboard focus and shortcuts need an active window, and activation can take a moment.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* find1 = dialog->findChild<QLineEdit*>("find1");
    auto* find2 = dialog->findChild<QLineEdit*>("find2");
    find2->setText("ord");
    // The first entry starts outside both trees, and from there Ctrl+F goes to the first find box.
    for (auto [from, to] : {std::pair<QWidget*, QLineEdit*>{Control<QWidget>(IDC_UPDATE), find1},
                            {tree1, find1},
                            {tree2, find2}}) {
        from->setFocus();
        QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(dialog->focusWidget(), to) << from->objectName().toStdString();
    }
    EXPECT_EQ(find2->selectedText(), "ord");
    // Esc in a find box clears it, and leaves the window open.
    QTest::keyClick(find2, Qt::Key_Escape);
    EXPECT_EQ(find2->text(), "");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(TreesTest, UpdateWithAnUnreachableHostShowsOneBoxAndRefillsFromTheKeptCatalog) {
    UseGateway("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    // Enabled by hand, so that the check further down can show that Update disabled it.
    Control<QAbstractItemView>(IDC_LIST)->setEnabled(true);
    MessageBoxRecorder boxes;
    QTest::keyClick(dialog.get(), Qt::Key_Return);  // "Update" is the default button
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Update");
    // The test never filled the trees itself, so these items show that Update did, from the
    // catalog that outlived the failure.
    EXPECT_EQ(Texts(tree1), (QStringList{"customers", "  id", "notes", "orders", "  id", "  customer_id"}));
    EXPECT_EQ(Texts(tree2), Texts(tree1));
    EXPECT_FALSE(Control<QAbstractItemView>(IDC_LIST)->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
}

}  // namespace
