// The Relationships window against the sandbox: declared foreign keys and implied relationships of a
// schema loaded into MariaDB, counted through the real gateway, and a line of it checked in the main
// window.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <utility>

#include "ModalDriver.h"
#include "SandboxUiTest.h"
#include "app/ResultsList.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/RelationshipsDlg.h"
#include "gateway/DbQuery.h"
#include "support/SandboxGateway.h"

namespace {

const std::string DATABASE = "keelwick_scan_declared_ui";

// The main window on a database of its own, made from a fixture of tests/fixtures/scan and read by Update.
class RelationshipsSandboxTest : public SandboxUiTest {
  protected:
    explicit RelationshipsSandboxTest(std::string database = DATABASE, std::string fixture = "declared.sql")
        : SandboxUiTest(database), m_database(std::move(database)), m_fixture(std::move(fixture)) {}

    void SetUp() override {
        SandboxUiTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(LoadSandboxDatabase(m_database,
                                      std::string(KEELWICK_SOURCE_DIR) + "/tests/fixtures/scan/" + m_fixture),
                  "");
        MessageBoxRecorder boxes;
        Control<QPushButton>(IDC_UPDATE)->click();
        ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    }
    void TearDown() override {
        UiTest::TearDown();
        DropSandboxDatabase(m_database);
    }

    static QStringList Line(const QTreeWidget* list, int row) {
        QStringList texts;
        for (int c = 0; c < CRelationshipsDlg::COLUMN_COUNT; ++c) {
            texts << list->topLevelItem(row)->text(c);
        }
        return texts;
    }

    static int RowOf(const QTreeWidget* list, const QString& from, const QString& to) {
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            if (list->topLevelItem(row)->text(CRelationshipsDlg::FROM) == from &&
                list->topLevelItem(row)->text(CRelationshipsDlg::TO) == to) {
                return row;
            }
        }
        return -1;
    }

    // Runs a statement through the application's own gateway object; its error text.
    std::string RunSql(const std::string& sql) {
        CDbQuery& query = app->GetQuery();
        query.Execute(sql);
        return query.GetError();
    }

    // The key values of the main window's results list, in list order.
    QStringList ListedKeys() const {
        CResultsModel& model = dialog->ResultsList()->Model();
        QStringList keys;
        for (int row = 0; row < model.rowCount(); ++row) {
            keys << model.data(model.index(row, model.GetKeyColumn())).toString();
        }
        return keys;
    }

    const std::string m_database;
    const std::string m_fixture;  // a file of tests/fixtures/scan
};

