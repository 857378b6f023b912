// The scan's rules on schemas of the shapes real applications have, loaded into the sandbox: the keys come
// from MariaDB's own desc, the counts from its own joins.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "scan/ScanValues.h"
#include "scan/ScanVerdict.h"
#include "support/CatalogBuilder.h"
#include "schema/SqlIdentifier.h"
#include "support/FoundCandidates.h"
#include "support/SandboxDatabase.h"

namespace {

// A name here stands for a file in tests/fixtures/scan with the ending .sql and for a database of
// its own, loaded before the first test runs. Tests that loop over this list pick up a new name by
// themselves; the one that compares the full list of pairs keeps its own map, which has no entry
// for joins.
const std::vector<std::string> FIXTURES = {"prefixed", "fieldprefix", "plain", "conventions", "joins"};

// The name does not change from run to run, so one sandbox serves one run of this suite at a time.
std::string Database(const std::string& fixture) {
    return "keelwick_scan_" + fixture;
}

// The databases are loaded once for the whole suite and shared by its tests, which must therefore
// leave the data as they found it. What a test has to itself is the Loaded object, with its own
// settings, query and catalog.
class ScanFixtureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!SandboxConnection()) {
            return;
        }
        // A failed load is noted, not reported here, and the remaining fixtures are still loaded.
        // SetUp turns the notes into failures, so a broken file fails each test with the fixture's
        // name and the error text.
        for (const std::string& fixture : FIXTURES) {
            s_loadErrors[fixture] =
                LoadSandboxDatabase(Database(fixture), std::string(KEELWICK_SOURCE_DIR) +
                                                           "/tests/fixtures/scan/" + fixture + ".sql");
        }
    }
    static void TearDownTestSuite() {
        for (const std::string& fixture : FIXTURES) {
            DropSandboxDatabase(Database(fixture));
        }
    }

    void SetUp() override {
        // This has to come first. Without a sandbox SetUpTestSuite loaded nothing, s_loadErrors is
        // empty and the loop below would pass, after which Load would dereference a connection
        // that is not there.
        if (!SandboxConnection()) {
            GTEST_SKIP() << "KEELWICK_SANDBOX_* are not set: start the sandbox and source its env file";
        }
        for (const auto& [fixture, error] : s_loadErrors) {
            ASSERT_EQ(error, "") << "loading " << fixture;
        }
    }

    // A query object and the catalog of one fixture, loaded as keelwick-check loads it.
    struct Loaded {
        ConnectionSettings settings;
        std::unique_ptr<CDbQuery> query;
        CDbSchema schema;
    };
    // Connects to the fixture's own database and reads its catalog. A load error fails the test
    // but does not stop it, so the caller still gets an object, with whatever catalog was read by
    // then.
    static std::unique_ptr<Loaded> Load(const std::string& fixture) {
        auto loaded = std::make_unique<Loaded>();
        loaded->settings = *SandboxConnection(Database(fixture));
        // The lambda takes a copy of the settings, so the query does not depend on the address of
        // the Loaded object that holds it.
        const ConnectionSettings settings = loaded->settings;
        loaded->query = std::make_unique<CDbQuery>(
            MakeCurlTransport(), [](const std::string&) {}, [settings] { return settings; });
        std::string error;
        EXPECT_TRUE(LoadSchema(loaded->schema, *loaded->query, [&error](const std::string& e) { error = e; }))
            << error;
        return loaded;
    }


    // Runs a select that yields one number. A reply without rows gives -1, which no count can
    // equal, so a failed statement does not pass for a count of 0.
    static std::int64_t CountOf(CDbQuery& query, const std::string& sql) {
        query.Query(sql);
        EXPECT_EQ(query.GetError(), "") << sql;
        return query.NextRow() ? std::stoll(query.GetValue(0)) : -1;
    }

    static std::map<std::string, std::string> s_loadErrors;
};

std::map<std::string, std::string> ScanFixtureTest::s_loadErrors;

// Before and After split a title at its first dot: "users.id" gives "users" and "id". Without a
// dot both return the whole text, After because npos + 1 wraps round to 0.
std::string Before(const std::string& title) {
    return title.substr(0, title.find('.'));
}
std::string After(const std::string& title) {
    return title.substr(title.find('.') + 1);
}

