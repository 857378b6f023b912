// What a Delete of rows of one table sets off beyond them, read from the sandbox's own declared keys and
// triggers: cascades followed down, a composite key, a cascade that comes back to its table, and the rows
// that a batch's cascade would delete read beforehand, compared with what the delete then removes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "statements/DeleteEffects.h"
#include "statements/DeletedRows.h"
#include "support/SandboxDatabase.h"
#include "support/SandboxGateway.h"

namespace {

// Each test builds InnoDB tables with foreign keys in the sandbox, has ReadDeleteEffects read
// those keys back, and checks the tables it lists and the sentence it gives. The first test goes
// on to a real delete: it runs the copy query for each cascaded table, deletes, and compares the
// ids copied with the ids that vanished. Table names end in the process id, so two runs against
// one server do not share tables. The fixture's one gateway client carries the setup, the reads
// and the clean-up.
class DeleteEffectsE2ETest : public SandboxTest {
  protected:
    // An empty host means there are no connection settings to drop anything with. Referring tables
    // are named before the tables they refer to, because InnoDB refuses to drop a table that a
    // foreign key of another still points at.
    void TearDown() override {
        if (!settings.host.empty()) {
            query.Execute("drop table if exists " + tree + ", " + notes + ", " + lines + ", " + orders);
        }
    }

    // The ASSERT ends only this helper. A test goes on after a failed statement, so later failures
    // may merely follow from the first one reported.
    void Run(const std::string& sql) {
        query.Execute(sql);
        ASSERT_EQ(query.GetError(), "") << sql;
    }

    // Takes the first column as text and stops at the first row that SeekRow cannot reach. An
    // empty result gives an empty list.
    std::vector<std::string> Ids(const std::string& sql) {
        std::vector<std::string> ids;
        query.Query(sql);
        EXPECT_EQ(query.GetError(), "") << sql;
        for (int row = 0; query.SeekRow(row); ++row) {
            ids.push_back(query.GetValue(0));
        }
        return ids;
    }

