#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "support/CatalogBuilder.h"
#include "support/FoundCandidates.h"
#include "support/ScriptedGateway.h"

namespace {

ScanCount Measured(std::int64_t rows, std::int64_t nulls, std::int64_t orphans, std::int64_t nones = 0,
                   bool noneMatches = false) {
    ScanCount count;
    count.measured = true;
    count.rows = rows;
    count.nulls = nulls;
    count.orphans = orphans;
    count.nones = nones;
    count.noneMatches = noneMatches;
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
        {"teams", {{"code", "varchar(8)", "PRI"}}},
        {"members", {{"user_id", "int"}, {"team_code", "char(8)"}, {"boss_user_id", "int"}}},
        {"days", {{"day", "date", "PRI"}}},
        {"visits", {{"day", "date"}}},
    });
    const std::vector<ScanCandidate> candidates = {
        {MakeFieldRef(2, 0), MakeFieldRef(0, 0), ScanRule::TableName},
        {MakeFieldRef(2, 1), MakeFieldRef(1, 0), ScanRule::TableSuffix},
        {MakeFieldRef(2, 2), MakeFieldRef(0, 0), ScanRule::TableName},
        {MakeFieldRef(4, 0), MakeFieldRef(3, 0), ScanRule::KeyName},
    };
    const ScanCountQuery query = BuildScanCountQuery(schema, candidates);
    EXPECT_EQ(
        query.sql,
        "select (select count(*) from members) as c0, (select count(user_id) from members) as c1, "
        "(select count(*) from members where user_id = 0) as c2, "
        "(select count(*) from users where id = 0) as c3, "
        "(select count(*) from members a left join users b on a.user_id = b.id where b.id is null) as c4, "
        "(select count(team_code) from members) as c5, "
        "(select count(*) from members where team_code = '') as c6, "
        "(select count(*) from teams where code = '') as c7, "
        "(select count(*) from members a left join teams b on a.team_code = b.code where b.code is null) as c8, "
        "(select count(boss_user_id) from members) as c9, "
        "(select count(*) from members where boss_user_id = 0) as c10, "
        "(select count(*) from members a left join users b on a.boss_user_id = b.id where b.id is null) as c11, "
        "(select count(*) from visits) as c12, (select count(day) from visits) as c13, "
        "(select count(*) from visits a left join days b on a.day = b.day where ( a.day = b.day ) is null) as c14");
    const struct {
        int rows, values, nones, targetNones, orphans;
    } expected[] = {{0, 1, 2, 3, 4}, {0, 5, 6, 7, 8}, {0, 9, 10, 3, 11}, {12, 13, -1, -1, 14}};
    ASSERT_EQ(query.columns.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(query.columns[i].rowsColumn, expected[i].rows);
        EXPECT_EQ(query.columns[i].valuesColumn, expected[i].values);
        EXPECT_EQ(query.columns[i].nonesColumn, expected[i].nones);
        EXPECT_EQ(query.columns[i].targetNonesColumn, expected[i].targetNones);
        EXPECT_EQ(query.columns[i].orphansColumn, expected[i].orphans);
    }
}

TEST(ScanCountsTest, RequestsArePackedUpToTheLimits) {
    const CDbSchema schema = UsersAndReferrers(10);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    ASSERT_EQ(candidates.size(), 10u);
    // Four counts a candidate here, as no two share a table, and one of the target's for each request.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates).size(), 1u);
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {12, 1 << 20}).size(), 5u);
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {13, 1 << 20}).size(), 4u);
    // A candidate larger than the byte limit still goes, alone.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {1000, 10}).size(), 10u);
    EXPECT_TRUE(PlanScanCountQueries(schema, {}).empty());
}