TEST_F(ScanFixtureTest, KeysAreReadFromDesc) {
    const auto plain = Load("plain");
    // An empty key means that desc names none. Both fields of team_users are PRI because they form
    // one composite key together, and regions.id has no key at all, which is why the test of
    // refused pairs can expect users.region_id to find no target.
    const struct {
        const char* field;
        const char* key;
    } cases[] = {
        {"users.id", "PRI"},           {"users.email", "UNI"},        {"users.region_id", ""},
        {"team_users.team_id", "PRI"}, {"team_users.user_id", "PRI"}, {"regions.id", ""},
    };
    for (const auto& c : cases) {
        bool seen = false;
        // The catalog is searched by title, and seen makes a field that is not found a failure
        // rather than a comparison that did not take place.
        for (int t = 0; t < plain->schema.GetTableCount(); ++t) {
            std::string table;
            const int count = plain->schema.GetTable(t, table);
            for (int f = 0; f < count; ++f) {
                if (Title(plain->schema, MakeFieldRef(t, f)) == c.field) {
                    EXPECT_EQ(plain->schema.GetKey(t, f), c.key) << c.field;
                    seen = true;
                }
            }
        }
        EXPECT_TRUE(seen) << c.field;
    }
}

TEST_F(ScanFixtureTest, EachSchemaYieldsWhatItsNamesSay) {
    // Compared whole and in order, so an extra, a missing or a moved pair fails. The brackets hold
    // the rule that found the pair and, for a reading that comes after another one, its tier.
    // kit_child.parent_id shows three: kit_parent.id by the table's name, with no tier written,
    // its own table's id in tier 1, and parent.id in tier 2. The tiers matter to the tests below,
    // where a later one is counted if the data refutes an earlier one.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"prefixed",
         {"kb_articlemeta.article_id -> kb_articles.ID (table name)",
          "kb_articles.article_parent -> kb_articles.ID (parent)",
          "kb_member_cache.member_id -> kb_members.ID (table name)",
          "kb_notes.note_article_ID -> kb_articles.ID (table name)",
          "kb_notes.note_parent -> kb_notes.note_ID (parent)",
          "kb_notes.member_id -> kb_members.ID (table name)",
          "sessions.member_id -> kb_members.ID (table name)"}},
        {"fieldprefix",
         {"card_scan.rd_card -> reader.rd_card (key name)", "loan.ln_volume -> volume.vol_id (table name)",
          "loan.ln_reader -> reader.rd_id (table name)", "volume.vol_shelf -> shelf.sh_id (table name)",
          "volume.vol_parent_id -> volume.vol_id (parent)",
          "volume_tag.vt_volume -> volume.vol_id (table name)"}},
        {"plain",
         {"audit.user_id -> users.id (table name)", "audit.team -> teams.id (table name)",
          "bookmarks.user_id -> users.id (table name)", "cart_lines.cart_code -> carts.cart_code (key name)",
          "cart_lines.sku -> products.sku (key name)", "cart_lines.sku -> stock.sku (key name)",
          "import_rows.user_id -> users.id (table name)", "order_coupons.order_id -> orders.id (table name)",
          "order_coupons.coupon -> coupons.code (table name)",
          "order_lines.order_id -> orders.id (table name)",
          "order_lines.order_id -> order_coupons.order_id (key name, tier 1)",
          "order_lines.sku -> products.sku (key name)", "order_lines.sku -> stock.sku (key name)",
          "orders.user_id -> users.id (table name)", "products.sku -> stock.sku (key name)",
          "stock.sku -> products.sku (key name)",
          "team_users.team_id -> teams.id (table name)", "team_users.user_id -> users.id (table name)",
          "teams.parent_id -> teams.id (parent)", "tokens.user_id -> users.id (table name)",
          "user_cache.user_id -> users.id (table name)"}},
        {"conventions",
         {"addresses.countryiso -> country.iso (table + key)",
          "addresses.CurrencyCode -> Currency.Code (table + key)",
          "addresses.region_no -> regions.id (table + suffix)", "audit_trail.login -> accounts.login (key name)",
          "cables.nodeid1 -> machines.nodeid (key name + role)",
          "cables.nodeid2 -> machines.nodeid (key name + role)", "club_profile.teamid -> clubs.teamid (key name)",
          "clubs.teamid -> club_profile.teamid (key name)", "components.c_brandkey -> brand.id (table + suffix)",
          "docs.originid -> docs.id (role)", "fixtures.teamid -> club_profile.teamid (key name)",
          "fixtures.teamid -> clubs.teamid (key name)",
          "fixtures.home_teamid -> club_profile.teamid (key name + role)",
          "fixtures.home_teamid -> clubs.teamid (key name + role)",
          "fixtures.backup_teamid -> club_profile.teamid (key name + role)",
          "fixtures.backup_teamid -> clubs.teamid (key name + role)",
          "jobs.hostname -> machines.hostname (key name)", "jobs.queue_code -> queues.queue_code (key name)",
          "jobs.proxy_nodeid -> machines.nodeid (key name + role)", "kit_child.parent_id -> kit_parent.id (table name)",
          "kit_child.parent_id -> kit_child.id (parent, tier 1)",
          "kit_child.parent_id -> parent.id (table + key, tier 2)",
          "links.nodeid_up -> machines.nodeid (key name + role)",
          "links.nodeid_down -> machines.nodeid (key name + role)",
          "machines.nodeid_parent -> parent.id (table name)",
          "machines.nodeid_parent -> machines.nodeid (key name + role, tier 1)",
          "members.groupid -> usergroups.groupid (key name)",
          "members.owner_groupid -> usergroups.groupid (key name + role)",
          "members.paytypeid -> pay_type.paytypeid (table name)", "members.verify_user -> users.id (table name)",
          "pages.sourceid -> pages.id (role)", "prefs.notify_club -> clubs.teamid (table name)",
          "prefs.show_invoices -> invoices.id (table name)", "printers.serial -> scanners.serial (key name)",
          "pupils.parent_id -> parent.id (table name)", "pupils.parent_id -> pupils.id (parent, tier 1)",
          "repairs.serial -> printers.serial (key name)", "repairs.serial -> scanners.serial (key name)",
          "scanners.serial -> printers.serial (key name)",
          "shipments.s_partkey -> components.c_partkey (prefixed)",
          "steps.stepid_next -> steps.stepid (key name + role)",
          "steps.stepid_prev -> steps.stepid (key name + role)",
          "tasks.master_taskid -> tasks.taskid (key name + role)", "users.login -> accounts.login (key name)"}},
    };
    for (const auto& [fixture, pairs] : expected) {
        SCOPED_TRACE(fixture);
        EXPECT_EQ(PairTexts(Load(fixture)->schema), pairs);
    }
}

