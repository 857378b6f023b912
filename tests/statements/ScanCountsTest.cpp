/*
 * Checks how candidate references between tables are counted and judged, from the SQL to the final
 * order. Counts for several candidates are packed into one select within limits on columns and
 * bytes, and column indexes lead each candidate back to its numbers. The share of matched values
 * and the ranking are tested on hand-made counts, without a gateway. The last test runs the whole
 * count against scripted replies and an unreachable host, where each candidate has to end with an
 * error and no measurement.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "statements/Scan.h"
#include "statements/ScanCounts.h"
#include "support/CatalogBuilder.h"
#include "support/FoundCandidates.h"
#include "support/ScriptedGateway.h"

namespace {

// The orphans given here include the rows whose value is NULL, as the left join counts them, so a
// consistent count has orphans no smaller than nulls.
ScanCount Measured(std::int64_t rows, std::int64_t nulls, std::int64_t orphans) {
    ScanCount count;
    count.measured = true;
    count.rows = rows;
    count.nulls = nulls;
    count.orphans = orphans;
    return count;
}

ScanCount Failed() {
    ScanCount count;
    count.error = "Error: refused";
    return count;
}

// users and n tables t1 to tn, each with one user_id: n candidates, no two of one table.
CDbSchema UsersAndReferrers(int n) {
    std::vector<CatalogTable> tables = {{"users", {{"id", "int", "PRI"}}}};
    for (int t = 1; t <= n; ++t) {
        tables.push_back({"t" + std::to_string(t), {{"user_id", "int"}}});
    }
    return MakeCatalog(tables);
}

TEST(ScanCountsTest, OneSelectCountsEachTableAndFieldOnce) {
    const CDbSchema schema = MakeCatalog({
        {"users", {{"id", "int", "PRI"}}},
        {"teams", {{"id", "int", "PRI"}}},
        {"members", {{"user_id", "int"}, {"team_id", "int"}}},
    });
    const std::vector<ScanCandidate> candidates = {
        {MakeFieldRef(2, 0), MakeFieldRef(0, 0), ScanRule::TableName},
        {MakeFieldRef(2, 1), MakeFieldRef(1, 0), ScanRule::TableName},
    };
    // Both candidates are fields of members, so its row count is asked once as c0: five columns
    // instead of six.
    const ScanCountQuery query = BuildScanCountQuery(schema, candidates);
    EXPECT_EQ(
        query.sql,
        "select (select count(*) from members) as c0, (select count(user_id) from members) as c1, "
        "(select count(*) from members a left join users b on a.user_id = b.id where b.id is null) as c2, "
        "(select count(team_id) from members) as c3, "
        "(select count(*) from members a left join teams b on a.team_id = b.id where b.id is null) as c4");
    ASSERT_EQ(query.columns.size(), 2u);
    EXPECT_EQ(query.columns[0].rowsColumn, 0);
    EXPECT_EQ(query.columns[0].valuesColumn, 1);
    EXPECT_EQ(query.columns[0].orphansColumn, 2);
    // The second candidate points back to the first one's row count; its own columns start at 3.
    EXPECT_EQ(query.columns[1].rowsColumn, 0);
    EXPECT_EQ(query.columns[1].valuesColumn, 3);
    EXPECT_EQ(query.columns[1].orphansColumn, 4);
}

TEST(ScanCountsTest, RequestsArePackedUpToTheLimits) {
    const CDbSchema schema = UsersAndReferrers(10);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    ASSERT_EQ(candidates.size(), 10u);
    // Three counts a candidate here, as no two share a table.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates).size(), 1u);
    // Three candidates fill nine columns, so ten candidates go as 3, 3, 3 and 1.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {9, 1 << 20}).size(), 4u);
    // A tenth column does not help, as a candidate's three counts stay together in one request.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {10, 1 << 20}).size(), 4u);
    // A candidate larger than the byte limit still goes, alone.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {1000, 10}).size(), 10u);
    // Without candidates there is no request at all, not an empty select.
    EXPECT_TRUE(PlanScanCountQueries(schema, {}).empty());
}

// NULLs are taken from both sides of the share. With 10 rows, 2 NULLs and 6 orphans, 8 values
// remain, 4 of them unmatched, which gives 50.0. One orphan in 10000 is 99.99 % and is cut to
// 99.9, so a share with an orphan does not read as 100.0.
TEST(ScanCountsTest, MatchedShareLeavesNullsOutAndIsCutNotRounded) {
    const struct {
        ScanCount count;
        std::string text;  // empty: no share
    } cases[] = {
        {Measured(10, 0, 0), "100.0"}, {Measured(10, 2, 2), "100.0"},  // the NULLs are the only orphans
        {Measured(10, 2, 6), "50.0"},  {Measured(10000, 0, 1), "99.9"},
        {Measured(3, 0, 1), "66.6"},   {Measured(10, 0, 10), "0.0"},
        {Measured(4, 4, 4), ""},  // every value NULL: nothing to judge by
        {Measured(0, 0, 0), ""},       {Failed(), ""},
    };
    for (const auto& c : cases) {
        const auto share = MatchedShareOf(c.count);
        EXPECT_EQ(share ? MatchedPercentText(*share) : "", c.text)
            << c.count.rows << " " << c.count.nulls << " " << c.count.orphans;
    }
    const MatchedShare nine = *MatchedShareOf(Measured(10, 0, 1));
    // The minimum is inclusive: 9 of 10 meets 90 exactly and fails at 90.01.
    EXPECT_TRUE(MeetsMinimum(nine, 90));
    EXPECT_FALSE(MeetsMinimum(nine, 90.01));
    EXPECT_TRUE(MeetsMinimum(nine, 0));
}

TEST(ScanCountsTest, RankingIsShareThenRowsThenUnjudgedThenFailed) {
    const std::vector<ScanCount> counts = {
        Failed(),               // 0
        Measured(10, 0, 5),     // 1: 50 %
        Measured(0, 0, 0),      // 2: no rows
        Measured(100, 0, 0),    // 3: 100 % of 100
        Measured(10, 0, 0),     // 4: 100 % of 10
        Measured(1000, 0, 1),   // 5: 99.9 %
        Measured(5, 5, 5),      // 6: only NULLs
        Measured(100, 50, 50),  // 7: 100 % of 50
    };
    // 3, 7 and 4 all have a full share and go by size. Of the two without a share, 2 stays before
    // 6 although 6 has more rows. The failed count goes last although it came first.
    EXPECT_EQ(RankScanCounts(counts), (std::vector<std::size_t>{3, 7, 4, 5, 1, 2, 6, 0}));
}

// Replies that no real gateway gives; what the sandbox's server refuses is in tests/e2e/ScanFixtureTest.cpp.
TEST(ScanCountsTest, AReplyOfTheWrongShapeOrNoGatewayIsNotRetriedPairByPair) {
    const CDbSchema schema = UsersAndReferrers(4);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    // Six columns hold two candidates of three counts each, so the four candidates make two
    // batches.
    const ScanCountLimits twoEach{6, 1 << 20};

    // The first reply has three columns where six were asked for, and one is no number; the second
    // has no row. The third is a spare that would answer a further request if a batch were split.
    ScriptedGateway wrongShape({ScriptedResponse::Http(OkReply({"c0", "c1", "c2"}, {{"5", "4", "many"}})),
                                ScriptedResponse::Http(OkReply({"c0"}, {})),
                                ScriptedResponse::Http(OkReply({"c0"}, {}))});
    std::vector<ScanCount> counts = CountScanCandidates(schema, wrongShape.query, candidates, {}, twoEach);
    EXPECT_EQ(wrongShape.server.Requests().size(), 2u) << "one request per batch, none split";
    for (const ScanCount& c : counts) {
        EXPECT_FALSE(c.measured);
        EXPECT_NE(c.error.find("reply to the counts"), std::string::npos) << c.error;
    }

    ScriptedGateway gone;
    // Nothing is expected to listen on this port, so the connection itself fails and no reply is
    // scripted.
    gone.settings.host = "127.0.0.1:1";
    std::vector<std::string> sent;
    counts = CountScanCandidates(schema, gone.query, candidates, {}, twoEach,
                                 [&sent](const std::string& sql) { sent.push_back(sql); });
    EXPECT_EQ(sent.size(), 1u) << "nothing further is sent once the gateway cannot be reached";
    for (const ScanCount& c : counts) {
        EXPECT_FALSE(c.measured);
        // The candidates of the second batch, which was not sent, carry the same error as those of
        // the first.
        EXPECT_EQ(c.error, "Error:");
    }
}

}  // namespace
