/*
 * Runs the add-row dialog on small catalogs and result sets and checks its layout, the texts and
 * states of its boxes, how it ends, and the insert statement it leaves in m_statement. A case
 * first flags the chosen fields in the schema, then sets the two key fields and, where it matters,
 * the row. After that it either calls OnInitDialog directly to look at the controls, or arms
 * WhenModal and calls DoModal, which blocks while the callback types and clicks. What the callback
 * sees is copied to locals of the test, because the controls created for the fields are gone once
 * the dialog has closed.
 */
#include <gtest/gtest.h>
#include <functional>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <string>
#include <vector>

#include "ModalDriver.h"
#include "dialogs/AddRowDlg.h"
#include "support/CatalogBuilder.h"
#include "support/ResultBuilder.h"

// The add-row dialog: what it shows of the orphan row, its sizes, and the statement it builds.
namespace {

// The text type matters to the statements: values of these fields go in quoted, as 'K' and '15' do
// below, where a number would go in bare.
CatalogTable TableOf(const std::string& name, int fields) {
    return NumberedFields(name, fields, "varchar(10)");
}

// Every visible control of the dialog's pane and the dialog itself carries a name.
void UiTestExpectNamed(QWidget* window) {
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // Scroll bars and bare QWidget containers, such as a scroll area's viewport, are passed
        // over. The class name is compared exactly because inherits("QWidget") would match every
        // widget and leave nothing to check.
        if (widget->isVisibleTo(window) && !widget->inherits("QScrollBar") &&
            QString(widget->metaObject()->className()) != "QWidget") {
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
}

// Finds a box by its object name: "1020" shows the orphan row's key for reference, "1021" is the
// key of table 2 that goes into the statement. An unknown name gives null, which the callers do
// not test for.
QLineEdit* Edit(QDialog& dialog, const char* id) {
    return dialog.findChild<QLineEdit*>(id);
}

struct SizeCase {
    int extra1;  // chosen table-1 fields beside the key
    int extra2;
    // Expected group heights in pixels: 60 with the key alone and 60 more for each extra field, so
    // 3 extra fields give 240.
    int group1;
    int group2;
    // The taller group plus 70, but at most 800: 720 gives 790, while 780 would give 850 and is
    // held at 800.
    int dialogHeight;
};

TEST(AddRowDlgTest, GroupsAndDialogGrowWithTheChosenFieldsUpToTheLimit) {
    // The cases lie on both sides of the height limit, and either table is the longer one in turn,
    // so a height taken from one group alone would fail.
    const std::vector<SizeCase> cases = {
        {0, 0, 60, 60, 130},    {3, 1, 240, 120, 310},  {11, 2, 720, 180, 790},
        {2, 12, 180, 780, 800}, {20, 0, 1260, 60, 800},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.extra1) + " and " + std::to_string(c.extra2) + " extra fields");
        // One field more than the extras, since f0 is the key on both sides.
        CDbSchema schema = MakeCatalog({TableOf("child", c.extra1 + 1), TableOf("parent", c.extra2 + 1)});
        std::vector<std::string> columns;
        std::vector<std::string> row;
        // The loop includes f0, so the key is flagged as chosen like the rest. It still gets no
        // created box, which is why m_edits1 is expected to hold extra1 boxes and not one more.
        for (int f = 0; f <= c.extra1; ++f) {
            schema.SetFlags(0, f, SEL_TABLE1);
            columns.push_back("f" + std::to_string(f));
            row.push_back("v" + std::to_string(f));
        }
        for (int f = 0; f <= c.extra2; ++f) {
            schema.SetFlags(1, f, SEL_TABLE2);
        }
        CResultSet result = MakeResult(columns, {row});
        CAddRowDlg dialog(schema, result);
        // The keys have to be set before OnInitDialog, which builds the controls from them; a
        // dialog without them creates nothing, as the last test shows.
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        ASSERT_TRUE(dialog.OnInitDialog());

        EXPECT_EQ(dialog.m_group1->size(), QSize(215, c.group1));
        EXPECT_EQ(dialog.m_group2->size(), QSize(215, c.group2));
        EXPECT_EQ(dialog.size(), QSize(575, c.dialogHeight));
        EXPECT_EQ(dialog.m_edits1.size(), static_cast<std::size_t>(c.extra1));
        EXPECT_EQ(dialog.m_edits2.size(), static_cast<std::size_t>(c.extra2));
        // One label for each created box, table 1's ahead of table 2's: index 0 is a label of the
        // left column whenever table 1 has an extra field.
        EXPECT_EQ(dialog.m_labels.size(), static_cast<std::size_t>(c.extra1 + c.extra2));
        if (c.extra1 > 0) {
            EXPECT_EQ(dialog.m_labels[0]->geometry(), QRect(30, 100, 120, 16));
            // Rows are 60 pixels apart and a box sits 16 below the top of its label: with 3 extra
            // fields the last box is at 116 + 60 * 2 = 236.
            EXPECT_EQ(dialog.m_edits1.back()->geometry(), QRect(30, 116 + 60 * (c.extra1 - 1), 140, 22));
            // For reference: not editable, yet as readable as the rest (not the disabled grey).
            EXPECT_TRUE(dialog.m_edits1[0]->isEnabled());
            EXPECT_TRUE(dialog.m_edits1[0]->isReadOnly());
            EXPECT_EQ(dialog.m_edits1[0]->text(), "v1");
        }
        if (c.extra2 > 0) {
            EXPECT_EQ(dialog.m_edits2.back()->geometry(), QRect(265, 116 + 60 * (c.extra2 - 1), 185, 20));
            EXPECT_TRUE(dialog.m_edits2[0]->isEnabled());
        }
        // Rows beyond the height limit are still there to be scrolled to, the last one included.
        auto* pane = dialog.findChild<QScrollArea*>("rows");
        ASSERT_NE(pane, nullptr);
        // The content is not held at the limit as the dialog is: 20 extra fields make it 1260 + 70
        // = 1330 pixels high inside a dialog of 800.
        const int content = std::max(c.group1, c.group2) + 70;
        EXPECT_EQ(pane->widget()->height(), content);
    }
}