// Pairs that a looser reading of the names would list, each refused for its own reason.
TEST_F(ScanFixtureTest, RefusedPairsAreNotListed) {
    // The pair is compared without its rule, so no rule at all may list it. Names must be spelled
    // as Title writes them, capitals included (kb_articles.ID), because a pair that does not exist
    // is not listed either.
    const struct {
        const char* fixture;
        const char* from;
        const char* to;
        const char* why;
    } cases[] = {
        {"plain", "users.region_id", "regions.id", "regions has no key"},
        {"plain", "bookmarks.cache_key", "user_cache.cache_key", "part of a composite key"},
        {"prefixed", "sessions.member_id", "kb_member_cache.member_id", "part of a composite key"},
        {"plain", "tokens.status_id", "statuses.id", "text against an integer"},
        {"plain", "audit.homepage_id", "pages.id", "page is no word of its own in homepage"},
        {"plain", "import_rows.id", "users.id", "a field named id refers to nothing"},
        {"plain", "audit.email", "users.email", "email names no table"},
        {"plain", "tokens.user_id", "tokens.user_id", "never a field against itself"},
        {"prefixed", "kb_options.option_id", "kb_options.option_id", "its own table's name"},
        {"prefixed", "kb_articlemeta.meta_id", "kb_articles.ID", "meta_id names no table"},
        {"fieldprefix", "card_scan.rd_card", "reader.rd_id",
         "the key name rule points at the key of that name"},
        {"conventions", "events.uuid", "devices.uuid", "uuid could be any table's key"},
        {"conventions", "shipments.s_name", "components.c_name", "name less the prefixes is a generic word"},
        {"conventions", "audit_log.subject", "machines.nodeid", "no name says so"},
    };
    std::map<std::string, std::vector<std::string>> found;
    for (const std::string& fixture : FIXTURES) {
        found[fixture] = PairTexts(Load(fixture)->schema);
    }
    for (const auto& c : cases) {
        const std::string pair = std::string(c.from) + " -> " + c.to;
        for (const std::string& listed : found[c.fixture]) {
            EXPECT_NE(listed.substr(0, listed.find(" (")), pair) << c.why;
        }
    }
}

