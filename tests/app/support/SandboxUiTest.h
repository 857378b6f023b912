#pragma once

#include <QString>
#include <QTreeWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UiTest.h"
#include "settings/ConnectionSettings.h"
#include "settings/WindowState.h"
#include "support/SandboxGateway.h"

// A main window whose profile points at the sandbox: at its sample database, or at the database the
// derived fixture names. The test is skipped when the sandbox does not run.
class SandboxUiTest : public UiTest {
  protected:
    explicit SandboxUiTest(std::string database = "") : database_(std::move(database)) {}

    void SetUp() override {
        UiTest::SetUp();
        const std::optional<ConnectionSettings> sandbox = SandboxConnection(database_);
        if (!sandbox) {
            GTEST_SKIP() << NO_SANDBOX;
        }
        settings = *sandbox;
        UseGateway(settings.host, settings.user, settings.password, settings.database);
    }

    // For the tests of what a Delete does, not of the question before it (which has tests of its own).
    static void NoQuestionBeforeADelete() {
        std::string error;
        ASSERT_TRUE(WriteAskBeforeDelete(DefaultProfilePath(), false, error)) << error;
    }

    // Selects table.field in a tree as a click on it would.
    static void Pick(QTreeWidget* tree, const QString& table, const QString& field) {
        for (int t = 0; t < tree->topLevelItemCount(); ++t) {
            QTreeWidgetItem* item = tree->topLevelItem(t);
            for (int f = 0; item->text(0) == table && f < item->childCount(); ++f) {
                if (item->child(f)->text(0) == field) {
                    tree->setCurrentItem(item->child(f));
                }
            }
        }
    }

    // Every value that select (ordered) reads, NULL told apart, and then the server's own checksum of the
    // table: what a Delete and its Undo must leave exactly as it was.
    static std::vector<std::string> ExactRows(CDbQuery& db, const std::string& select, const std::string& table) {
        std::vector<std::string> rows;
        db.Query(select);
        EXPECT_EQ(db.GetError(), "") << select;
        while (db.NextRow()) {
            std::string row;
            for (int c = 0; c < db.GetColumnCount(); ++c) {
                row += db.IsNull(c) ? "NULL|" : db.GetValue(c) + "|";
            }
            rows.push_back(row);
        }
        db.Query("checksum table " + table);
        EXPECT_EQ(db.GetError(), "");
        if (db.SeekRow(0)) {
            rows.push_back("checksum " + db.GetValue(1));
        }
        return rows;
    }

    ConnectionSettings settings;

  private:
    std::string database_;
};
