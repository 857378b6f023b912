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

// Tables of the two forms' select: who references whom, and a target that is not unique (a day that
// many visits share).
CDbSchema MembersAndVisits() {
    return MakeCatalog({
        {"users", {{"id", "int", "PRI"}}},
        {"teams", {{"code", "varchar(8)", "PRI"}}},
        {"members", {{"user_id", "int"}, {"team_code", "char(8)"}, {"boss_user_id", "int"}}},
        {"days", {{"day", "date", "PRI"}}},
        {"visits", {{"day", "date"}, {"user_id", "int"}}},
        {"shifts", {{"day", "date", "MUL"}}},
    });
}

const std::vector<ScanCandidate> MEMBERS_AND_VISITS = {
    {MakeFieldRef(2, 0), MakeFieldRef(0, 0), ScanRule::TableName},
    {MakeFieldRef(2, 1), MakeFieldRef(1, 0), ScanRule::TableSuffix},
    {MakeFieldRef(2, 2), MakeFieldRef(0, 0), ScanRule::TableName},
    {MakeFieldRef(4, 0), MakeFieldRef(3, 0), ScanRule::KeyName},
    {MakeFieldRef(4, 0), MakeFieldRef(5, 0), ScanRule::KeyName},
    {MakeFieldRef(4, 1), MakeFieldRef(0, 0), ScanRule::TableName},
};

struct ExpectedColumns {
    int rows, values, nones, targetNones, orphans, joinedRows;
};

void ExpectColumns(const ScanCountQuery& query, const std::vector<ExpectedColumns>& expected) {
    ASSERT_EQ(query.columns.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(query.columns[i].rowsColumn, expected[i].rows);
        EXPECT_EQ(query.columns[i].valuesColumn, expected[i].values);
        EXPECT_EQ(query.columns[i].nonesColumn, expected[i].nones);
        EXPECT_EQ(query.columns[i].targetNonesColumn, expected[i].targetNones);
        EXPECT_EQ(query.columns[i].orphansColumn, expected[i].orphans);
        EXPECT_EQ(query.columns[i].joinedRowsColumn, expected[i].joinedRows);
    }
}

// Each referencing table is read once: its unique targets left-joined, every count of it an aggregate of
// that one pass. The target that is not unique keeps the check's own count; 0 is looked for in numbers,
// empty text in texts, nothing in dates.
TEST(ScanCountsTest, TheJoinedFormReadsEachTableOnce) {
    const ScanCountQuery query = BuildScanCountQuery(MembersAndVisits(), MEMBERS_AND_VISITS);
    EXPECT_EQ(query.sql,
              "select (select count(*) from members) as c0, c1, c2, c3, (select count(*) from users where id = 0) as c4, "
              "c5, c6, c7, (select count(*) from teams where code = '') as c8, c9, c10, c11, c12, "
              "(select count(*) from visits) as c13, c14, c15, c16, "
              "(select count(*) from visits a left join shifts b on a.day = b.day where ( a.day = b.day ) is null) "
              "as c17, c18, c19, c20 "
              "from (select count(*) as c1, count(a.user_id) as c2, count(case when a.user_id = 0 then 1 end) as c3, "
              "count(case when b1.id is null then 1 end) as c5, count(a.team_code) as c6, "
              "count(case when a.team_code = '' then 1 end) as c7, count(case when b2.code is null then 1 end) as c9, "
              "count(a.boss_user_id) as c10, count(case when a.boss_user_id = 0 then 1 end) as c11, "
              "count(case when b3.id is null then 1 end) as c12 "
              "from members a left join users b1 on a.user_id = b1.id left join teams b2 on a.team_code = b2.code "
              "left join users b3 on a.boss_user_id = b3.id) d0 "
              "cross join (select count(*) as c14, count(a.day) as c15, "
              "count(case when ( a.day = b1.day ) is null then 1 end) as c16, count(a.user_id) as c18, "
              "count(case when a.user_id = 0 then 1 end) as c19, count(case when b2.id is null then 1 end) as c20 "
              "from visits a left join days b1 on a.day = b1.day left join users b2 on a.user_id = b2.id) d1");
    ExpectColumns(query, {{0, 2, 3, 4, 5, 1},
                          {0, 6, 7, 8, 9, 1},
                          {0, 10, 11, 4, 12, 1},
                          {13, 15, -1, -1, 16, 14},
                          {13, 15, -1, -1, 17, 14},
                          {13, 18, 19, 4, 20, 14}});
}

// The plain form: a subquery for every count, the orphans by the check's own count query.
TEST(ScanCountsTest, ThePlainFormAsksEachCountByItself) {
    const std::vector<ScanCandidate> candidates(MEMBERS_AND_VISITS.begin(), MEMBERS_AND_VISITS.begin() + 4);
    const ScanCountQuery query = BuildScanCountQuery(MembersAndVisits(), candidates, false);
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
    ExpectColumns(query, {{0, 1, 2, 3, 4, -1}, {0, 5, 6, 7, 8, -1}, {0, 9, 10, 3, 11, -1}, {12, 13, -1, -1, 14, -1}});
}

