#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "ModalDriver.h"
#include "dialogs/AddRowDlg.h"
#include "support/CatalogBuilder.h"
#include "support/ResultBuilder.h"

// The add-row dialog: what it shows of the orphan row, its sizes, and the statement it builds.
namespace {

CatalogTable TableOf(const std::string& name, int fields) {
    return NumberedFields(name, fields, "varchar(10)");
}

QLineEdit* Edit(QDialog& dialog, const char* id) {
    return dialog.findChild<QLineEdit*>(id);
}

struct SizeCase {
    int extra1;  // chosen table-1 fields beside the key
    int extra2;
    int group1;
    int group2;
    int dialogHeight;
};

TEST(AddRowDlgTest, GroupsAndDialogGrowWithTheChosenFieldsUpToTheLimit) {
    const std::vector<SizeCase> cases = {
        {0, 0, 60, 60, 130},    {3, 1, 240, 120, 310},  {11, 2, 720, 180, 790},
        {2, 12, 180, 780, 800}, {20, 0, 1260, 60, 800},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.extra1) + " and " + std::to_string(c.extra2) + " extra fields");
        CDbSchema schema = MakeCatalog({TableOf("child", c.extra1 + 1), TableOf("parent", c.extra2 + 1)});
        std::vector<std::string> columns;
        std::vector<std::string> row;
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
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        ASSERT_TRUE(dialog.OnInitDialog());

        EXPECT_EQ(dialog.m_group1->size(), QSize(215, c.group1));
        EXPECT_EQ(dialog.m_group2->size(), QSize(215, c.group2));
        EXPECT_EQ(dialog.size(), QSize(575, c.dialogHeight));
        EXPECT_EQ(dialog.m_edits1.size(), static_cast<std::size_t>(c.extra1));
        EXPECT_EQ(dialog.m_edits2.size(), static_cast<std::size_t>(c.extra2));
        EXPECT_EQ(dialog.m_labels.size(), static_cast<std::size_t>(c.extra1 + c.extra2));
        if (c.extra1 > 0) {
            EXPECT_EQ(dialog.m_labels[0]->geometry(), QRect(30, 100, 120, 16));
            EXPECT_EQ(dialog.m_edits1.back()->geometry(), QRect(30, 116 + 60 * (c.extra1 - 1), 140, 22));
            EXPECT_FALSE(dialog.m_edits1[0]->isEnabled());
            EXPECT_EQ(dialog.m_edits1[0]->text(), "v1");
        }
        if (c.extra2 > 0) {
            EXPECT_EQ(dialog.m_edits2.back()->geometry(), QRect(265, 116 + 60 * (c.extra2 - 1), 185, 20));
            EXPECT_TRUE(dialog.m_edits2[0]->isEnabled());
        }
    }
}

struct ColumnCase {
    std::vector<int> chosen1;  // chosen fields of child (id, name, ref); ref is the key
    std::vector<std::string> columns;
    std::vector<std::string> row;
    std::string keyValue;
    std::string nameBox;  // text of the box for name, when name is chosen
};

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
        CResultSet result = MakeResult(c.columns, {{"x", "y", "z", "w"}, c.row});
        CAddRowDlg dialog(schema, result);
        dialog.m_field1 = MakeFieldRef(0, 2);
        dialog.m_field2 = MakeFieldRef(1, 0);
        dialog.m_row = 1;
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(Edit(dialog, "1020")->text().toStdString(), c.keyValue);
        EXPECT_EQ(Edit(dialog, "1021")->text().toStdString(), c.keyValue);
        EXPECT_EQ(dialog.findChild<QLabel*>("1026")->text(), "ref");
        EXPECT_EQ(dialog.findChild<QLabel*>("1027")->text(), "code");
        EXPECT_EQ(dialog.m_group1->title(), "child");
        EXPECT_EQ(dialog.m_group2->title(), "parent");
        if (!c.nameBox.empty()) {
            ASSERT_FALSE(dialog.m_edits1.empty());
            EXPECT_EQ(dialog.m_edits1.back()->text().toStdString(), c.nameBox);
        }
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
        ASSERT_EQ(dialog.m_edits2.size(), 4u);
        EXPECT_EQ(dialog.m_edits2[1]->text(), "Leeds") << "prefilled with the default";
        Snapshot(&dialog, "add-row-fields");
        Edit(dialog, "1021")->setText("13");
        dialog.m_edits2[0]->setText("O'Neil");
        QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    outcome = dialog.DoModal();
    EXPECT_EQ(outcome, QDialog::Accepted);
    EXPECT_EQ(dialog.m_statement,
              "insert into customers(id , name , city , visits , score) values (13 , 'O\\'Neil' , 'Leeds' , "
              "NULL , NULL)");
    EXPECT_EQ(dialog.m_keyValue, "13") << "the editable box wins";
    EXPECT_TRUE(dialog.m_edits2.empty()) << "the created controls go with the dialog";
    EXPECT_TRUE(dialog.findChildren<QLineEdit*>().size() == 2);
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
        dialog.m_edits2[0]->setText("3rd");
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            message = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
        stayedOpen = dialog.isVisible() && dialog.m_edits2[0]->text() == "3rd" &&
                     Edit(dialog, "1021")->text() == "11" && dialog.m_statement.empty();
        QTest::mouseClick(dialog.findChild<QPushButton*>("2"), Qt::LeftButton);
    });
    outcome = dialog.DoModal();
    EXPECT_TRUE(stayedOpen);
    EXPECT_NE(message.find("rank"), std::string::npos) << message;
    EXPECT_EQ(outcome, QDialog::Rejected);
    EXPECT_EQ(dialog.m_statement, "");
}

TEST(AddRowDlgTest, CancelAndTheCloseBoxLeaveNoStatement) {
    for (const bool closeBox : {false, true}) {
        CDbSchema schema = MakeCatalog({{"a", {{"k", "text"}}}, {"b", {{"k", "text"}, {"x", "text"}}}});
        schema.SetFlags(0, 0, SEL_TABLE1);
        schema.SetFlags(1, 1, SEL_TABLE2);
        CResultSet result = MakeResult({"k"}, {{"K"}});
        CAddRowDlg dialog(schema, result);
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        int outcome = -1;
        WhenModal<CAddRowDlg>([&](CAddRowDlg*) {
            if (closeBox) {
                dialog.close();
            } else {
                QTest::mouseClick(dialog.findChild<QPushButton*>("2"), Qt::LeftButton);
            }
        });
        outcome = dialog.DoModal();
        EXPECT_EQ(outcome, QDialog::Rejected);
        EXPECT_EQ(dialog.m_statement, "");
        EXPECT_TRUE(dialog.m_labels.empty() && dialog.m_edits2.empty() && dialog.m_editFields.empty());
    }
}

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