// The counts of one batched select against the same counts asked one at a time.
TEST_F(ScanFixtureTest, BatchedCountsAreTheExactCountsOneByOne) {
    for (const std::string& fixture : FIXTURES) {
        SCOPED_TRACE(fixture);
        const auto loaded = Load(fixture);
        const std::vector<ScanCandidate> candidates = FoundCandidates(loaded->schema);
        ASSERT_FALSE(candidates.empty());

        // Three ways of cutting the same work: the default limits, at most 6 counts to a request
        // with ample room for text, and room for 1000 counts in 400 bytes of SQL, where the length
        // decides. The counts must come out the same whichever way the requests are cut.
        for (const ScanCountLimits limits :
             {ScanCountLimits{}, ScanCountLimits{6, 1 << 20}, ScanCountLimits{1000, 400}}) {
            SCOPED_TRACE(limits.maxCounts);
            std::vector<std::string> sent;
            const std::vector<ScanCount> counts =
                CountScanCandidates(loaded->schema, *loaded->query, candidates, {}, limits,
                                    [&sent](const std::string& sql) { sent.push_back(sql); });
            ASSERT_EQ(counts.size(), candidates.size());

            const std::vector<std::string> planned = PlanScanCountQueries(loaded->schema, candidates, limits);
            // Each count in a request is a bracketed select followed by a name that starts with c,
            // so the number of matches is the number of counts sent. Under the limit of 6 a
            // request with 7 matches fails.
            for (const std::string& sql : sent) {
                std::size_t columns = 0;
                for (std::size_t at = sql.find(") as c"); at != std::string::npos;
                     at = sql.find(") as c", at + 1)) {
                    ++columns;
                }
                EXPECT_LE(columns, limits.maxCounts) << sql;
            }
            // plain is left out because its pair of two collations is refused and asked again in
            // smaller requests. Elsewhere the planned requests must open the list of those sent;
            // std::min keeps the range inside sent, and if fewer went out than planned the shorter
            // list still differs and fails.
            if (fixture != "plain") {
                // Nothing fails here, so the first plan is what goes out first (a join that found a target
                // twice is asked again after it).
                EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(std::min(
                                                                             sent.size(), planned.size()))),
                          planned);
            }
            if (limits.maxCounts == ScanCountLimits{}.maxCounts &&
                limits.maxSqlBytes == ScanCountLimits{}.maxSqlBytes) {
                EXPECT_EQ(planned.size(), 1u) << "a scan this small fits one request";
            }

            for (std::size_t i = 0; i < candidates.size(); ++i) {
                const ScanCandidate& c = candidates[i];
                const std::string pair = Title(loaded->schema, c.from) + " -> " + Title(loaded->schema, c.to);
                std::string table, field, type;
                TypeClass typeClass = 0;
                loaded->schema.GetTable(FieldRefTable(c.from), table);
                loaded->schema.GetField(FieldRefTable(c.from), FieldRefField(c.from), field, type, typeClass);
                // The server refuses to compare these two columns, so there is no count to hold
                // this one against: BuildOrphanCountQuery would meet the same error. What is
                // checked is that the error stayed with this pair and the others were measured.
                if (pair == "order_coupons.coupon -> coupons.code") {
                    EXPECT_FALSE(counts[i].measured);
                    EXPECT_NE(counts[i].error.find("Illegal mix of collations"), std::string::npos)
                        << counts[i].error;
                    continue;
                }
                ASSERT_TRUE(counts[i].measured) << pair << ": " << counts[i].error;
                // A row whose key is NULL counts as an orphan too: machines.nodeid_parent against
                // machines.nodeid has 3 NULLs in 30 rows and 3 orphans. Orphans and nulls
                // therefore overlap and must not be added up.
                EXPECT_EQ(counts[i].orphans,
                          CountOf(*loaded->query, BuildOrphanCountQuery(loaded->schema, c.from, c.to)))
                    << pair;
                EXPECT_EQ(counts[i].rows,
                          CountOf(*loaded->query, "select count(*) from " + SqlIdentifier(table)))
                    << pair;
                EXPECT_EQ(counts[i].nulls,
                          CountOf(*loaded->query, "select count(*) from " + SqlIdentifier(table) + " where " +
                                                      SqlIdentifier(field) + " is null"))
                    << pair;
                // 0 in a number, empty text in a text; a date or a blob has no such value.
                const std::string none = typeClass != TYPE_OTHER         ? " = 0"
                                         : type.find("char") != std::string::npos ? " = ''"
                                                                                 : "";
                // An int field gets " = 0" and a varchar " = ''". An empty none stands for a type
                // without such a value; the expected count is then 0 and no statement is sent.
                EXPECT_EQ(counts[i].nones,
                          none.empty() ? 0
                                       : CountOf(*loaded->query, "select count(*) from " + SqlIdentifier(table) +
                                                                     " where " + SqlIdentifier(field) + none))
                    << pair;
            }
        }
    }
}