TEST_F(RelationshipsSandboxTest, ALineSortedByOrphansIsCheckedInTheMainWindow) {
    // Neither field of the pair is shown: integers are filtered out, and the left tree finds another table.
    Control<QCheckBox>(IDC_INT)->click();
    Control<QCheckBox>(IDC_OTHER)->click();
    dialog->findChild<QLineEdit*>("find1")->setText("invoices");
    auto* button = Control<QPushButton>(IDC_RELATIONSHIPS);
    ASSERT_TRUE(button->isEnabled());
    EXPECT_EQ(button->accessibleName(), "Relationships...");

    WhenModal<CRelationshipsDlg>([this](CRelationshipsDlg* window) {
        ExpectAccessibleNames(window);
        QTreeWidget* list = window->List();
        // Each declared key once, the composite one among them, and what only the names imply.
        ASSERT_EQ(list->topLevelItemCount(), 6);
        const int orders = RowOf(list, "orders.customer_id", "customers.id");
        ASSERT_GE(orders, 0);
        EXPECT_EQ(Line(list, orders), (QStringList{"orders.customer_id", "customers.id", "declared", "int(11)",
                                                   "int(11)", "", "23", "4", "0", "7", "84.2 %"}));
        const int composite = RowOf(list, "shipments.(order_id, line_no)", "order_lines.(order_id, line_no)");
        ASSERT_GE(composite, 0);
        EXPECT_EQ(Line(list, composite),
                  (QStringList{"shipments.(order_id, line_no)", "order_lines.(order_id, line_no)", "declared",
                               "int(11), int(11)", "int(11), int(11)", "", "2", "0", "", "0", "100.0 %"}));
        EXPECT_GE(RowOf(list, "order_lines.product_code", "products.product_code"), 0);

        // Sorted by orphans, most first, as a click on the header does it.
        list->header()->setSortIndicator(CRelationshipsDlg::ORPHANS, Qt::DescendingOrder);
        EXPECT_EQ(list->topLevelItem(0)->text(CRelationshipsDlg::FROM), "orders.customer_id");
        EXPECT_EQ(list->topLevelItem(1)->text(CRelationshipsDlg::ORPHANS), "3");

        // At least 90 % matched: the pairs of 84.2 %, 85.7 % and 66.6 % go, the composite key stays.
        window->MinimumMatched()->setValue(90);
        EXPECT_TRUE(list->topLevelItem(0)->isHidden());
        EXPECT_FALSE(list->topLevelItem(RowOf(list, "order_lines.order_id", "orders.id"))->isHidden());
        EXPECT_FALSE(list->topLevelItem(RowOf(list, "shipments.(order_id, line_no)",
                                              "order_lines.(order_id, line_no)"))->isHidden());
        window->MinimumMatched()->setValue(0);

        // The line of most orphans, chosen from the keyboard; the field chooser follows, left by OK.
        list->setCurrentItem(list->topLevelItem(0));
        list->setFocus();
        Snapshot(window, "relationships");
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
        QTest::keyClick(list, Qt::Key_Return);
    });
    button->click();

    EXPECT_EQ(Control<QLabel>(IDC_NAME1)->text(), "customer_id");
    EXPECT_EQ(Control<QLabel>(IDC_NAME2)->text(), "id");
    EXPECT_EQ(Control<QTreeWidget>(IDC_TREE1)->currentItem()->parent()->text(0), "orders");
    EXPECT_EQ(Control<QTreeWidget>(IDC_TREE2)->currentItem()->parent()->text(0), "customers");
    EXPECT_EQ(ListedKeys(), (QStringList{"NULL", "NULL", "NULL", "NULL", "51", "52", "52"}));
    EXPECT_TRUE(Control<QCheckBox>(IDC_INT)->isChecked());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("find1")->text(), "");
    Snapshot(dialog.get(), "main-window-after-relationship");
}

TEST_F(RelationshipsSandboxTest, AKeyOfTwoFieldsIsCheckedWithBothPairs) {
    // A shipment of an order line that is not there, though its order and a line of that number are.
    ASSERT_EQ(RunSql("set statement foreign_key_checks=0 for insert into shipments values (3, 3, 1)"), "");
    WhenModal<CRelationshipsDlg>([](CRelationshipsDlg* window) {
        QTreeWidget* list = window->List();
        const int composite = RowOf(list, "shipments.(order_id, line_no)", "order_lines.(order_id, line_no)");
        ASSERT_GE(composite, 0);
        EXPECT_EQ(list->topLevelItem(composite)->text(CRelationshipsDlg::ORPHANS), "1");
        list->setCurrentItem(list->topLevelItem(composite));
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) {
            // Both fields of each side are keys: chosen, and not to be unticked.
            for (const auto* boxes : {&chooser->m_boxes1, &chooser->m_boxes2}) {
                for (const QCheckBox* box : *boxes) {
                    const bool key = box->text() == "order_id" || box->text() == "line_no";
                    EXPECT_EQ(box->isEnabled(), !key) << box->text().toStdString();
                    EXPECT_TRUE(!key || box->isChecked()) << box->text().toStdString();
                }
            }
            ClickButton(chooser, "OK");
        });
        QTest::keyClick(list, Qt::Key_Return);
    });
    Control<QPushButton>(IDC_RELATIONSHIPS)->click();

    EXPECT_EQ(Control<QLabel>(IDC_NAME1)->text(), "order_id, line_no");
    EXPECT_EQ(Control<QLabel>(IDC_TYPE2)->text(), "int(11), int(11)");
    EXPECT_EQ(Control<QLabel>(IDC_COMPARE)->text(), "");
    CResultsModel& model = dialog->ResultsList()->Model();
    ASSERT_EQ(model.rowCount(), 1);
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c) {
        headers << model.headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(headers, (QStringList{"Delete", "shipments.order_id", "shipments.line_no", "order_lines.order_id",
                                    "order_lines.line_no", "Add"}));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "3");
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), "1");
    // Wide enough for the Fields box to show both pairs whole.
    dialog->resize(1100, 620);
    Snapshot(dialog.get(), "main-window-composite");
}