TEST(ScanCountsTest, MatchedShareLeavesNullsAndNonesOutAndIsCutNotRounded) {
    const struct {
        ScanCount count;
        std::string text;  // empty: no share
        bool refuted;
    } cases[] = {
        {Measured(10, 0, 0), "100.0", false},
        {Measured(10, 2, 2), "100.0", false},  // the NULLs are the only orphans
        {Measured(10, 2, 6), "50.0", false},
        {Measured(10000, 0, 1), "99.9", false},
        {Measured(3, 0, 1), "66.6", false},
        {Measured(10, 0, 10), "0.0", false},  // too few rows to refute anything
        {Measured(4, 4, 4), "", false},       // every value NULL: nothing to judge by
        {Measured(0, 0, 0), "", false},
        {Failed(), "", false},
        // 0 and empty text: orphans in the counts, out of the share, whether the target holds them or not.
        {Measured(100, 0, 90, 90), "100.0", false},
        {Measured(100, 0, 0, 90, true), "100.0", false},
        {Measured(100, 10, 50, 40), "100.0", false},
        {Measured(100, 0, 95, 80), "25.0", true},
        {Measured(30, 0, 30, 30), "", false},
        // Refuted from 20 rows with a value and less than half of them matched.
        {Measured(20, 0, 11), "45.0", true},
        {Measured(20, 0, 10), "50.0", false},
        {Measured(29, 10, 21), "42.1", false},  // 19 rows with a value
        {Measured(40, 0, 39, 20), "5.0", true},
    };
    for (const auto& c : cases) {
        const auto share = MatchedShareOf(c.count);
        const std::string what = std::to_string(c.count.rows) + " " + std::to_string(c.count.nulls) + " " +
                                 std::to_string(c.count.orphans) + " " + std::to_string(c.count.nones);
        EXPECT_EQ(share ? MatchedPercentText(*share) : "", c.text) << what;
        EXPECT_EQ(IsRefuted(c.count), c.refuted) << what;
    }
    const MatchedShare nine = *MatchedShareOf(Measured(10, 0, 1));
    EXPECT_TRUE(MeetsMinimum(nine, 90));
    EXPECT_FALSE(MeetsMinimum(nine, 90.01));
    EXPECT_TRUE(MeetsMinimum(nine, 0));
}

TEST(ScanCountsTest, RankingIsShareThenValuesThenUnjudgedThenRefutedThenFailed) {
    const struct {
        ScanCount count;
        ScanRule rule;
    } lines[] = {
        {Failed(), ScanRule::TableName},               // 0
        {Measured(10, 0, 5), ScanRule::TableName},     // 1: 50 %
        {Measured(0, 0, 0), ScanRule::TableName},      // 2: no rows
        {Measured(100, 0, 0), ScanRule::Values},       // 3: 100 % of 100, by values alone
        {Measured(10, 0, 0), ScanRule::KeyName},       // 4: 100 % of 10
        {Measured(1000, 0, 1), ScanRule::Prefixed},    // 5: 99.9 %
        {Measured(5, 5, 5), ScanRule::TableName},      // 6: only NULLs
        {Measured(100, 50, 50), ScanRule::KeyRole},    // 7: 100 % of 50
        {Measured(100, 0, 90), ScanRule::TableName},   // 8: refuted, 10 %
        {Measured(100, 0, 70), ScanRule::Parent},      // 9: refuted, 30 %
        {Measured(50, 0, 10), ScanRule::Values},       // 10: 80 %, by values alone
        {Measured(100, 0, 0), ScanRule::TableSuffix},  // 11: 100 % of 100
    };
    std::vector<ScanCandidate> candidates;
    std::vector<ScanCount> counts;
    for (const auto& line : lines) {
        candidates.push_back({MakeFieldRef(1, 0), MakeFieldRef(0, 0), line.rule});
        counts.push_back(line.count);
    }
    EXPECT_EQ(RankScanCounts(candidates, counts),
              (std::vector<std::size_t>{11, 7, 4, 5, 1, 3, 10, 2, 6, 9, 8, 0}));
}

// A field whose first rule's pair a declared key took: its later rules are not asked, and nothing is sent.
TEST(ScanCountsTest, AFieldWithoutAFirstTierAsksNothingFurther) {
    const CDbSchema schema = UsersAndReferrers(1);
    ScriptedGateway silent;
    std::vector<std::string> sent;
    const ScanCounted counted = CountScanByTiers(
        schema, silent.query, {{MakeFieldRef(1, 0), MakeFieldRef(0, 0), ScanRule::KeyName, 1}}, {}, {},
        [&sent](const std::string& sql) { sent.push_back(sql); });
    EXPECT_TRUE(counted.candidates.empty());
    EXPECT_TRUE(sent.empty());
}

// Replies that no real gateway gives; what the sandbox's server refuses is in tests/e2e/ScanFixtureTest.cpp.
TEST(ScanCountsTest, AReplyOfTheWrongShapeOrNoGatewayIsNotRetriedPairByPair) {
    const CDbSchema schema = UsersAndReferrers(4);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    const ScanCountLimits twoEach{10, 1 << 20};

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
    gone.settings.host = "127.0.0.1:1";
    std::vector<std::string> sent;
    counts = CountScanCandidates(schema, gone.query, candidates, {}, twoEach,
                                 [&sent](const std::string& sql) { sent.push_back(sql); });
    EXPECT_EQ(sent.size(), 1u) << "nothing further is sent once the gateway cannot be reached";
    for (const ScanCount& c : counts) {
        EXPECT_FALSE(c.measured);
        EXPECT_EQ(c.error, "Error:");
    }
}

}  // namespace