// The joined form against the plain one, field by field, on every fixture; on the joins fixture also a
// target that is not unique, and one that the comparison finds twice (asked again in the plain form).
TEST_F(ScanFixtureTest, TheJoinedAndThePlainFormCountAlike) {
    for (const std::string& fixture : FIXTURES) {
        SCOPED_TRACE(fixture);
        const auto loaded = Load(fixture);
        std::vector<ScanCandidate> candidates = FoundCandidates(loaded->schema);
        // Finds a field by its title. A miss fails the test but still returns NO_FIELD, as the
        // lambda must return something; the two returns need one type, since the lambda's own is
        // deduced from them.
        const auto field = [&](const std::string& title) {
            for (int t = 0; t < loaded->schema.GetTableCount(); ++t) {
                std::string table;
                for (int f = 0, n = loaded->schema.GetTable(t, table); f < n; ++f) {
                    if (Title(loaded->schema, MakeFieldRef(t, f)) == title) {
                        return MakeFieldRef(t, f);
                    }
                }
            }
            ADD_FAILURE() << "no field " << title;
            return NO_FIELD;
        };
        // The two pairs are added by hand as declared ones, to have a target that is not unique,
        // shifts.day, whatever the names yield.
        if (fixture == "joins") {
            candidates.push_back({field("posts.shift_day"), field("shifts.day"), ScanRule::Declared});
            candidates.push_back({field("posts.user_id"), field("users.id"), ScanRule::Declared});
        }
        ASSERT_FALSE(candidates.empty());
        std::vector<std::string> sent;
        const std::vector<ScanCount> joined = CountScanCandidates(
            loaded->schema, *loaded->query, candidates, {}, {}, [&sent](const std::string& sql) { sent.push_back(sql); });
        ScanCountLimits plainLimits;
        plainLimits.joinTargets = false;
        const std::vector<ScanCount> plain =
            CountScanCandidates(loaded->schema, *loaded->query, candidates, {}, plainLimits);
        ASSERT_EQ(joined.size(), candidates.size());
        ASSERT_EQ(plain.size(), candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            SCOPED_TRACE(PairText(loaded->schema, candidates[i]));
            EXPECT_EQ(joined[i].measured, plain[i].measured) << joined[i].error;
            EXPECT_EQ(joined[i].rows, plain[i].rows);
            EXPECT_EQ(joined[i].nulls, plain[i].nulls);
            EXPECT_EQ(joined[i].nones, plain[i].nones);
            EXPECT_EQ(joined[i].noneMatches, plain[i].noneMatches);
            EXPECT_EQ(joined[i].orphans, plain[i].orphans);
            // A pair that fails must fail in both forms, as the coupon pair of the plain fixture
            // does. The texts of the errors may differ with the statement, so just their presence
            // is compared.
            EXPECT_EQ(joined[i].error.empty(), plain[i].error.empty()) << joined[i].error << " / " << plain[i].error;
        }
        ASSERT_FALSE(sent.empty());
        // Accepts either of two marks of the joined form. If " cross join (" is missing, the
        // search for " from (" decides, and npos fails the test; if it is there, the value is 0,
        // which is not npos and passes.
        EXPECT_NE(sent[0].find(" cross join (") == std::string::npos ? sent[0].find(" from (") : 0,
                  std::string::npos)
            << "the first request reads tables in passes: " << sent[0];
        if (fixture == "joins") {
            // One request, then posts.tag_code again by itself in the plain form.
            ASSERT_EQ(sent.size(), 2u);
            // The joined form reads from derived tables, so a request without " from (" is in the
            // plain form.
            EXPECT_EQ(sent[1].find(" from ("), std::string::npos) << sent[1];
            EXPECT_NE(sent[1].find("tag_code"), std::string::npos) << sent[1];
            // In a left join a row without a match comes out once, while a row with two matches
            // comes out twice. Orphans can thus be counted against a target with duplicates, but a
            // pass shared with other counts would have its rows multiplied.
            EXPECT_NE(sent[0].find("(select count(*) from posts a left join shifts b on"), std::string::npos)
                << "the target that is not unique keeps its own count: " << sent[0];
        }
    }
}

