// Both schema trees: filling from the catalog, the type filters, selection and the field comparison.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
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

class TreesTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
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
        EXPECT_EQ(orders->icon(0).pixmap(16, 16).toImage().convertToFormat(table.format()), table);
        QTreeWidgetItem* total = Item(tree, "orders", "total");
        ASSERT_NE(total, nullptr);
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
    tree1->selectionModel()->clearSelection();
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(Text(IDC_NAME1), "");
}

TEST_F(TreesTest, EveryRefillClearsBothSides) {
    dialog->FillTrees();
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    tree2->setCurrentItem(Item(tree2, "customers", "id"));
    ASSERT_TRUE(Control<QPushButton>(IDC_CHECK)->isEnabled());
    ASSERT_EQ(Text(IDC_COMPARE), "Different Types.");

    Control<QCheckBox>(IDC_OTHER)->click();
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(dialog->m_field2, NO_FIELD);
    for (int id : {IDC_NAME1, IDC_TYPE1, IDC_NAME2, IDC_TYPE2, IDC_COMPARE}) {
        EXPECT_EQ(Text(id), "") << id;
    }
    EXPECT_FALSE(Control<QPushButton>(IDC_CHECK)->isEnabled());
    EXPECT_TRUE(tree1->selectedItems().isEmpty());
}

TEST_F(TreesTest, UpdateWithAnUnreachableHostShowsOneBoxAndRefillsFromTheKeptCatalog) {
    UseGateway("127.0.0.1:" + std::to_string(UnusedLoopbackPort()));
    Control<QAbstractItemView>(IDC_LIST)->setEnabled(true);
    MessageBoxRecorder boxes;
    QTest::keyClick(dialog.get(), Qt::Key_Return);  // "Update" is the default button
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_EQ(boxes.seen[0].caption, "Keelwick");
    EXPECT_EQ(Texts(tree1), (QStringList{"customers", "  id", "notes", "orders", "  id", "  customer_id"}));
    EXPECT_EQ(Texts(tree2), Texts(tree1));
    EXPECT_FALSE(Control<QAbstractItemView>(IDC_LIST)->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
}

}  // namespace