// Sixteen chosen fields less the key leave 15 boxes. The content is then 60 + 15 * 60 + 70 = 1030
// pixels high against a dialog of 800, and the last box, at 116 + 60 * 14 = 956, starts out of
// view.
TEST(AddRowDlgTest, FifteenChosenFieldsScrollIntoView) {
    CDbSchema schema = MakeCatalog({TableOf("child", 2), TableOf("parent", 16)});
    schema.SetFlags(0, 0, SEL_TABLE1);
    schema.SetFlags(0, 1, SEL_TABLE1);
    for (int f = 0; f < 16; ++f) {
        schema.SetFlags(1, f, SEL_TABLE2);
    }
    CResultSet result = MakeResult({"f0", "f1"}, {{"K", "v1"}});
    CAddRowDlg dialog(schema, result);
    dialog.m_field1 = MakeFieldRef(0, 0);
    dialog.m_field2 = MakeFieldRef(1, 0);
    // Both start as false, so the checks after DoModal also fail if the callback never ran.
    bool lastShown = false;
    bool lastHiddenAtFirst = false;
    // Armed before DoModal, because that call does not return until the dialog closes. The click
    // on OK at the end of the callback is what lets it return.
    WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
        auto* pane = dialog.findChild<QScrollArea*>("rows");
        QLineEdit* last = dialog.m_edits2.back();
        const auto inView = [&] {
            // Mapped to the viewport, the box's position changes as the pane scrolls; contains
            // asks for the whole box, so one cut off at the edge counts as hidden.
            const QRect box(last->mapTo(pane->viewport(), QPoint(0, 0)), last->size());
            return pane->viewport()->rect().contains(box);
        };
        lastHiddenAtFirst = !inView();
        Snapshot(&dialog, "add-row-15-top");
        // Tabbing to the last box brings it into view, as the wheel or the bar would.
        last->setFocus(Qt::TabFocusReason);
        pane->ensureWidgetVisible(last);
        lastShown = inView();
        Snapshot(&dialog, "add-row-15-scrolled");
        last->setText("15");
        ClickButton(&dialog, "OK");
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(lastHiddenAtFirst);
    EXPECT_TRUE(lastShown);
    EXPECT_EQ(dialog.size(), QSize(575, 800));
    // Two fragments stand for the long statement: the key opens the value list, an untouched box
    // follows as DEFAULT, and the text typed into the last box closes it.
    EXPECT_NE(dialog.m_statement.find("f15) values ('K' , DEFAULT"), std::string::npos) << dialog.m_statement;
    EXPECT_NE(dialog.m_statement.find(", '15')"), std::string::npos) << dialog.m_statement;
}

