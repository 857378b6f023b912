// "Add" against the sandbox: the rows that the real database holds afterwards, byte for byte.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "SandboxUiTest.h"
#include "app/ResultsList.h"
#include "dialogs/AddRowDlg.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "support/CatalogBuilder.h"
#include "support/QueryRows.h"
#include "support/SandboxGateway.h"

namespace {

// Each test builds its own child and parent tables with Sql(), lets CheckAll() list the orphans in
// the window, arms a helper for the CAddRowDlg and then calls OnAdd(). Sql() opens a query of its
// own with the window's settings, so what it reads back comes from the database and not from
// anything that the window holds.
class AddRowSandboxTest : public SandboxUiTest {
  protected:
    void TearDown() override {
        if (!IsSkipped()) {  // without the sandbox there is nothing to drop
            // "if exists" covers a test that ended before it had created both tables.
            for (const std::string& table : {child, parent}) {
                Sql("drop table if exists " + table);
            }
        }
        UiTest::TearDown();
    }

    // Straight to the database, past the window.
    Rows Sql(const std::string& sql) {
        CDbQuery query(MakeCurlTransport(), nullptr, [this] { return settings; });
        // The prefix is compared with case: a query has to begin with a lower-case "select" to go
        // through Query(), and every other text goes through Execute().
        if (sql.starts_with("select")) {
            query.Query(sql);
        } else {
            query.Execute(sql);
        }
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After an error the rows are returned all the same.
        EXPECT_EQ(query.GetError(), "") << sql;
        return RowsOf(query);
    }

    // Update, then Check child.ref against parent.key with the chosen table-2 fields, all rows selected.
    void CheckAll(const std::string& key2, const std::vector<std::string>& chosen2 = {}) {
        // One recorder for both steps: it answers a message box of the Update or of the Check,
        // which would otherwise block the test, and keeps its text for the two assertions.
        MessageBoxRecorder boxes;
        dialog->OnUpdate();
        ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
        CDbSchema& schema = app->m_schema;
        // The fields are looked up after the Update, since the tables were created by the test and
        // have to be in the loaded schema first.
        dialog->m_field1 = FindField(schema, child, "ref");
        dialog->m_field2 = FindField(schema, parent, key2);
        ASSERT_NE(dialog->m_field1, NO_FIELD);
        ASSERT_NE(dialog->m_field2, NO_FIELD);
        for (const std::string& field : chosen2) {
            const FieldRef ref = FindField(schema, parent, field);
            // The flag is set before OnCheck(), as the chooser below is left by OK without a tick
            // being changed.
            schema.SetFlags(FieldRefTable(ref), FieldRefField(ref), SEL_TABLE2);
        }
        // Armed before OnCheck(), which does not return while the chooser is open.
        WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
        dialog->OnCheck();
        ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
        dialog->ResultsList()->selectAll();
    }

    // The process id in the names keeps test processes that run at the same time on one database
    // apart.
    const std::string child = "kw_add_child_" + std::to_string(::getpid());
    const std::string parent = "kw_add_parent_" + std::to_string(::getpid());
};

TEST_F(AddRowSandboxTest, KeysThatNoBoxCanShowGoInExactly) {
    // A byte that is no UTF-8, and a key longer than a line edit holds by default.
    Sql("create table " + child + " (id int primary key, ref varbinary(40000))");
    Sql("create table " + parent + " (code varbinary(40000))");
    Sql("insert into " + child + " values (1, unhex('41FF42')), (2, repeat('k', 40000))");
    CheckAll("code");
    // The parent table is empty, so both child rows are orphans, and two dialogs are to follow.
    ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), 2);
    int dialogs = 0;
    // A std::function, so that the lambda can call itself by name. The first dialog makes dialogs
    // 1, which arms the helper for the second before OK is clicked; the second makes it 2 and arms
    // no more.
    std::function<void()> answer = [&] {
        WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
            if (++dialogs < 2) {
                answer();
            }
            ClickButton(add, "OK");
        });
    };
    answer();
    MessageBoxRecorder boxes;
    dialog->OnAdd();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(dialogs, 2);
    // Ordered by length, the three bytes 41 FF 42 come first and give 1, 3, 0; the key of 40000
    // times k gives 0, 40000, 1. A key cut short or converted on its way would change one of
    // these.
    EXPECT_EQ(Sql("select hex(code) = '41FF42', length(code), code = repeat('k', 40000) from " + parent +
                  " order by length(code)"),
              (Rows{{"1", "3", "0"}, {"0", "40000", "1"}}));
    EXPECT_EQ(Statuses(), (std::vector<int>{ROW_ADDED, ROW_ADDED}));
    // Nothing is an orphan any more, as the database itself says.
    EXPECT_EQ(Sql("select count(*) from " + child + " a left join " + parent + " b on a.ref = b.code where "
                  "b.code is null"),
              (Rows{{"0"}}));
}