// What the data says decides among a field's rules: a refuted candidate stays listed, and its field's next
// rule is counted; a rule the data does not refute keeps the later ones from being asked.
TEST_F(ScanFixtureTest, TheDataRefutesWhatTheNamesSayAndTheNextRuleIsCounted) {
    // orphans includes the NULLs and the nones that find no target, so the verdict has to set them
    // apart. machines.nodeid_parent has 30 rows with 3 NULLs: against parent.id all 30 are
    // orphans, so none of the 27 values is found and the pair is refuted; against its own table 3
    // are, exactly the NULLs. members.groupid has 8 orphans that are its 8 zeros, and is not
    // refuted.
    const struct {
        const char* fixture;
        const char* pair;
        std::int64_t rows, nulls, nones, orphans;
        bool noneMatches, refuted;
    } expected[] = {
        // The table's name is read before the own table's key, and holds.
        {"conventions", "pupils.parent_id -> parent.id (table name)", 40, 0, 0, 0, false, false},
        {"conventions", "machines.nodeid_parent -> parent.id (table name)", 30, 3, 0, 30, false, true},
        {"conventions", "machines.nodeid_parent -> machines.nodeid (key name + role, tier 1)", 30, 3, 0, 3, false,
         false},
        // A flag named like a table: its ones find no user, its zeros are no value.
        {"conventions", "members.verify_user -> users.id (table name)", 40, 0, 10, 40, false, true},
        // 0 for "in no group": orphans, and out of the share.
        {"conventions", "members.groupid -> usergroups.groupid (key name)", 40, 0, 8, 8, false, false},
        // Empty text that the target holds too: matched, yet no value either.
        {"conventions", "jobs.queue_code -> queues.queue_code (key name)", 30, 0, 15, 0, true, false},
        {"conventions", "jobs.hostname -> machines.hostname (key name)", 30, 0, 10, 10, false, false},
        {"plain", "order_lines.order_id -> orders.id (table name)", 30, 0, 0, 0, false, false},
    };
    // Readings of a later tier whose field has an earlier one that holds. pupils.parent_id finds
    // all 40 values in parent.id, so pupils.id is not asked and is missing from the result, not
    // merely marked.
    const struct {
        const char* fixture;
        const char* pair;
    } notCounted[] = {{"plain", "order_lines.order_id -> order_coupons.order_id (key name, tier 1)"},
                      {"conventions", "pupils.parent_id -> pupils.id (parent, tier 1)"},
                      {"conventions", "kit_child.parent_id -> kit_child.id (parent, tier 1)"}};

    std::map<std::string, std::map<std::string, ScanCount>> listed;
    for (const char* fixture : {"conventions", "plain"}) {
        const auto loaded = Load(fixture);
        const std::vector<ScanCandidate> candidates = FoundCandidates(loaded->schema);
        const ScanCounted counted = CountScanByTiers(loaded->schema, *loaded->query, candidates);
        ASSERT_EQ(counted.candidates.size(), counted.counts.size());
        // The titles come from counted.candidates, not from candidates: the first is the shorter
        // list, without the readings that were not asked, and counts runs parallel to it.
        for (std::size_t i = 0; i < counted.candidates.size(); ++i) {
            listed[fixture][PairText(loaded->schema, counted.candidates[i])] = counted.counts[i];
        }
    }
    for (const auto& e : expected) {
        SCOPED_TRACE(e.pair);
        const auto found = listed[e.fixture].find(e.pair);
        ASSERT_NE(found, listed[e.fixture].end());
        const ScanCount& n = found->second;
        ASSERT_TRUE(n.measured) << n.error;
        EXPECT_EQ(n.rows, e.rows);
        EXPECT_EQ(n.nulls, e.nulls);
        EXPECT_EQ(n.nones, e.nones);
        EXPECT_EQ(n.orphans, e.orphans);
        EXPECT_EQ(n.noneMatches, e.noneMatches);
        EXPECT_EQ(IsRefuted(n), e.refuted);
    }
    for (const auto& n : notCounted) {
        EXPECT_EQ(listed[n.fixture].count(n.pair), 0u) << n.pair;
    }
}