// One shape of the orphan query's result: which fields of child were chosen, the columns as they
// came back, and the texts expected from them.
struct ColumnCase {
    std::vector<int> chosen1;  // chosen fields of child (id, name, ref); ref is the key
    std::vector<std::string> columns;
    std::vector<std::string> row;
    std::string keyValue;
    std::string nameBox;  // text of the box for name, when name is chosen
};

// Values must be found by column name and not by the field's position: ref is field 2 of child but
// column 0, 1 or 2 of the result. The last case also has two columns called id, which must not
// shift the others.
TEST(AddRowDlgTest, TableOneValuesComeFromTheirOwnResultColumns) {
    const std::vector<ColumnCase> cases = {
        {{2}, {"ref", "id"}, {"R7", "1"}, "R7", ""},
        {{1, 2}, {"name", "ref", "id"}, {"Nina", "R7", "1"}, "R7", "Nina"},
        {{0, 1, 2}, {"id", "name", "ref", "id"}, {"5", "Nina", "R7", "1"}, "R7", "Nina"},
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(c.columns.size());
        CDbSchema schema = MakeCatalog({{"child", {{"id", "int"}, {"name", "text"}, {"ref", "varchar(4)"}}},
                                        {"parent", {{"code", "varchar(4)"}, {"id", "int"}}}});
        for (int f : c.chosen1) {
            schema.SetFlags(0, f, SEL_TABLE1);
        }
        schema.SetFlags(1, 0, SEL_TABLE2);
        schema.SetFlags(1, 1, SEL_TABLE2);
        // Row 0 is a decoy and m_row = 1 picks the row under test, so a dialog that always read
        // the first row would show one of the letters x, y or z.
        CResultSet result = MakeResult(c.columns, {{"x", "y", "z", "w"}, c.row});
        CAddRowDlg dialog(schema, result);
        dialog.m_field1 = MakeFieldRef(0, 2);
        dialog.m_field2 = MakeFieldRef(1, 0);
        dialog.m_row = 1;
        ASSERT_TRUE(dialog.OnInitDialog());
        // Both key boxes open with the orphan's value; the labels beside them differ, each naming
        // the key field of its own table.
        EXPECT_EQ(Edit(dialog, "1020")->text().toStdString(), c.keyValue);
        EXPECT_EQ(Edit(dialog, "1021")->text().toStdString(), c.keyValue);
        EXPECT_EQ(dialog.findChild<QLabel*>("1026")->text(), "ref");
        EXPECT_EQ(dialog.findChild<QLabel*>("1027")->text(), "code");
        EXPECT_EQ(dialog.m_group1->title(), "child");
        EXPECT_EQ(dialog.m_group2->title(), "parent");
        if (!c.nameBox.empty()) {
            ASSERT_FALSE(dialog.m_edits1.empty());
            // The name box is the last one of table 1 in both cases that have it: ref comes after
            // name but is the key and gets no box.
            EXPECT_EQ(dialog.m_edits1.back()->text().toStdString(), c.nameBox);
        }
        // m_editFields gives the table 2 field behind each created box. Field 0 is the key and has
        // its own box, so index 1 alone is left.
        EXPECT_EQ(dialog.m_editFields, (std::vector<std::uint16_t>{1})) << "table 2's other chosen field";
    }
}