    CDbQuery query{MakeCurlTransport(), nullptr, [this] { return settings; }};
    // Members are initialised in the order they are declared, so the suffix has to stand before
    // the four names built from it.
    const std::string suffix = "_" + std::to_string(::getpid());
    const std::string orders = "kw_fx_orders" + suffix;
    const std::string lines = "kw_fx_lines" + suffix;
    const std::string notes = "kw_fx_notes" + suffix;
    const std::string tree = "kw_fx_tree" + suffix;
};

TEST_F(DeleteEffectsE2ETest, CascadesAreFollowedDownAndTheirRowsReadBeforeTheBatchGoes) {
    Run("drop table if exists " + tree + ", " + notes + ", " + lines + ", " + orders);
    // Lines refer to their order by a key of two columns; notes to their line.
    Run("create table " + orders + " (id int, region char(2), customer_id int, primary key (id, region)) "
        "engine=InnoDB");
    Run("create table " + lines + " (id int primary key, order_id int, region char(2), foreign key (order_id, "
        "region) references " + orders + " (id, region) on delete cascade) engine=InnoDB");
    Run("create table " + notes + " (id int primary key, line_id int, foreign key (line_id) references " + lines +
        " (id) on delete cascade) engine=InnoDB");
    Run("insert into " + orders + " values (1, 'de', 1), (1, 'fr', 9), (2, 'de', 9)");
    Run("insert into " + lines + " values (10, 1, 'de'), (11, 1, 'fr'), (12, 2, 'de'), (13, 1, 'de')");
    Run("insert into " + notes + " values (100, 10), (110, 11), (111, 11), (120, 12)");

    const DeleteEffects effects = ReadDeleteEffects(query, orders);
    ASSERT_EQ(effects.error, "");
    EXPECT_FALSE(effects.cyclic);
    // The order matters as well as the names: copied[0] and copied[1] below rely on lines coming
    // before notes.
    EXPECT_EQ(CascadeTables(effects), (std::vector<std::string>{lines, notes}));
    ASSERT_FALSE(effects.keys.empty());
    EXPECT_EQ(effects.keys[0].fields, (std::vector<std::string>{"order_id", "region"}));
    EXPECT_EQ(DeleteEffectsText(effects, orders), "Deleting rows of " + orders + " also deletes the rows of " +
                                                      lines + " and " + notes +
                                                      " that refer to them (ON DELETE CASCADE).");

    // The batch: the orders of customer 9, as a Delete's batch names its rows.
    OrphanDeleteBatch batch;
    // The row source and the statement repeat the same condition under the same alias. If they
    // differed, the copy would describe other rows than the delete removes.
    batch.orphanRows = " from " + orders + " a where a.customer_id = 9";
    batch.statement = "delete a from " + orders + " a where a.customer_id = 9";
    std::vector<std::vector<std::string>> copied;
    for (const std::string& table : CascadeTables(effects)) {
        DeleteTable definition;
        std::string error;
        ASSERT_TRUE(ReadDeleteTable(query, table, definition, error)) << error;
        // This has to run before the batch. Afterwards the orders and their cascaded rows are gone
        // and there is nothing left to read.
        query.Query(BuildCascadeCopyQuery(batch, effects, orders, definition));
        ASSERT_EQ(query.GetError(), "");
        std::vector<std::string> ids;
        for (int row = 0; query.SeekRow(row); ++row) {
            ids.push_back(query.GetValue(0));
        }
        // Sorted as text, to match the lists from Ids. Those come in numeric order, which equals
        // text order here because the ids within a table have the same number of digits;
        // set_difference needs that too.
        std::sort(ids.begin(), ids.end());
        copied.push_back(ids);
    }
    const std::vector<std::string> linesBefore = Ids("select id from " + lines + " order by id");
    const std::vector<std::string> notesBefore = Ids("select id from " + notes + " order by id");
    Run(batch.statement);
    const std::vector<std::string> linesAfter = Ids("select id from " + lines + " order by id");
    const std::vector<std::string> notesAfter = Ids("select id from " + notes + " order by id");
    std::vector<std::string> linesGone;
    std::vector<std::string> notesGone;
    std::set_difference(linesBefore.begin(), linesBefore.end(), linesAfter.begin(), linesAfter.end(),
                        std::back_inserter(linesGone));
    std::set_difference(notesBefore.begin(), notesBefore.end(), notesAfter.begin(), notesAfter.end(),
                        std::back_inserter(notesGone));
    EXPECT_EQ(linesGone, (std::vector<std::string>{"11", "12"}));
    EXPECT_EQ(copied[0], linesGone) << "the copy holds exactly the cascaded lines";
    EXPECT_EQ(copied[1], notesGone) << "and the notes of those lines";
}

TEST_F(DeleteEffectsE2ETest, ACascadeBackIntoItsOwnTableAndASetNullAreSaid) {
    Run("drop table if exists " + tree + ", " + notes + ", " + lines + ", " + orders);
    // Both keys point back at the same table, but only the cascading one makes deletes repeat. The
    // SET NULL key has to appear as a separate effect in the same sentence.
    Run("create table " + tree + " (id int primary key, parent_id int, keeper int, foreign key (parent_id) "
        "references " + tree + " (id) on delete cascade, foreign key (keeper) references " + tree +
        " (id) on delete set null) engine=InnoDB");
    const DeleteEffects effects = ReadDeleteEffects(query, tree);
    ASSERT_EQ(effects.error, "");
    EXPECT_TRUE(effects.cyclic);
    EXPECT_EQ(DeleteEffectsText(effects, tree),
              "Deleting rows of " + tree + " also deletes the rows of " + tree +
                  " that refer to them (ON DELETE CASCADE, which comes back to a table it started from) and sets "
                  "their keys to NULL in " + tree + " (ON DELETE SET NULL).");
    EXPECT_NE(CascadeCopyText(effects, {}).find("are not in the copy (the cascade comes back"), std::string::npos);

    // A table that nothing refers to sets nothing off.
    Run("create table " + orders + " (id int primary key) engine=InnoDB");
    const DeleteEffects none = ReadDeleteEffects(query, orders);
    EXPECT_TRUE(none.None());
    EXPECT_EQ(DeleteEffectsText(none, orders), "");
}

}  // namespace
