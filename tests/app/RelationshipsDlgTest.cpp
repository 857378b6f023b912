// The Relationships window against a scripted gateway: what its lines say and how they sort and filter,
// and a count that the operator cancels.
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "ModalDriver.h"
#include "UiTest.h"
#include "dialogs/RelationshipsDlg.h"
#include "dialogs/WaitDlg.h"
#include "scan/Relationships.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

// Three declared keys of one field, whose tables have no names that imply anything, and one of two.
CDbSchema Catalog() {
    // MakeFieldRef(table, field) counts from 0 in the order written here, so (1, 1) is one.up and
    // (0, 0) parent.id. The bigint of two.up against the int of parent.id is what gives that line
    // its "Different Types."
    CDbSchema schema = MakeCatalog({{"parent", {{"id", "int(11)", "PRI"}, {"code", "varchar(9)", "UNI"}}},
                                    {"one", {{"id", "int(11)", "PRI"}, {"up", "int(11)"}}},
                                    {"two", {{"id", "int(11)", "PRI"}, {"up", "bigint(20)"}}},
                                    {"three", {{"id", "int(11)", "PRI"}, {"ref", "varchar(9)"}, {"n", "int(11)"}}}});
    // The key of two fields has no single field at either end, so both its references are
    // NO_FIELD; it is listed but neither counted nor open to a check.
    schema.SetDeclaredKeys({
        {"one_up", "one", {"up"}, "parent", {"id"}, MakeFieldRef(1, 1), MakeFieldRef(0, 0)},
        {"two_up", "two", {"up"}, "parent", {"id"}, MakeFieldRef(2, 1), MakeFieldRef(0, 0)},
        {"three_ref", "three", {"ref"}, "parent", {"code"}, MakeFieldRef(3, 1), MakeFieldRef(0, 1)},
        {"three_pair", "three", {"ref", "n"}, "parent", {"code", "id"}, NO_FIELD, NO_FIELD},
    });
    return schema;
}

class RelationshipsDlgTest : public UiTest {
  protected:
    // The base part runs first, since the lines after it need app; the gateway setting then points
    // at this fixture's server.
    void SetUp() override {
        UiTest::SetUp();
        app->m_schema = Catalog();
        UseGateway(server.HostSetting());
    }

    // The one reply of counts: rows, NULLs, orphans and rows of 0 or empty text of each declared key, in
    // the order listed.
    ScriptedResponse Counts(const std::vector<std::array<int, 4>>& counts) const {
        const std::vector<ScanCandidate> candidates = WithDeclaredKeys(app->m_schema, {});
        const ScanCountQuery query = BuildScanCountQuery(app->m_schema, candidates);
        std::vector<std::string> values(static_cast<std::size_t>(query.columns.size() * 3));
        std::vector<std::string> names;
        int columns = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& c = query.columns[i];
            columns = std::max({columns, c.rowsColumn + 1, c.valuesColumn + 1, c.orphansColumn + 1,
                                c.nonesColumn + 1, c.targetNonesColumn + 1, c.joinedRowsColumn + 1});
        }
        // No 0 or empty text in the targets.
        values.assign(static_cast<std::size_t>(columns), "0");
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto& c = query.columns[i];
            values[static_cast<std::size_t>(c.rowsColumn)] = std::to_string(counts[i][0]);
            if (c.joinedRowsColumn >= 0) {
                values[static_cast<std::size_t>(c.joinedRowsColumn)] = std::to_string(counts[i][0]);
            }
            values[static_cast<std::size_t>(c.valuesColumn)] = std::to_string(counts[i][0] - counts[i][1]);
            values[static_cast<std::size_t>(c.orphansColumn)] = std::to_string(counts[i][2]);
            if (c.nonesColumn >= 0) {
                values[static_cast<std::size_t>(c.nonesColumn)] = std::to_string(counts[i][3]);
            }
        }
        for (int c = 0; c < columns; ++c) {
            names.push_back("c" + std::to_string(c));
        }
        return ScriptedResponse::Http(OkReply(names, {values}));
    }

    static QStringList Column(const QTreeWidget* list, int column) {
        QStringList texts;
        for (int row = 0; row < list->topLevelItemCount(); ++row) {
            texts << list->topLevelItem(row)->text(column);
        }
        return texts;
    }

    ScriptedHttpServer server;
};