TEST(AddRowDlgTest, OkBuildsTheInsertFromTheEditedKeyAndTheBoxes) {
    CDbSchema schema = MakeCatalog({{"orders", {{"id", "int"}, {"customer_id", "int"}}},
                                    {"customers",
                                     {{"id", "int"},
                                      {"name", "varchar(60)"},
                                      {"city", "text"},
                                      {"visits", "int"},
                                      {"score", "double"}}}});
    schema.SetField(1, 2, "city", "text", "Leeds");
    // The key is the one field chosen in orders, so table 1 gets no created boxes and the labels
    // and boxes made are all table 2's.
    schema.SetFlags(0, 1, SEL_TABLE1);
    for (int f = 0; f < 5; ++f) {
        schema.SetFlags(1, f, SEL_TABLE2);
    }
    CResultSet result = MakeResult({"customer_id", "id"}, {{"11", ""}, {"12", ""}});
    CAddRowDlg dialog(schema, result);
    dialog.m_field1 = MakeFieldRef(0, 1);
    dialog.m_field2 = MakeFieldRef(1, 0);
    dialog.m_row = 0;
    int outcome = -1;
    WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
        // Five chosen fields less the key: box b belongs to field b + 1, so box 0 is name, box 1
        // is city and box 3 is score.
        ASSERT_EQ(dialog.m_edits2.size(), 4u);
        EXPECT_EQ(dialog.m_edits2[1]->text(), "Leeds") << "prefilled with the default";
        Snapshot(&dialog, "add-row-fields");
        // Typed over the orphan's 11, so that the statement, m_keyValue and m_insertedKey can be
        // seen to follow the box and not the result row.
        Edit(dialog, "1021")->setText("13");
        // The apostrophe has to come out escaped, or it would end the quoted text early; the 2.5
        // below goes into a double field and stays without quotes.
        dialog.m_edits2[0]->setText("O'Neil");
        dialog.m_edits2[3]->setText("2.5");
        QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    outcome = dialog.DoModal();
    EXPECT_EQ(outcome, QDialog::Accepted);
    // Boxes left as they opened give the server's own default.
    EXPECT_EQ(dialog.m_statement,
              "insert into customers(id , name , city , visits , score) values (13 , 'O\\'Neil' , DEFAULT , "
              "DEFAULT , 2.5)");
    EXPECT_EQ(dialog.m_keyValue, "13") << "the editable box wins";
    EXPECT_TRUE(dialog.m_keyEdited);
    EXPECT_EQ(dialog.m_insertedKey, "13");
    EXPECT_TRUE(dialog.m_edits2.empty()) << "the created controls go with the dialog";
    // The two left are the key boxes 1020 and 1021, which belong to the dialog itself and are not
    // created per field.
    EXPECT_TRUE(dialog.findChildren<QLineEdit*>().size() == 2);
}

// A table 2 as desc describes it: which fields take NULL, have no default, or are filled by the server.
CDbSchema DescribedParent() {
    CDbSchema schema = MakeCatalog({{"child", {{"id", "int"}, {"ref", "int"}}},
                                    {"parent",
                                     {{"id", "int"},
                                      {"serial", "int"},
                                      {"made", "timestamp"},
                                      {"born", "date"},
                                      {"note", "text"},
                                      {"flag", "bit(1)"},
                                      {"name", "varchar(20)"},
                                      {"rank", "int"}}}});
    // A default is kept as the text of an expression. The box opens with that text, but left
    // untouched it is sent as the keyword DEFAULT and not as a quoted string.
    schema.SetField(1, 2, "made", "timestamp", "current_timestamp()");
    schema.SetField(1, 5, "flag", "bit(1)", "b'1'");
    // The three facts are: takes NULL, has no default, and the extra text. {false, true, ""}
    // therefore describes a field that an insert must give a value, unless, like serial, its extra
    // says auto_increment.
    schema.SetFacts(1, 0, {false, true, ""});
    schema.SetFacts(1, 1, {false, true, "auto_increment"});
    schema.SetFacts(1, 2, {false, false, ""});
    schema.SetFacts(1, 3, {true, true, ""});
    schema.SetFacts(1, 4, {true, true, ""});
    schema.SetFacts(1, 5, {false, false, ""});
    schema.SetFacts(1, 6, {false, true, ""});  // NOT NULL, no default, not chosen
    schema.SetFacts(1, 7, {false, true, ""});  // the same, a number
    schema.SetFlags(0, 1, SEL_TABLE1);
    // Fields 6 and 7, name and rank, are left out on purpose: they can appear in the dialog just
    // because an insert needs them.
    for (int f : {0, 1, 2, 3, 4, 5}) {
        schema.SetFlags(1, f, SEL_TABLE2);
    }
    return schema;
}