TEST_F(AddRowSandboxTest, ABitKeyDefaultsAndARequiredFieldMakeARowThatTheDatabaseTakes) {
    Sql("create table " + child + " (id int primary key, ref bit(8))");
    Sql("create table " + parent +
        " (k bit(8) not null, made timestamp not null default current_timestamp(), born date null default "
        "null, flag bit(1) not null default b'1', name varchar(20) not null)");
    // As a BIT value 67 is the single byte 0x43. The two characters "67" would be 16 bits and not
    // fit into bit(8), so the key must not be sent as its decimal text in quotes.
    Sql("insert into " + child + " values (1, 67)");
    // "name" is left out on purpose: it is NOT NULL without a default, and the dialog has to ask
    // for it all the same.
    CheckAll("k", {"made", "born", "flag"});
    std::vector<std::string> labels;
    WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
        for (std::size_t b = 0; b < add->m_edits2.size(); ++b) {
            // m_labels holds the labels of m_edits1 first and those of m_edits2 after them. With
            // one edit in the first group, b = 0 reads label 1.
            labels.push_back(add->m_labels[add->m_edits1.size() + b]->text().toStdString());
        }
        // The last edit is that of "name", as the order of the labels checked below confirms. The
        // other three keep what the dialog put into them.
        add->m_edits2.back()->setText("Nia");
        ClickButton(add, "OK");
    });
    MessageBoxRecorder boxes;
    dialog->OnAdd();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    EXPECT_EQ(labels, (std::vector<std::string>{"made", "born", "flag", "name (required)"}));
    // The BIT key by its value, the timestamp made by the server, a NULL date, the bit default.
    EXPECT_EQ(Sql("select k + 0, made > now() - interval 1 hour, born is null, flag + 0, name from " + parent),
              (Rows{{"67", "1", "1", "1", "Nia"}}));
    EXPECT_EQ(Statuses(), (std::vector<int>{ROW_ADDED}));
}

TEST_F(AddRowSandboxTest, AKeyOfTwoFieldsGoesInWithEachPartExactly) {
    // The parent's fields stand in another order than the key's; one line names a part that the parent
    // has with another supplier only, one a part of bytes that are no text, one a NULL part.
    Sql("create table " + child + " (id int primary key, part varbinary(8), supplier int)");
    Sql("create table " + parent +
        " (supplier int not null, part varbinary(8) not null, name varchar(20) not null, primary key (part, supplier))");
    Sql("insert into " + parent + " values (2, 'bolt', 'Bolts')");
    Sql("insert into " + child + " values (1, unhex('41FF'), 2), (2, unhex('41FF'), 2), (3, 'bolt', 1), (4, null, 1)");
    MessageBoxRecorder boxes;
    dialog->OnUpdate();
    CDbSchema& schema = app->m_schema;
    dialog->m_field1 = FindField(schema, child, "part");
    dialog->m_moreFields1 = {FindField(schema, child, "supplier")};
    dialog->m_field2 = FindField(schema, parent, "part");
    dialog->m_moreFields2 = {FindField(schema, parent, "supplier")};
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.value(0).text.toStdString();
    ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), 4);
    dialog->ResultsList()->selectAll();

    std::vector<std::vector<std::string>> shown;
    int dialogs = 0;
    std::function<void()> answer = [&] {
        WhenModal<CAddRowDlg>([&](CAddRowDlg* add) {
            std::vector<std::string> texts;
            for (std::size_t b = 0; b < add->m_edits2.size(); ++b) {
                texts.push_back(add->m_labels[add->m_edits1.size() + b]->text().toStdString() + "=" +
                                add->m_edits2[b]->text().toStdString());
            }
            shown.push_back(texts);
            add->m_edits2.back()->setText(QStringLiteral("N%1").arg(++dialogs));
            if (dialogs < 2) {
                answer();
            }
            ClickButton(add, "OK");
        });
    };
    answer();
    dialog->OnAdd();
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen.front().text.contains("A field of the key (part, supplier) of this row is NULL"))
        << boxes.seen.front().text.toStdString();
    EXPECT_EQ(dialogs, 2) << "the two lines of one key get one dialog";
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1], (std::vector<std::string>{"supplier (key)=1", "name (required)="}));
    // Each part of the key as the orphan rows hold it, the bytes that are no text included.
    EXPECT_EQ(Sql("select hex(part), supplier, name from " + parent + " order by part, supplier"),
              (Rows{{"41FF", "2", "N1"}, {"626F6C74", "1", "N2"}, {"626F6C74", "2", "Bolts"}}));
    // Items in the check's order: the NULL part first.
    EXPECT_EQ(Statuses(), (std::vector<int>{ROW_PENDING, ROW_ADDED, ROW_ADDED, ROW_ADDED}));
    EXPECT_EQ(Sql("select count(*) from " + child + " a where a.part is not null and not exists (select 1 from " +
                  parent + " b where b.part = a.part and b.supplier = a.supplier)"),
              (Rows{{"0"}}));
}

}  // namespace