TEST_F(RelationshipsDlgTest, LinesSortAsNumbersFilterByShareAndHandOverTheirPair) {
    // one.up: 9 rows, 1 NULL, 1 orphan (the NULL); two.up: 10 rows, 4 orphans, 2 of them 0; three.ref:
    // 1,000 rows, no orphan.
    server.SetScript({Counts({{9, 1, 1, 0}, {10, 0, 4, 2}, {1000, 0, 0, 0}})});
    CRelationshipsDlg window(app->m_schema, dialog.get());
    ASSERT_TRUE(window.Count());
    WhenModal<CRelationshipsDlg>([](CRelationshipsDlg* shown) {
        QTreeWidget* list = shown->List();
        ExpectAccessibleNames(shown);
        EXPECT_EQ(Column(list, CRelationshipsDlg::FROM),
                  (QStringList{"three.(ref, n)", "three.ref", "one.up", "two.up"}))
            << "the composite key, then the declared ones by share, then by rows with a value";
        EXPECT_EQ(Column(list, CRelationshipsDlg::TYPES), (QStringList{"", "", "", "Different Types."}));
        EXPECT_EQ(Column(list, CRelationshipsDlg::MATCHED),
                  (QStringList{"composite: not checked", "100.0 %", "100.0 %", "75.0 %"}));
        // Two of the orphans hold 0, which the share leaves out and the None column shows.
        EXPECT_EQ(Column(list, CRelationshipsDlg::NONES), (QStringList{"", "0", "0", "2"}));
        EXPECT_EQ(list->headerItem()->text(CRelationshipsDlg::NONES), "None");
        EXPECT_TRUE(list->headerItem()->toolTip(CRelationshipsDlg::NONES).contains("0 or empty text"));
        EXPECT_EQ(list->topLevelItem(1)->textAlignment(CRelationshipsDlg::ROWS), Qt::AlignRight | Qt::AlignVCenter);
        // Its least size fits a screen of 800 x 600 with room for the frame.
        EXPECT_LE(shown->minimumWidth(), 780);
        EXPECT_LE(shown->minimumHeight(), 540);
        shown->resize(1000, 700);
        // The list takes what the window gains; Close stays at its right edge.
        EXPECT_EQ(list->geometry().right(), shown->findChild<QPushButton*>("close")->geometry().right());
        EXPECT_GT(list->height(), 400);

        // 9 before 10 before 1,000: numbers, not texts; the line without counts below them.
        list->sortByColumn(CRelationshipsDlg::ROWS, Qt::AscendingOrder);
        EXPECT_EQ(Column(list, CRelationshipsDlg::ROWS), (QStringList{"9", "10", "1,000", ""}));
        // The keyboard sorts through "Sort by": a column's first choice is its natural order (counts most
        // first), the next one reverses it, and the header shows the same.
        QComboBox* sortBy = shown->SortChoice();
        sortBy->setFocus();
        for (const auto& [keys, rows] : std::vector<std::pair<int, QStringList>>{
                 {0, {"1,000", "10", "9", ""}}, {1, {"9", "10", "1,000", ""}}}) {
            (void)keys;
            const int rowsChoice = sortBy->findText("Rows");
            sortBy->setCurrentIndex(rowsChoice);
            emit sortBy->activated(rowsChoice);
            EXPECT_EQ(Column(list, CRelationshipsDlg::ROWS), rows);
        }
        EXPECT_EQ(list->header()->sortIndicatorSection(), CRelationshipsDlg::ROWS);
        list->sortByColumn(CRelationshipsDlg::ROWS, Qt::DescendingOrder);
        EXPECT_EQ(Column(list, CRelationshipsDlg::ROWS), (QStringList{"1,000", "10", "9", ""}));

        shown->MinimumMatched()->setValue(76);
        EXPECT_TRUE(list->topLevelItem(1)->isHidden()) << "two.up, 75.0 %";
        EXPECT_FALSE(list->topLevelItem(3)->isHidden()) << "the composite key is never hidden";
        EXPECT_EQ(shown->findChild<QLabel*>("shown")->text(), "3 of 4 relationships shown");
        shown->MinimumMatched()->setValue(0);

        auto* check = shown->findChild<QPushButton*>("check");
        list->setCurrentItem(list->topLevelItem(3));
        EXPECT_FALSE(check->isEnabled());
        list->setCurrentItem(list->topLevelItem(1));
        ASSERT_TRUE(check->isEnabled());
        check->click();
    });
    EXPECT_EQ(window.DoModal(), QDialog::Accepted);
    EXPECT_EQ(window.m_from, MakeFieldRef(2, 1));
    EXPECT_EQ(window.m_to, MakeFieldRef(0, 0));
}

TEST_F(RelationshipsDlgTest, ACancelledCountOpensNoWindowAndSaysNothing) {
    // The server sends nothing and keeps the connection open, so the count stays waiting until it
    // is cancelled.
    server.SetScript({ScriptedResponse::Raw({}, ConnectionEnd::Hold)});
    MessageBoxRecorder boxes;
    QString progress;
    WhenTrue(
        [] {
            // Polled until Cancel is visible, not just until the box is up; without a box the cast
            // gives null and the search is passed over.
            auto* box = qobject_cast<CWaitDlg*>(QApplication::activeModalWidget());
            auto* cancel = box != nullptr ? box->findChild<QPushButton*>("cancel") : nullptr;
            return cancel != nullptr && cancel->isVisible();
        },
        [&progress] {
            auto* box = qobject_cast<CWaitDlg*>(QApplication::activeModalWidget());
            // Read before the click, because the box may be gone after it.
            progress = box->findChild<QLabel*>("progress")->text();
            box->findChild<QPushButton*>("cancel")->click();
        },
        "Cancel offered");
    dialog->OnRelationships();
    // The composite key is not counted, so 3 of the 4 declared keys make the total.
    EXPECT_EQ(progress, "Relationship 1 of 3");
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(dialog->m_field1, NO_FIELD) << "nothing was chosen or checked";
}

}  // namespace