// Goes through three presses of OK in one dialog: the first is cancelled at the question about
// name, the second is confirmed there but refused for rank, and the third, with the boxes filled,
// builds the statement.
TEST(AddRowDlgTest, DefaultsNullAndTheFieldsAnInsertNeeds) {
    CDbSchema schema = DescribedParent();
    CResultSet result = MakeResult({"ref"}, {{"7"}});
    CAddRowDlg dialog(schema, result);
    dialog.m_field1 = MakeFieldRef(0, 1);
    dialog.m_field2 = MakeFieldRef(1, 0);
    std::vector<std::string> labels;
    std::vector<std::string> texts;
    std::vector<int> nulls;  // -1 no NULL box, else its state
    std::vector<std::string> said;
    bool focusOnKey = false;
    bool focusOnNameAfterCancel = false;
    // Answers the next boxes in turn: a question with its command (true) or Cancel, a message with OK.
    std::function<void(std::vector<bool>)> answerBoxes = [&](std::vector<bool> answers) {
        // The list of answers is copied into the callback, since the parameter is gone by the time
        // the box opens. The rest is captured by reference and outlives DoModal.
        WhenModal<QMessageBox>([&, answers](QMessageBox* box) {
            said.push_back(box->text().toStdString());
            // The next box is armed before this one is answered: the click below closes this box,
            // and the dialog may open the next before control comes back here.
            if (answers.size() > 1) {
                answerBoxes(std::vector<bool>(answers.begin() + 1, answers.end()));
            }
            // An OK button marks a plain message, which takes up an answer without reading it: in
            // {true, true} the first confirms the question and the second stands for the message
            // about rank.
            if (box->button(QMessageBox::Ok) != nullptr) {
                box->button(QMessageBox::Ok)->click();
            } else if (answers.front()) {
                ClickButton(box, "Add with empty text");
            } else {
                box->button(QMessageBox::Cancel)->click();
            }
        });
    };
    WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
        // Label b belongs to box b here because table 1 has no chosen field beside its key, so no
        // labels of its own come before these.
        for (std::size_t b = 0; b < dialog.m_edits2.size(); ++b) {
            labels.push_back(dialog.m_labels[b]->text().toStdString());
            texts.push_back(dialog.m_edits2[b]->text().toStdString());
            nulls.push_back(dialog.m_nulls[b] == nullptr ? -1 : dialog.m_nulls[b]->isChecked());
        }
        Snapshot(&dialog, "add-row-required");
        UiTestExpectNamed(&dialog);
        // The focus starts in the first box that takes text: the key of table 2.
        focusOnKey = dialog.focusWidget() == dialog.findChild<QLineEdit*>("1021");
        // A screen reader hears "required" with the box; a box for reference only looks read-only.
        EXPECT_EQ(dialog.m_edits2[5]->accessibleName(), "name (required)");
        EXPECT_EQ(dialog.m_edits2[0]->accessibleName(), "serial");
        const QLineEdit* reference = dialog.findChild<QLineEdit*>("1020");
        EXPECT_TRUE(reference->isReadOnly());
        // A box for reference takes the window's colour as its background, which tells it from one
        // that accepts text; the next check makes sure an editable box does not look the same.
        EXPECT_EQ(reference->palette().color(QPalette::Base), reference->palette().color(QPalette::Window));
        EXPECT_NE(dialog.m_edits2[0]->palette().color(QPalette::Base),
                  dialog.m_edits2[0]->palette().color(QPalette::Window));
        // A required text left empty is asked about, by name: Cancel keeps the dialog as it is.
        answerBoxes({false});
        ClickButton(&dialog, "OK");
        // Box 5 is name, the field asked about: after Cancel the operator is put where the missing
        // text belongs.
        focusOnNameAfterCancel = dialog.focusWidget() == dialog.m_edits2[5];
        // Confirmed, empty text stands; the required number left empty is refused by name.
        answerBoxes({true, true});
        ClickButton(&dialog, "OK");
        EXPECT_TRUE(dialog.isVisible());
        dialog.m_edits2[5]->setText("Ann");
        dialog.m_edits2[6]->setText("3");
        // note: NULL taken away without a text is an empty text; typing into born takes its NULL away.
        dialog.m_nulls[3]->setChecked(false);
        dialog.m_edits2[2]->setText("2024-02-29");
        // The typed 0 replaces the default b'1' and goes in without quotes, as flag is a bit field
        // and not a text.
        dialog.m_edits2[4]->setText("0");
        ClickButton(&dialog, "OK");
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    // Chosen fields first, then the required ones; the auto-increment field is not required, and left
    // empty it is the server's to fill.
    EXPECT_EQ(labels, (std::vector<std::string>{"serial", "made", "born", "note", "flag", "name (required)",
                                                "rank (required)"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"", "current_timestamp()", "", "", "b'1'", "", ""}));
    // Only born and note take NULL and have no default, so they alone have a NULL box, and it
    // starts ticked.
    EXPECT_EQ(nulls, (std::vector<int>{-1, -1, 1, 1, -1, -1, -1}));
    EXPECT_EQ(said, (std::vector<std::string>{
                        "The field name is required and its box is empty. Add the row with empty text in name?",
                        "The field name is required and its box is empty. Add the row with empty text in name?",
                        "The field rank is required: type its value. Nothing was sent."}));
    EXPECT_TRUE(focusOnKey);
    EXPECT_TRUE(focusOnNameAfterCancel);
    // The columns follow the order of the boxes, with the key in front. The empty serial becomes
    // DEFAULT, the cleared note an empty text, and rank is put in backquotes because it is a
    // reserved word in MySQL.
    EXPECT_EQ(dialog.m_statement,
              "insert into parent(id , serial , made , born , note , flag , name , `rank`) values (7 , DEFAULT , "
              "DEFAULT , '2024-02-29' , '' , 0 , 'Ann' , 3)");
}

