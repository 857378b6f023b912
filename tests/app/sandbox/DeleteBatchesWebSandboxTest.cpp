// The Delete on a web host's limits: the sandbox behind nginx and PHP-FPM with post_max_size 1M, where one
// statement of 200,000 keys (some 2 MB) is dropped whole by PHP, and the Delete in batches gets through.
#include <QMessageBox>
#include <QPushButton>
#include <unistd.h>

#include <optional>
#include <string>

#include "settings/WindowState.h"
#include "ModalDriver.h"
#include "UiTest.h"
#include "app/ResultsList.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "schema/SchemaLoader.h"
#include "settings/ConnectionSettings.h"
#include "statements/DeleteBatchSize.h"
#include "statements/Statements.h"
#include "support/CatalogBuilder.h"
#include "support/SandboxGateway.h"
#include "support/WebSandbox.h"

namespace {

// Child keys run from 1 to 201000. The first 1000 have a parent, which leaves 1001 to 201000 as
// the orphans.
constexpr int ORPHANS = 200000;
constexpr int WITH_PARENT = 1000;

class DeleteBatchesWebSandboxTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        web = FindWebSandbox();
        if (!web) {
            GTEST_SKIP() << "KEELWICK_WEB_SANDBOX_ENV is not set: start sandbox/sandbox start --web nginx "
                            "--post-max 1M and point it at the env file";
        }
        UseGateway(web->http.host, web->http.user, web->http.password, web->http.database);
        // The Delete's batches are the matter here; the question before it has tests of its own.
        std::string error;
        ASSERT_TRUE(WriteAskBeforeDelete(DefaultProfilePath(), false, error)) << error;
    }
    void TearDown() override {
        if (web) {
            app->GetQuery().Execute("drop table if exists " + child + ", " + parent);
        }
        UiTest::TearDown();
    }

    std::string Scalar(const std::string& sql) {
        CDbQuery& db = app->GetQuery();
        db.Query(sql);
        EXPECT_EQ(db.GetError(), "") << sql;
        // A result without rows gives an empty string, which no expected count equals.
        return db.SeekRow(0) ? db.GetValue(0) : std::string();
    }
    void Run(const std::string& sql) {
        CDbQuery& db = app->GetQuery();
        db.Execute(sql);
        ASSERT_EQ(db.GetError(), "") << sql;
    }

    std::optional<WebSandbox> web;
    const std::string child = "kw_batch_child_" + std::to_string(::getpid());
    const std::string parent = "kw_batch_parent_" + std::to_string(::getpid());
};

TEST_F(DeleteBatchesWebSandboxTest, TwoHundredThousandOrphansGoInBatchesEveryRowMarked) {
    ASSERT_EQ(web->postMax, "1M");
    Run("drop table if exists " + child + ", " + parent);
    Run("create table " + parent + " (k int not null primary key)");
    Run("create table " + child + " (id int not null primary key, k int, note varchar(20))");
    Run("insert into " + parent + " select seq from seq_1_to_" + std::to_string(WITH_PARENT));
    Run("insert into " + child + " select seq, seq, concat('row ', seq) from seq_1_to_" +
        std::to_string(WITH_PARENT + ORPHANS));

    ASSERT_TRUE(LoadSchema(app->m_schema, app->GetQuery(), [](const std::string& e) { ADD_FAILURE() << e; }));
    dialog->m_field1 = FindField(app->m_schema, child, "k");
    dialog->m_field2 = FindField(app->m_schema, parent, "k");
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    const CResultsModel& model = dialog->ResultsList()->Model();
    ASSERT_EQ(model.GetItemCount(), ORPHANS);

    // What a Delete in one statement meets: the web server (413) or PHP (post_max_size) refuses the body.
    OrphanDeleteRequest whole{child, "k", parent, "k", TYPE_INTEGER, "int(11)", true, {}, "int(11)"};
    for (int item = 0; item < ORPHANS; ++item) {
        whole.keys.push_back({std::string(model.GetKeyText(item))});
    }
    const OrphanOnlyDelete one = BuildOrphanOnlyDelete(whole);
    ASSERT_TRUE(one.statement);
    ASSERT_GT(one.statement->size(), 1024u * 1024u);
    app->GetQuery().Execute(*one.statement);
    EXPECT_NE(app->GetQuery().GetError(), "");
    EXPECT_EQ(Scalar("select count(*) from " + child), std::to_string(WITH_PARENT + ORPHANS));

    dialog->ResultsList()->selectAll();
    std::string told;
    WhenModal<QMessageBox>(
        [&told](QMessageBox* box) {
            told = box->text().toStdString();
            box->button(QMessageBox::Ok)->click();
        },
        120000);
    dialog->OnDelete();
    EXPECT_TRUE(told.starts_with("200,000 rows deleted. A copy of them is in ")) << told;
    EXPECT_EQ(Scalar("select count(*) from " + child), std::to_string(WITH_PARENT));
    int marked = 0;
    for (int item = 0; item < ORPHANS; ++item) {
        marked += model.GetStatus(item) == ROW_DELETED ? 1 : 0;
    }
    EXPECT_EQ(marked, ORPHANS);
    // The statements began larger than post_max_size allows and went again smaller; the size they took is
    // kept for this host, so that the next Delete starts from it.
    const std::size_t learned = ReadDeleteBatchBytes(DefaultProfilePath());
    EXPECT_LT(learned, 1024u * 1024u);
    EXPECT_GE(learned, SMALLEST_DELETE_BATCH_BYTES);
}

}  // namespace