TEST(ScanCountsTest, RequestsArePackedUpToTheLimits) {
    const CDbSchema schema = UsersAndReferrers(10);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    ASSERT_EQ(candidates.size(), 10u);
    // Five counts a candidate here, as no two share a table (the table's rows, its pass's joined rows, the
    // field's values and zeros, the orphans), and one of the target's for each request.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates).size(), 1u);
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {15, 1 << 20}).size(), 5u);
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {16, 1 << 20}).size(), 4u);
    // The plain form: four a candidate.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {12, 1 << 20, false}).size(), 5u);
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {13, 1 << 20, false}).size(), 4u);
    // A candidate larger than the byte limit still goes, alone.
    EXPECT_EQ(PlanScanCountQueries(schema, candidates, {1000, 10}).size(), 10u);
    EXPECT_TRUE(PlanScanCountQueries(schema, {}).empty());
}

// The server joins at most 61 tables in a select: 30 passes a request, 30 targets a pass.
TEST(ScanCountsTest, JoinsStayWithinTheServersLimit) {
    const auto joinsOf = [](const std::string& sql) {
        std::vector<std::size_t> joins;
        for (std::size_t at = sql.find(" from ", sql.find(" from (") + 1); at != std::string::npos;
             at = sql.find(" from ", at + 1)) {
            const std::size_t end = sql.find(") d", at);
            std::size_t n = 0;
            for (std::size_t j = sql.find(" left join ", at); j < end; j = sql.find(" left join ", j + 1)) {
                ++n;
            }
            joins.push_back(n);
        }
        return joins;
    };
    // 70 tables that each reference users: 30, 30 and 10 passes.
    const CDbSchema seventy = UsersAndReferrers(70);
    std::vector<std::size_t> passes;
    for (const std::string& sql : PlanScanCountQueries(seventy, FoundCandidates(seventy))) {
        passes.push_back(joinsOf(sql).size());
    }
    EXPECT_EQ(passes, (std::vector<std::size_t>{30, 30, 10}));

    // One table of 65 references to 65 tables of their own: three passes of 30, 30 and 5 joins.
    std::vector<CatalogTable> tables;
    std::vector<CatalogField> refs;
    for (int t = 0; t < 65; ++t) {
        tables.push_back({"k" + std::to_string(t), {{"id", "int", "PRI"}}});
        refs.push_back({"r" + std::to_string(t), "int"});
    }
    tables.push_back({"hub", refs});
    const CDbSchema hub = MakeCatalog(tables);
    std::vector<ScanCandidate> candidates;
    for (int f = 0; f < 65; ++f) {
        candidates.push_back({MakeFieldRef(65, f), MakeFieldRef(f, 0), ScanRule::KeyName});
    }
    const std::vector<std::string> one = PlanScanCountQueries(hub, candidates);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(joinsOf(one[0]), (std::vector<std::size_t>{30, 30, 5}));
    // The table's rows are counted once, whatever pass its fields fall in.
    const ScanCountQuery query = BuildScanCountQuery(hub, candidates);
    for (const ScanCountQuery::Columns& c : query.columns) {
        EXPECT_EQ(c.rowsColumn, query.columns[0].rowsColumn);
    }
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

// A join that found more rows than its table has (a target unique under its own collation matched twice
// under the comparison's): those counts are not taken, and the candidate is counted again by itself.
TEST(ScanCountsTest, AJoinThatMultipliedRowsIsCountedAgainInThePlainForm) {
    const CDbSchema schema = UsersAndReferrers(1);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    ASSERT_EQ(candidates.size(), 1u);
    // Joined: rows, joined rows, values, zeros, the target's zeros, orphans. Plain: the same less the joined rows.
    ScriptedGateway gateway({ScriptedResponse::Http(OkReply({"c0", "c1", "c2", "c3", "c4", "c5"},
                                                            {{"3", "4", "3", "0", "0", "0"}})),
                             ScriptedResponse::Http(OkReply({"c0", "c1", "c2", "c3", "c4"}, {{"3", "3", "0", "0", "1"}}))});
    std::vector<std::string> sent;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const std::vector<ScanCount> counts = CountScanCandidates(
        schema, gateway.query, candidates,
        [&progress](std::size_t done, std::size_t total) { progress.emplace_back(done, total); }, {},
        [&sent](const std::string& sql) { sent.push_back(sql); });
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(" left join users b1 "), std::string::npos) << sent[0];
    EXPECT_EQ(sent[1], BuildScanCountQuery(schema, candidates, false).sql);
    ASSERT_TRUE(counts[0].measured) << counts[0].error;
    EXPECT_EQ(counts[0].rows, 3);
    EXPECT_EQ(counts[0].orphans, 1);
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {0, 1}, {1, 1}}));
}

// Replies that no real gateway gives; what the sandbox's server refuses is in tests/e2e/ScanFixtureTest.cpp.
TEST(ScanCountsTest, AReplyOfTheWrongShapeOrNoGatewayIsNotRetriedPairByPair) {
    const CDbSchema schema = UsersAndReferrers(4);
    const std::vector<ScanCandidate> candidates = FoundCandidates(schema);
    const ScanCountLimits twoEach{11, 1 << 20};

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