// The counterpart of the test above: boxes nobody touched must reach the server as DEFAULT or
// NULL, not as the text they show.
TEST(AddRowDlgTest, UntouchedDefaultsAndNullsGoAsKeywords) {
    CDbSchema schema = DescribedParent();
    CResultSet result = MakeResult({"ref"}, {{"7"}});
    CAddRowDlg dialog(schema, result);
    dialog.m_field1 = MakeFieldRef(0, 1);
    dialog.m_field2 = MakeFieldRef(1, 0);
    WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
        // The two required fields are filled so that OK goes straight through; a question box
        // would find no callback armed to answer it.
        dialog.m_edits2[5]->setText("Bo");
        dialog.m_edits2[6]->setText("1");
        // A NULL chosen by hand for a field whose text was typed first.
        dialog.m_edits2[3]->setText("x");
        // Ticking NULL after typing wins over the text: the statement has NULL for note and not
        // 'x'.
        dialog.m_nulls[3]->setChecked(true);
        ClickButton(&dialog, "OK");
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_statement,
              "insert into parent(id , serial , made , born , note , flag , name , `rank`) values (7 , DEFAULT , "
              "DEFAULT , NULL , NULL , DEFAULT , 'Bo' , 1)");
    EXPECT_FALSE(dialog.m_keyEdited);
}

TEST(AddRowDlgTest, TheKeyGoesInAsTheOrphanRowHoldsIt) {
    // Written as two literals because B is a hexadecimal digit and would be read as part of the
    // escape. The byte FF never occurs in UTF-8, so this key cannot be shown as text and read back
    // unchanged.
    const std::string notText = "A\xFF" "B";
    // Longer than the 32767 characters a QLineEdit holds by default, so a box left at that limit
    // would cut the key short.
    const std::string longKey(40000, 'k');
    for (const std::string& key : {notText, longKey}) {
        SCOPED_TRACE(key.size());
        CDbSchema schema = MakeCatalog({{"child", {{"ref", "varbinary(40000)"}}},
                                        {"parent", {{"code", "varbinary(40000)"}}}});
        schema.SetFlags(0, 0, SEL_TABLE1);
        CResultSet result = MakeResult({"ref"}, {{key}});
        CAddRowDlg dialog(schema, result);
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        bool readOnly = false;
        int shownLength = 0;
        WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
            readOnly = Edit(dialog, "1021")->isReadOnly();
            shownLength = static_cast<int>(Edit(dialog, "1021")->text().size());
            ClickButton(&dialog, "OK");
        });
        EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
        // The key is compared byte for byte: for the one that is no text, the bytes must come from
        // the result row, as the box cannot give them back.
        EXPECT_EQ(dialog.m_statement, "insert into parent(code) values ('" + key + "')");
        EXPECT_EQ(dialog.m_insertedKey, key);
        EXPECT_FALSE(dialog.m_keyEdited);
        // A box cannot hold bytes that are no text, so it is not offered for editing; a long key is
        // held whole and can be.
        EXPECT_EQ(readOnly, key == notText);
        if (key == longKey) {
            EXPECT_EQ(shownLength, 40000);
        }
    }
}

