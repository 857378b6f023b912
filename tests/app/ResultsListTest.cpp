/*
 * Feeds hand-built result sets to CResultsList and its model CResultsModel and checks what an
 * operator would see, select, sort, copy and mark. Fill takes a result, the name of the key field
 * and whether NULL can be told from empty text, and builds the columns: Delete first, Add last,
 * the result's own between them. Marks, statuses and GetText go by item number, which is the row's
 * place in the result, while index() and data() go by the position shown. Sorting changes only the
 * mapping between the two, so marks and selection stay with their items.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QHelpEvent>
#include <QToolTip>
#include <QtTest/QTest>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

#include <string>
#include <vector>

#include "app/ResultsList.h"
#include "support/ResultBuilder.h"

// The results list over a check's result: columns, key column, item statuses, marks and the selection.
namespace {

std::vector<std::string> Headers(const CResultsModel& model) {
    std::vector<std::string> headers;
    for (int c = 0; c < model.columnCount(); ++c) {
        headers.push_back(model.headerData(c, Qt::Horizontal).toString().toStdString());
    }
    return headers;
}

// "Delete" and "Add" columns of every item, as the operator reads them.
std::vector<std::pair<std::string, std::string>> Marks(const CResultsModel& model) {
    std::vector<std::pair<std::string, std::string>> marks;
    // Positions and item numbers are the same only while the list is unsorted, as it is in the
    // test that uses this.
    const int last = model.columnCount() - 1;
    for (int item = 0; item < model.GetItemCount(); ++item) {
        marks.emplace_back(model.data(model.index(item, 0)).toString().toStdString(),
                           model.data(model.index(item, last)).toString().toStdString());
    }
    return marks;
}

TEST(ResultsListTest, ColumnsAreDeleteTheResultColumnsAndAdd) {
    CResultsList list;
    EXPECT_EQ(list.Model().columnCount(), 0) << "no columns before the first check";

    list.Fill(MakeResult({"id", "customer_id", "id"}, {{"110", "", ""}, {"111", "11", ""}}), "id", false);
    EXPECT_EQ(Headers(list.Model()), (std::vector<std::string>{"Delete", "id", "customer_id", "id", "Add"}))
        << "without the columns' tables the result's own names stand";
    // Column numbers count the Delete column as 0, so the result's first column is 1.
    EXPECT_EQ(list.Model().GetKeyColumn(), 1) << "the first column of the key's name: table 1's";
    EXPECT_EQ(list.Model().GetText(1, 2), "11");
    EXPECT_EQ(list.Model().GetText(1, 0), "") << "the item's own text is empty while it is pending";

    // Two columns of one name carry their table; the key column is still found by the field's name.
    list.Fill(MakeResult({"id", "customer_id", "id", "name"}, {{"110", "", "", ""}}), "customer_id", false,
              {{'a', "id", "orders", true},
               {'a', "customer_id", "orders", true},
               {'b', "id", "customers", true},
               {'b', "name", "customers", false}});
    // Only names that occur twice get their table in front: id becomes orders.id and customers.id,
    // customer_id and name stay.
    EXPECT_EQ(Headers(list.Model()),
              (std::vector<std::string>{"Delete", "orders.id", "customer_id", "customers.id", "name", "Add"}));
    EXPECT_EQ(list.Model().GetKeyColumn(), 2);

    list.Fill(MakeResult({"name", "ref"}, {}), "Ref", false);
    EXPECT_EQ(Headers(list.Model()), (std::vector<std::string>{"Delete", "name", "ref", "Add"}));
    EXPECT_EQ(list.Model().GetItemCount(), 0) << "a check without orphans lists the headers alone";
    // No column is called Ref, and 0, the number of the Delete column, stands for no key column.
    EXPECT_EQ(list.Model().GetKeyColumn(), 0)
        << "the key column is found byte for byte, letter case counting";
    EXPECT_EQ(list.RowCountLabel()->text(), "No orphan rows.");
}

TEST(ResultsListTest, ColumnWidthsFitTheFirstRowsWithinBounds) {
    const std::string wide(300, 'W');
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 1000; ++n) {
        // A long value far down a column is not measured; one near the top is, up to the bound.
        rows.push_back({"1", n == 900 ? wide : "short", n == 3 ? "a text wider than a hundred pixels" : "x",
                        n == 0 ? wide : "y"});
    }
    CResultsList list;
    // List columns are one further on than the values here: far is 2, near 3 and huge 4.
    list.Fill(MakeResult({"k", "far", "near", "huge"}, rows), "k", false);
    const QFontMetrics metrics(list.font());
    EXPECT_GE(list.columnWidth(0), 50) << "a status column keeps the template's width at least";
    EXPECT_GE(list.columnWidth(0), metrics.horizontalAdvance("Unable"));
    EXPECT_EQ(list.columnWidth(1), 100) << "a narrow column keeps the template's width";
    EXPECT_EQ(list.columnWidth(2), 100) << "the long value at row 900 is not among the measured rows";
    EXPECT_GT(list.columnWidth(3), metrics.horizontalAdvance("a text wider than a hundred pixels"));
    EXPECT_LT(list.columnWidth(4), metrics.horizontalAdvance(QString::fromStdString(wide)))
        << "a column is fitted within a bound";
    EXPECT_EQ(list.horizontalHeader()->sectionResizeMode(3), QHeaderView::Interactive) << "the user may resize";
}

// Three forms: a sentence for 0, the singular for 1, and the plural with commas between groups of
// three digits from 1,000 on.
TEST(ResultsListTest, RowCountSaysHowManyRows) {
    const struct {
        int rows;
        const char* text;
    } cases[] = {{0, "No orphan rows."}, {1, "1 orphan row"}, {999, "999 orphan rows"},
                 {1000, "1,000 orphan rows"}, {100000, "100,000 orphan rows"}, {1234567, "1,234,567 orphan rows"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RowCountText(c.rows).toStdString(), c.text);
    }
    CResultsList list;
    list.Fill(MakeResult({"k"}, {{"1"}, {"2"}}), "k", false);
    EXPECT_EQ(list.RowCountLabel()->text(), "2 orphan rows");
    EXPECT_EQ(list.accessibleDescription(), "2 orphan rows") << "read with the list by assistive technology";
}

TEST(ResultsListTest, MarkRowsMarksEveryPendingItemOfTheKeyAndNothingElse) {
    CResultsModel model;
    model.Fill(
        MakeResult({"k", "note"}, {{"A", "1"}, {"B", "2"}, {"A", "3"}, {"a", "4"}, {"", "5"}, {"B", "6"}}),
        "k", false);
    // Made after Fill, so it counts only what the marks below announce.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.MarkRows("A", false, ROW_DELETED);
    model.MarkRows("B", false, ROW_ADDED);
    model.MarkRows("A", false, ROW_ADDED);  // handled items keep their first marks
    model.MarkRows("missing", false, ROW_DELETED);

    using Row = std::pair<std::string, std::string>;
    // A deleted item reads Done under Delete and Unable under Add, an added one the other way
    // round. The lower-case a is another key and stays pending.
    EXPECT_EQ(Marks(model), (std::vector<Row>{{"Done", "Unable"},
                                              {"Unable", "Done"},
                                              {"Done", "Unable"},
                                              {"", ""},
                                              {"", ""},
                                              {"Unable", "Done"}}));
    const std::vector<int> statuses = {ROW_DELETED, ROW_ADDED,   ROW_DELETED,
                                       ROW_PENDING, ROW_PENDING, ROW_ADDED};
    for (int item = 0; item < model.GetItemCount(); ++item) {
        EXPECT_EQ(model.GetStatus(item), statuses[static_cast<std::size_t>(item)]) << item;
        // The word holds the item's number in its upper 16 bits and the status in the lower ones:
        // item 2, deleted, is (2 << 16) | ROW_DELETED.
        EXPECT_EQ(model.GetItemData(item),
                  (static_cast<std::uint32_t>(item) << 16) |
                      static_cast<std::uint32_t>(statuses[static_cast<std::size_t>(item)]));
    }
    // A and B are marked once each, with one signal for each of the two status columns; the
    // repeated key and the missing one send none.
    EXPECT_EQ(changed.count(), 4) << "two status columns for each command that marked something, no more";

    model.MarkRows("", false, ROW_DELETED);
    EXPECT_EQ(model.GetStatus(4), ROW_DELETED) << "an empty key is a key like any other";
}

// The third argument of Fill says that the reply can tell NULL from empty text. The item then
// shows NULL and has NullRole set, while GetText still gives an empty text, so code that needs the
// difference must ask IsKeyNull or the role.
TEST(ResultsListTest, AKnownNullReadsNullAndMatchesOnlyNull) {
    // The extended reply: \\N is NULL, an empty field is the empty text.
    CResultSet result;
    ASSERT_TRUE(result.ParseEscapedHeader("k\tnote\t"));
    for (const char* line : {"\\N\t1\t", "\t2\t", "\\N\t3\t", "x\t\\N\t"}) {
        ASSERT_EQ(result.AddEscapedRow(line), CResultSet::RowStatus::Added) << line;
    }
    CResultsModel model;
    model.Fill(std::move(result), "k", true);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "NULL");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::AccessibleTextRole).toString(), "NULL");
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), "") << "the empty text stays empty";
    EXPECT_TRUE(model.data(model.index(0, 1), CResultsModel::NullRole).toBool());
    EXPECT_FALSE(model.data(model.index(1, 1), CResultsModel::NullRole).toBool());
    EXPECT_TRUE(model.data(model.index(3, 2), CResultsModel::NullRole).toBool());
    EXPECT_EQ(model.GetText(0, 1), "") << "as a value a NULL has no text";
    EXPECT_TRUE(model.IsKeyNull(2));
    EXPECT_FALSE(model.IsKeyNull(1));

    // The second argument says whether the key is NULL: false with an empty text reaches item 1
    // alone, true reaches items 0 and 2 and not the empty text.
    model.MarkRows("", false, ROW_ADDED);
    EXPECT_EQ(model.GetStatus(0), ROW_PENDING);
    EXPECT_EQ(model.GetStatus(1), ROW_ADDED) << "the empty text is not NULL";
    model.MarkRows("", true, ROW_DELETED);
    EXPECT_EQ(model.GetStatus(0), ROW_DELETED);
    EXPECT_EQ(model.GetStatus(2), ROW_DELETED);
    EXPECT_EQ(model.GetStatus(3), ROW_PENDING);

    // The plain reply cannot tell NULL from empty: both show as the empty text.
    model.Fill(MakeResult({"k"}, {{""}}), "k", false);
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "");
    EXPECT_FALSE(model.data(model.index(0, 1), CResultsModel::NullRole).toBool());
}

// 70,000 rows go past 65,536, the most that the upper half of the item word can number. Row
// numbers, texts and marks must therefore come from elsewhere than the word.
TEST(ResultsListTest, ItemsPastTheSixteenBitRowNumbersFindTheirOwnRows) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 70000; ++n) {
        rows.push_back({std::to_string(n % 7), "row " + std::to_string(n)});
    }
    CResultsModel model;
    model.Fill(MakeResult({"k", "label"}, rows), "k", false);

    EXPECT_EQ(model.GetRowNumber(65537), 65537);
    EXPECT_EQ(model.GetItemData(65537) >> 16, 1u) << "the item word keeps the row number modulo 65536";
    EXPECT_EQ(model.GetText(65537, 2), "row 65537");
    EXPECT_EQ(model.data(model.index(69999, 2)).toString().toStdString(), "row 69999");

    model.MarkRows("3", false, ROW_DELETED);
    int marked = 0;
    for (int item = 0; item < model.GetItemCount(); ++item) {
        // The keys repeat from 0 to 6, so every seventh item has the key 3, and 70,000 / 7 gives
        // the 10,000 counted below.
        const bool expected = item % 7 == 3;
        marked += model.GetStatus(item) == ROW_DELETED;
        ASSERT_EQ(model.GetStatus(item), expected ? ROW_DELETED : ROW_PENDING) << item;
    }
    EXPECT_EQ(marked, 10000);
}

TEST(ResultsListTest, SelectedItemsComeInListOrderWhicheverWayTheyWereSelected) {
    CResultsList list;
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 10; ++n) {
        rows.push_back({std::to_string(n)});
    }
    list.Fill(MakeResult({"k"}, rows), "k", false);
    QItemSelectionModel* selection = list.selectionModel();
    // Adds one row to the selection and keeps those already there; the Rows flag widens the index
    // to its whole row.
    const auto select = [&](int item) {
        selection->select(list.Model().index(item, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(7);
    select(2);
    select(5);
    // NoUpdate moves the current item and leaves the selection alone; SelectionMark then gives
    // that item.
    selection->setCurrentIndex(list.Model().index(5, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(list.SelectedItems(), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(list.SelectionMark(), 5);

    list.selectAll();
    EXPECT_EQ(list.SelectedItems().size(), 10u);
    selection->clearSelection();
    EXPECT_FALSE(list.HasSelection());
    EXPECT_TRUE(list.SelectedItems().empty());
}

}  // namespace

namespace {

// The values of a list column in list order, as shown.
std::vector<std::string> ColumnTexts(const CResultsModel& model, int column) {
    std::vector<std::string> texts;
    // Walks positions, not item numbers, so the texts come in the sorted order.
    for (int row = 0; row < model.rowCount(); ++row) {
        texts.push_back(model.data(model.index(row, column)).toString().toStdString());
    }
    return texts;
}

// An extended reply's result: rows of escaped fields (\N for NULL).
CResultSet Escaped(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows) {
    CResultSet result;
    std::string header;
    for (const std::string& c : columns) {
        header += c + "\t";
    }
    EXPECT_TRUE(result.ParseEscapedHeader(header));
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& v : row) {
            line += v + "\t";
        }
        EXPECT_EQ(result.AddEscapedRow(line), CResultSet::RowStatus::Added) << line;
    }
    return result;
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold: compared as doubles it would tie with
// 9007199254740992 and the two would keep their result order, the larger first. As exact numbers
// they part, and 1e3 falls between 10 and them as 1000.
TEST(ResultsListSortTest, NumbersAsNumbersTextByLettersNullFirst) {
    // Column 1 numeric (integers past 2^53 and decimals), column 2 text; row order is the tie-breaker.
    const std::vector<std::vector<std::string>> rows = {
        {"10", "banana"}, {"9", "Apple"}, {"\\N", "apple"}, {"-2.5", "\\N"}, {"9007199254740993", "b"},
        {"9007199254740992", "Banana"}, {"0.10", "apple"}, {"1e3", ""}};
    const std::vector<OutputColumn> columns = {{'a', "n", "t", true}, {'a', "s", "t", false}};
    // In the text column letter case counts only between equal letters: Apple stands before apple
    // and Banana before banana, though banana comes first in the result, and b precedes both. NULL
    // comes before the empty text, and last when the order is descending.
    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> shown;  // the sorted column in list order
    } cases[] = {
        {1, Qt::AscendingOrder,
         {"NULL", "-2.5", "0.10", "9", "10", "1e3", "9007199254740992", "9007199254740993"}},
        {1, Qt::DescendingOrder,
         {"9007199254740993", "9007199254740992", "1e3", "10", "9", "0.10", "-2.5", "NULL"}},
        {2, Qt::AscendingOrder, {"NULL", "", "Apple", "apple", "apple", "b", "Banana", "banana"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column * 10 + c.order);
        // A new model for each case, so no earlier sort is left in its order.
        CResultsModel model;
        model.Fill(Escaped({"n", "s"}, rows), "n", true, columns);
        model.SortByColumn(c.column, c.order);
        EXPECT_EQ(ColumnTexts(model, c.column), c.shown);
    }

    CResultsModel model;
    model.Fill(Escaped({"n", "s"}, rows), "n", true, columns);
    model.SortByColumn(2, Qt::AscendingOrder);
    // "apple" twice: rows 2 and 6 keep their result order.
    EXPECT_EQ(model.ItemAt(3), 2);
    EXPECT_EQ(model.ItemAt(4), 6);
    // PositionOf is the inverse of ItemAt: NULL, the empty text and Apple take 0 to 2, the two
    // apples 3 and 4.
    EXPECT_EQ(model.PositionOf(6), 4);
    model.SortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(model.ItemAt(3), 3) << "a status column puts the result's order back";
}

TEST(ResultsListSortTest, CommandsAndMarksActOnTheItemsWhateverTheOrder) {
    CResultsList list;
    list.Fill(MakeResult({"k", "v"}, {{"3", "c"}, {"1", "a"}, {"2", "b"}, {"1", "d"}}), "k", false,
              {{'a', "k", "t", true}, {'a', "v", "t", false}});
    QItemSelectionModel* selection = list.selectionModel();
    // Items 1 and 2 ("a" and "b") selected, then sorted descending by v: d c b a.
    selection->select(list.Model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(list.Model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.SortByColumn(2, Qt::DescendingOrder);
    // Positions now hold items 3, 0, 2, 1, so the selected items 2 and 1 stand at positions 2 and
    // 3.
    EXPECT_EQ(ColumnTexts(list.Model(), 2), (std::vector<std::string>{"d", "c", "b", "a"}));
    EXPECT_EQ(list.SelectedItems(), (std::vector<int>{2, 1})) << "the same items stay selected, in list order";
    EXPECT_EQ(list.SelectionMark(), 2) << "the mark is a list position";

    // The key 1 belongs to items 1 and 3, which are shown last and first; GetStatus takes the item
    // number, data() the position.
    list.Model().MarkRows("1", false, ROW_DELETED);
    EXPECT_EQ(list.Model().GetStatus(1), ROW_DELETED);
    EXPECT_EQ(list.Model().GetStatus(3), ROW_DELETED);
    EXPECT_EQ(list.Model().GetStatus(0), ROW_PENDING);
    EXPECT_EQ(ColumnTexts(list.Model(), 0), (std::vector<std::string>{"Done", "", "", "Done"}))
        << "the marks show on the rows of those items where they are shown";
    EXPECT_EQ(list.Model().GetText(1, 2), "a") << "items keep their own numbers: the add-row dialog's row";
}

TEST(ResultsListSortTest, HeaderClicksSortAndReverseValueColumnsOnly) {
    CResultsList list;
    // Marked as a number column, so 10 comes after 2; as text it would come before.
    list.Fill(MakeResult({"k"}, {{"2"}, {"10"}, {"1"}}), "k", false, {{'a', "k", "t", true}});
    // The header must be laid out before its section positions can be clicked.
    list.show();
    QHeaderView* header = list.horizontalHeader();
    const auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
    };
    clickHeader(1);
    EXPECT_EQ(ColumnTexts(list.Model(), 1), (std::vector<std::string>{"1", "2", "10"}));
    clickHeader(1);
    EXPECT_EQ(ColumnTexts(list.Model(), 1), (std::vector<std::string>{"10", "2", "1"}));
    // The list ignores this click, whereas SortByColumn(0) on the model puts the result's order
    // back.
    clickHeader(0);
    EXPECT_EQ(ColumnTexts(list.Model(), 1), (std::vector<std::string>{"10", "2", "1"}))
        << "the status columns do not sort";
}

TEST(ResultsListCopyTest, SelectedRowsGoToTheClipboardAsTheCommandLineWritesTsv) {
    CResultsList list;
    list.Fill(Escaped({"id", "note", "id"}, {{"1", "tab\\there", "\\N"}, {"2", "", "\\N"}, {"3", "back\\\\slash", "x"}}),
              "id", true, {{'a', "id", "orders", true}, {'a', "note", "orders", false}, {'b', "id", "customers", true}});
    list.show();
    list.setFocus();
    QItemSelectionModel* selection = list.selectionModel();
    // The lower row is selected first; the copy must still come in list order.
    selection->select(list.Model().index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(list.Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);

    std::string expected;
    {
        // The writer's blocks are collected in expected; returning true reports the block as
        // written.
        COutputBuffer out([&expected](std::string_view block) {
            expected.append(block);
            return true;
        });
        CRowWriter writer(OutputFormat::Tsv, out);
        writer.Begin({"orders.id", "note", "customers.id"});
        // One flag for each column; the NULL field has an empty text, and only its flag makes it
        // NULL in the output.
        const bool nulls0[] = {false, false, true};
        const std::string_view row0[] = {"1", "tab\there", ""};
        writer.Row(row0, nulls0);
        const bool nulls2[] = {false, false, false};
        const std::string_view row2[] = {"3", "back\\slash", "x"};
        writer.Row(row2, nulls2);
        writer.End();
        // Hands over what is still buffered; without it expected could be short.
        out.Flush();
    }
    EXPECT_EQ(expected, "orders.id\tnote\tcustomers.id\n1\ttab\\there\tNULL\n3\tback\\\\slash\tx\n")
        << "the writer of keelwick-check --format tsv";
    // The status columns Delete and Add are not part of the copy.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected)
        << "Ctrl+C copies the selected rows, not one cell";

    selection->clearSelection();
    QApplication::clipboard()->setText("kept");
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "kept") << "nothing selected, nothing copied";
}

TEST(ResultsListKeysTest, HomeEndFirstDownAndTheMenuKeys) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 50; ++n) {
        rows.push_back({std::to_string(n), "v"});
    }
    QWidget window;
    // Stands before the list in the tab order, so the test can enter the list with Tab as an
    // operator does.
    auto* before = new QLineEdit(&window);
    auto* list = new CResultsList(&window);
    list->setGeometry(0, 30, 300, 200);
    list->Fill(MakeResult({"k", "v"}, rows), "k", false);
    window.show();
    window.activateWindow();
    // Key focus needs an active window; without it the keys below would prove nothing, so the test
    // stops.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(list->hasFocus());
    // No item is selected yet, so the first Down has to land on item 0 and not skip to item 1.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{0})) << "the first Down after tabbing in selects row 1";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{1}));

    QTest::keyClick(list, Qt::Key_End);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{49})) << "End goes to the last row";
    QTest::keyClick(list, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(list->SelectedItems().size(), 50u) << "Shift+Home selects up to the first row";
    // The plain key without Shift gives up the wide selection, so Home ends with one row.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(list->SelectedItems(), (std::vector<int>{0}));

    QSignalSpy menu(list, &QWidget::customContextMenuRequested);
    QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(list, Qt::Key_Menu);
    EXPECT_EQ(menu.count(), 2) << "Shift+F10 and the menu key open the row menu";
}

}  // namespace

namespace {

TEST(ResultsListTest, ACutOffValueShowsWholeInATooltipAndOneThatFitsShowsNone) {
    const std::string longValue = "a value far too long for the hundred pixels of its column " + std::string(40, 'x');
    CResultsList list;
    list.resize(400, 200);
    list.Fill(MakeResult({"k", "v"}, {{"1", longValue}, {"2", "short"}}), "k", false);
    // Set after Fill, which fits the columns to the first rows and could widen this one for the
    // long value.
    list.setColumnWidth(2, 100);
    list.show();
    const auto tipAt = [&](int row) {
        // visualRect gives viewport coordinates, and the event goes to the viewport, with the same
        // point in screen coordinates beside it.
        const QRect cell = list.visualRect(list.Model().index(row, 2));
        QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
    };
    // The short value is asked first, so no tooltip of the long one can still be on the screen.
    EXPECT_EQ(tipAt(1), "");
    EXPECT_EQ(tipAt(0), longValue);
}

}  // namespace