// What the counts make of the readings the names leave open: look-alike keys, weak names, flags. Each pair
// of the table ends listed as a relationship, listed as unconfirmed or refuted, or not listed at all.
TEST_F(ScanFixtureTest, TheDataSettlesWhatTheNamesLeaveOpen) {
    // ABSENT is not stored: it is how a pair without an entry is read at the end. The other three
    // are told apart in the order refuted, unconfirmed, listed, so a pair that is both refuted and
    // weak counts as refuted.
    enum Standing { LISTED, UNCONFIRMED, REFUTED, ABSENT };
    // The cases come in groups that differ in one respect. A text name borne out by twenty rows
    // (jobs.hostname) is listed, while one with twelve (audit_trail.login) or five
    // (repairs.serial) stays unconfirmed. Where two look-alike keys compete for one field, as
    // clubs.teamid and club_profile.teamid do for fixtures.teamid, one is kept and the other is
    // expected to be absent.
    const struct {
        const char* fixture;
        const char* pair;
        Standing standing;
        const char* why;
    } cases[] = {
        {"conventions", "club_profile.teamid -> clubs.teamid", LISTED, "the extension's key refers to its parent"},
        {"conventions", "clubs.teamid -> club_profile.teamid", ABSENT, "six clubs have no profile"},
        {"conventions", "fixtures.teamid -> clubs.teamid", LISTED, "only clubs holds every value"},
        {"conventions", "fixtures.teamid -> club_profile.teamid", ABSENT, "less supported than clubs"},
        {"conventions", "fixtures.home_teamid -> clubs.teamid", LISTED, "both hold every value: the parent"},
        {"conventions", "fixtures.home_teamid -> club_profile.teamid", ABSENT, "the extension, not the parent"},
        {"conventions", "fixtures.backup_teamid -> clubs.teamid", LISTED, "a role and the shared name"},
        {"conventions", "repairs.serial -> printers.serial", UNCONFIRMED, "the data's choice, in five rows"},
        {"conventions", "repairs.serial -> scanners.serial", ABSENT, "no serial is a scanner's"},
        {"conventions", "kit_child.parent_id -> kit_parent.id", LISTED, "the sibling table, nine in ten"},
        {"conventions", "kit_child.parent_id -> kit_child.id", ABSENT, "not asked: the table name holds"},
        {"conventions", "pages.sourceid -> pages.id", LISTED, "a role word and the key's suffix"},
        {"conventions", "tasks.master_taskid -> tasks.taskid", LISTED, "a role word before the key's name"},
        {"conventions", "steps.stepid_next -> steps.stepid", LISTED, "a role after the key's name"},
        {"conventions", "steps.stepid_prev -> steps.stepid", LISTED, "a role after the key's name"},
        {"conventions", "docs.originid -> docs.id", UNCONFIRMED, "six rows cannot bear a role word out"},
        {"conventions", "prefs.notify_club -> clubs.teamid", UNCONFIRMED, "a tinyint against an int key"},
        {"conventions", "prefs.show_invoices -> invoices.id", UNCONFIRMED, "its values are 0 and 1"},
        {"conventions", "members.verify_user -> users.id", REFUTED, "a flag the data denies"},
        {"conventions", "audit_trail.login -> accounts.login", UNCONFIRMED, "a text name in twelve rows"},
        {"conventions", "users.login -> accounts.login", REFUTED, "no login is an account's"},
        {"conventions", "jobs.hostname -> machines.hostname", LISTED, "a text name that twenty rows bear out"},
        {"plain", "stock.sku -> products.sku", UNCONFIRMED, "the extension's key, in fifteen rows"},
        {"plain", "products.sku -> stock.sku", ABSENT, "five products are not in stock"},
        {"plain", "order_lines.sku -> products.sku", UNCONFIRMED, "a text name, 83 % matched"},
        {"plain", "order_lines.sku -> stock.sku", ABSENT, "less supported than products"},
        {"plain", "audit.team -> teams.id", UNCONFIRMED, "a table's name alone, 84 % matched"},
        {"plain", "tokens.user_id -> users.id", LISTED, "a strong name is listed as before"},
    };
    std::map<std::string, std::map<std::string, Standing>> found;
    for (const char* fixture : {"conventions", "plain"}) {
        const auto loaded = Load(fixture);
        ScanCounted counted = CountScanByTiers(loaded->schema, *loaded->query, FoundCandidates(loaded->schema));
        // Has to run between the counting and the loop: pairs that lost to a better target are
        // expected to be gone from counted afterwards. The empty text it must return means that it
        // met no error.
        EXPECT_EQ(SettleScan(loaded->schema, *loaded->query, counted), "");
        for (std::size_t i = 0; i < counted.candidates.size(); ++i) {
            const ScanCandidate& c = counted.candidates[i];
            const std::string pair = Title(loaded->schema, c.from) + " -> " + Title(loaded->schema, c.to);
            found[fixture][pair] = IsRefuted(counted.counts[i])                   ? REFUTED
                                   : IsUnconfirmed(c, counted.counts[i]) ? UNCONFIRMED
                                                                                 : LISTED;
        }
    }
    for (const auto& c : cases) {
        const auto at = found[c.fixture].find(c.pair);
        EXPECT_EQ(at == found[c.fixture].end() ? ABSENT : at->second, c.standing) << c.pair << ": " << c.why;
    }
}