TEST_F(RelationshipsSandboxTest, RowsWhoseKeyIsNullAreListedUntilTheChooserSaysOtherwise) {
    Pick(Control<QTreeWidget>(IDC_TREE1), "orders", "customer_id");
    Pick(Control<QTreeWidget>(IDC_TREE2), "customers", "id");
    auto check = [this](std::optional<bool> listNulls, bool* shown) {
        WhenModal<CChooseFieldsDlg>([listNulls, shown](CChooseFieldsDlg* chooser) {
            auto* box = chooser->findChild<QCheckBox*>("nullKeys");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->accessibleName(), "List rows whose key is NULL");
            *shown = box->isChecked();
            if (listNulls && box->isChecked() != *listNulls) {
                box->click();
            }
            ClickButton(chooser, "OK");
        });
        Control<QPushButton>(IDC_CHECK)->click();
    };
    bool shown = false;
    check(std::nullopt, &shown);
    EXPECT_TRUE(shown) << "by default the rows whose key is NULL are listed";
    EXPECT_EQ(ListedKeys(), (QStringList{"NULL", "NULL", "NULL", "NULL", "51", "52", "52"}));
    check(false, &shown);
    EXPECT_EQ(ListedKeys(), (QStringList{"51", "52", "52"}));
    check(std::nullopt, &shown);
    EXPECT_FALSE(shown) << "the choice is remembered as the ticks are";
    EXPECT_EQ(ListedKeys(), (QStringList{"51", "52", "52"}));
    // A new structure load forgets it, as it forgets the ticks.
    Control<QPushButton>(IDC_UPDATE)->click();
    Pick(Control<QTreeWidget>(IDC_TREE1), "orders", "customer_id");
    Pick(Control<QTreeWidget>(IDC_TREE2), "customers", "id");
    check(std::nullopt, &shown);
    EXPECT_TRUE(shown);
}

// The invented hosting desk: what the data leaves unconfirmed says so in the matched column, and of the two
// keys that share a name only the extension's reference to its parent is listed.
class RelationshipsReadingsTest : public RelationshipsSandboxTest {
  protected:
    RelationshipsReadingsTest() : RelationshipsSandboxTest("keelwick_scan_readings_ui", "conventions.sql") {}
};

TEST_F(RelationshipsReadingsTest, UnconfirmedLinesSaySoAndLookAlikeKeysKeepTheParent) {
    WhenModal<CRelationshipsDlg>([](CRelationshipsDlg* window) {
        QTreeWidget* list = window->List();
        auto matched = [list](const QString& from, const QString& to) {
            const int row = RowOf(list, from, to);
            return row < 0 ? QStringLiteral("(not listed)") : list->topLevelItem(row)->text(CRelationshipsDlg::MATCHED);
        };
        EXPECT_EQ(matched("prefs.show_invoices", "invoices.id"), "100.0 % unconfirmed");
        EXPECT_EQ(matched("docs.originid", "docs.id"), "100.0 % unconfirmed");
        EXPECT_EQ(matched("members.verify_user", "users.id"), "0.0 % refuted");
        EXPECT_EQ(matched("club_profile.teamid", "clubs.teamid"), "100.0 %");
        EXPECT_EQ(matched("clubs.teamid", "club_profile.teamid"), "(not listed)");
        EXPECT_EQ(matched("kit_child.parent_id", "kit_parent.id"), "90.0 %");
        // The unconfirmed and refuted lines stand at the end.
        list->setCurrentItem(list->topLevelItem(list->topLevelItemCount() - 1));
        list->scrollToBottom();
        Snapshot(window, "relationships-readings");
        ClickButton(window, "Close");
    });
    Control<QPushButton>(IDC_RELATIONSHIPS)->click();
}

}  // namespace