TEST(AddRowDlgTest, ARefusedNumberKeepsTheDialogOpenWithItsTexts) {
    CDbSchema schema = MakeCatalog({{"orders", {{"id", "int"}, {"customer_id", "int"}}},
                                    {"customers", {{"id", "int"}, {"rank", "int"}}}});
    schema.SetFlags(0, 1, SEL_TABLE1);
    schema.SetFlags(1, 1, SEL_TABLE2);
    CResultSet result = MakeResult({"customer_id", "id"}, {{"11", ""}});
    CAddRowDlg dialog(schema, result);
    dialog.m_field1 = MakeFieldRef(0, 1);
    dialog.m_field2 = MakeFieldRef(1, 0);
    std::string message;
    bool stayedOpen = false;
    int outcome = -1;
    WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
        // It begins with a digit on purpose: a conversion that stops at the first letter would
        // accept it as 3.
        dialog.m_edits2[0]->setText("3rd");
        // Armed before the click on OK, because the message box runs its own loop inside that
        // click and would otherwise wait there for an answer.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            message = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
        stayedOpen = dialog.isVisible() && dialog.m_edits2[0]->text() == "3rd" &&
                     Edit(dialog, "1021")->text() == "11" && dialog.m_statement.empty();
        // Button "2" is Cancel. The refusal left the dialog open, so something has to close it
        // before DoModal can return.
        QTest::mouseClick(dialog.findChild<QPushButton*>("2"), Qt::LeftButton);
    });
    outcome = dialog.DoModal();
    EXPECT_TRUE(stayedOpen);
    EXPECT_NE(message.find("rank"), std::string::npos) << message;
    EXPECT_EQ(outcome, QDialog::Rejected);
    EXPECT_EQ(dialog.m_statement, "");
}

// Two results are told apart for the caller's series: Rejected passes over this row alone, STOPPED
// ends the run. A plain QDialog treats its close box like Esc, so the last two cases keep those
// ways out distinct.
TEST(AddRowDlgTest, CancelSkipsTheRowAndStopOrTheCloseBoxEndTheSeries) {
    const struct {
        const char* how;
        int outcome;
    } cases[] = {{"Cancel", QDialog::Rejected}, {"Esc", QDialog::Rejected}, {"Stop", CAddRowDlg::STOPPED},
                 {"close box", CAddRowDlg::STOPPED}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CDbSchema schema = MakeCatalog({{"a", {{"k", "text"}}}, {"b", {{"k", "text"}, {"x", "text"}}}});
        schema.SetFlags(0, 0, SEL_TABLE1);
        schema.SetFlags(1, 1, SEL_TABLE2);
        CResultSet result = MakeResult({"k"}, {{"K"}});
        CAddRowDlg dialog(schema, result);
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        // The place in the series goes into the caption, here "Add row 3 of 120", and is set
        // before the dialog opens.
        dialog.m_seriesItem = 3;
        dialog.m_seriesCount = 120;
        QString caption;
        WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
            caption = dialog.windowTitle();
            const std::string how = c.how;
            if (how == "close box") {
                dialog.close();
            } else if (how == "Esc") {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                ClickButton(&dialog, c.how);
            }
        });
        // This has to run before the check of the caption, which the callback fills in while the
        // dialog is open.
        EXPECT_EQ(dialog.DoModal(), c.outcome);
        EXPECT_EQ(caption, "Add row 3 of 120");
        EXPECT_EQ(dialog.m_statement, "");
        // Leaving without OK clears the created controls and the field list just as OK does.
        EXPECT_TRUE(dialog.m_labels.empty() && dialog.m_edits2.empty() && dialog.m_editFields.empty());
    }
}

// Neither key field is set, so OnInitDialog reports false and the group titles keep their initial
// "Static". OnOK is then called directly to show that it builds no statement from a dialog that
// was never filled.
TEST(AddRowDlgTest, WithoutFieldsNothingIsCreated) {
    CDbSchema schema = MakeCatalog({TableOf("a", 2)});
    CResultSet result;
    CAddRowDlg dialog(schema, result);
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.m_group1->title(), "Static");
    EXPECT_EQ(dialog.m_group2->title(), "Static");
    EXPECT_EQ(Edit(dialog, "1020")->text(), "");
    EXPECT_TRUE(dialog.m_labels.empty());
    dialog.OnOK();
    EXPECT_EQ(dialog.m_statement, "");
}

}  // namespace