// A sample of a field's values against each key that could hold them: only a key that holds all of the
// sample is kept, a pair the server cannot compare pairs nothing, and the probes of one request share it.
TEST_F(ScanFixtureTest, ValueProbesKeepTheKeysThatHoldTheWholeSample) {
    // kept is what the probe must answer for the pair. tickets.close_reason_ref and
    // edges.source_node are each tried against two keys, one that holds their sample and one that
    // does not; the names play no part, as the rule is Values.
    const struct {
        const char* fixture;
        const char* from;
        const char* to;
        bool kept;
    } cases[] = {
        {"conventions", "tickets.close_reason_ref", "notes.note_id", true},
        {"conventions", "tickets.close_reason_ref", "machines.hostname", false},
        {"conventions", "edges.source_node", "vertex.node_key", true},
        {"conventions", "edges.source_node", "machines.nodeid", false},
        {"conventions", "links.nodeid_down", "machines.nodeid", false},  // a fifth lead nowhere
        {"plain", "order_coupons.coupon", "coupons.code", false},         // two collations
    };
    for (const char* fixture : {"conventions", "plain"}) {
        SCOPED_TRACE(fixture);
        const auto loaded = Load(fixture);
        std::vector<ScanCandidate> probed;
        std::vector<std::string> expected;
        // expected is filled in the order of the cases, and so is probed, so the comparison below
        // also requires the probe to keep the order it was given.
        for (const auto& c : cases) {
            if (std::string(c.fixture) == fixture) {
                const ScanCandidate candidate{FindField(loaded->schema, Before(c.from), After(c.from)),
                                              FindField(loaded->schema, Before(c.to), After(c.to)),
                                              ScanRule::Values, 0};
                probed.push_back(candidate);
                if (c.kept) {
                    expected.push_back(PairText(loaded->schema, candidate));
                }
            }
        }
        std::string error;
        std::size_t requests = 0;
        std::vector<std::string> kept;
        for (const ScanCandidate& c :
             ProbeValueCandidates(loaded->schema, *loaded->query, probed, error, {},
                                  [&requests](const std::string&) { ++requests; })) {
            kept.push_back(PairText(loaded->schema, c));
        }
        // Stays empty in the plain fixture too, where the server refuses the one pair probed: a
        // pair that cannot be compared is an answer, not a failure of the probe.
        EXPECT_EQ(error, "");
        EXPECT_EQ(kept, expected);
        // One request, and for the refused one nothing more: it stands alone already.
        EXPECT_EQ(requests, 1u);
    }
}

// A refused pair is sent again alone, so that it costs the others nothing: the other candidates are
// counted in the fewest requests that leave it out.
TEST_F(ScanFixtureTest, AFailingCountIsIsolatedByHalving) {
    const auto plain = Load("plain");
    const std::vector<ScanCandidate> candidates = FoundCandidates(plain->schema);
    std::size_t sent = 0;
    const std::vector<ScanCount> counts = CountScanCandidates(plain->schema, *plain->query, candidates, {},
                                                              {}, [&sent](const std::string&) { ++sent; });
    const auto failed =
        std::count_if(counts.begin(), counts.end(), [](const ScanCount& c) { return !c.measured; });
    // The one is order_coupons.coupon against coupons.code, whose columns have different
    // collations. The rest must be measured although they began in the same request.
    EXPECT_EQ(failed, 1);
    // One whole request, then two halves of each failing half down to the single pair.
    std::size_t expected = 1, size = candidates.size();
    // The worst case follows the larger half each time. For 21 candidates size goes 21, 11, 6, 3,
    // 2, 1, which is five splits of two requests each, so the bound is 1 + 10 = 11. A smaller
    // number sent is fine, since the refused pair may lie in the smaller half.
    while (size > 1) {
        expected += 2;
        size -= size / 2;  // the larger half, at worst the one that fails
    }
    EXPECT_LE(sent, expected);
    // The least that can isolate one pair: the whole request and its two halves. Fewer would mean
    // that the failing request was not split.
    EXPECT_GE(sent, 3u);
}

}  // namespace
