/*
 * Checks which pairs of fields a scan derives from the names in a schema alone, and the SQL that
 * counts rows without a partner. The tests describe tables as plain data, MakeCatalog turns them
 * into a CDbSchema, and in the tests of names PairTexts gives the candidates back as lines of the
 * form "from -> to (rule)", compared whole and in order. AlikeTables and ManyUniqueKeys generate
 * the large catalogs that reach the limit on candidates from either side. Fields are also
 * addressed by table and field position, so the order of tables in a catalog is part of what a
 * test states.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "statements/Statements.h"
#include "support/CatalogBuilder.h"
#include "support/FoundCandidates.h"

namespace {


// The tables of a case are read together, so adding one can change the pairs of the others. In one
// case app_ heads three of four tables and is set aside, so visits.member_id finds app_members; in
// the next it heads two of four, stays part of the names, and the same field finds nothing.
struct ScanCase {
    // States the rule the case is for; it is shown when the case fails and plays no part in the
    // scan.
    const char* what;
    // A table is a name and its fields; a field is a name, a type and, for a key, the mark "PRI"
    // or "UNI". A field without the mark cannot be the target of a pair.
    std::vector<CatalogTable> tables;
    // The complete result, ordered by the field a pair starts from. What is absent is a claim too:
    // links.homepage_id must give nothing, because "page" starts no word there, while homePage and
    // front_page do name pages. Where two rules name different targets for one field, the earlier
    // rule's pair stands first: teams.parent_id gives parent.id and then teams.teamid, marked tier
    // 1. An empty list means that no field of the catalog may give a pair.
    std::vector<std::string> expected;
};

// How names are read. What keys are, and each refusal, are shown on real schemas in the sandbox
// (tests/e2e/ScanFixtureTest.cpp); these are the corners of the names themselves.
const std::vector<ScanCase> SCAN_CASES = {
    {"singular and plural: s, es, ies, either way round",
     {{"customer", {{"id", "int(11)", "PRI"}}},
      {"boxes", {{"id", "bigint(20)", "PRI"}}},
      {"categories", {{"id", "int(10) unsigned", "PRI"}}},
      {"orders",
       {{"id", "int(11)", "PRI"},
        {"customers_id", "int(11)"},
        {"box_id", "int(11)"},
        {"category_id", "int"}}}},
     {"orders.customers_id -> customer.id (table name)", "orders.box_id -> boxes.id (table name)",
      "orders.category_id -> categories.id (table name)"}},
    {"endings _id, id, ID, Id and none; ASCII case ignored everywhere",
     {{"Users", {{"UID", "int", "PRI"}}},
      {"posts",
       {{"id", "int", "PRI"},
        {"UserID", "int"},
        {"authorUserId", "int"},
        {"USER", "int"},
        {"userid", "int"}}}},
     {"posts.UserID -> Users.UID (table name)", "posts.authorUserId -> Users.UID (table name)",
      "posts.USER -> Users.UID (table name)", "posts.userid -> Users.UID (table name)"}},
    {"a tail starts a word: after _, at the start, or at a capital after a small letter",
     {{"pages", {{"id", "int", "PRI"}}},
      {"links", {{"id", "int", "PRI"}, {"homepage_id", "int"}, {"homePage", "int"}, {"front_page", "int"}}}},
     {"links.homePage -> pages.id (table name)", "links.front_page -> pages.id (table name)"}},
    {"the longest tail that names a table wins; an exact name wins over a plural",
     {{"items", {{"id", "int", "PRI"}}},
      {"order_items", {{"id", "int", "PRI"}}},
      {"user", {{"id", "int", "PRI"}}},
      {"users", {{"id", "int", "PRI"}}},
      {"notes", {{"id", "int", "PRI"}, {"order_item_id", "int"}, {"user_id", "int"}, {"users_id", "int"}}}},
     {"notes.order_item_id -> order_items.id (table name)", "notes.user_id -> user.id (table name)",
      "notes.users_id -> users.id (table name)"}},
    {"a prefix of three in four tables is set aside; the whole name still answers",
     {{"app_members", {{"ID", "int", "PRI"}}},
      {"app_threads", {{"ID", "int", "PRI"}, {"member_ID", "int"}}},
      {"app_member_notes", {{"ID", "int", "PRI"}, {"app_member_id", "int"}, {"thread_id", "int"}}},
      {"visits", {{"member_id", "int"}}}},
     {"app_threads.member_ID -> app_members.ID (table name)",
      "app_member_notes.app_member_id -> app_members.ID (table name)",
      "app_member_notes.thread_id -> app_threads.ID (table name)",
      "visits.member_id -> app_members.ID (table name)"}},
    {"a prefix of only half the tables is part of their names",
     {{"app_members", {{"ID", "int", "PRI"}}},
      {"app_threads", {{"ID", "int", "PRI"}}},
      {"visits", {{"member_id", "int"}, {"thread_id", "int"}}},
      {"rooms", {{"id", "int", "PRI"}}}},
     {}},
    {"parent: bare, with the own field prefix, or after a name of the own table",
     {{"folders", {{"fo_id", "int", "PRI"}, {"fo_name", "text"}, {"fo_parent_id", "int"}}},
      {"posts", {{"id", "int", "PRI"}, {"post_parent", "int"}, {"parentId", "int"}}},
      {"tags", {{"id", "int", "PRI"}, {"parent", "int"}, {"grand_parent", "int"}}}},
     {"folders.fo_parent_id -> folders.fo_id (parent)", "posts.post_parent -> posts.id (parent)",
      "posts.parentId -> posts.id (parent)", "tags.parent -> tags.id (parent)"}},
    {"underscores inside names are the same words either way",
     {{"tax_rate", {{"taxrateid", "int", "PRI"}}},
      {"paytypes", {{"id", "int", "PRI"}}},
      {"lines", {{"id", "int", "PRI"}, {"taxrateid", "int"}, {"pay_type_id", "int"}}}},
     {"lines.taxrateid -> tax_rate.taxrateid (table name)", "lines.pay_type_id -> paytypes.id (table name)"}},
    {"suffixes other than id, with and without _, after a table's name",
     {{"brand", {{"id", "int", "PRI"}}},
      {"shops", {{"id", "int", "PRI"}}},
      {"orders", {{"id", "int", "PRI"}}},
      {"stock", {{"code", "varchar(9)", "PRI"}}},
      {"items",
       {{"id", "int", "PRI"},
        {"p_brandkey", "int"},
        {"shop_key", "int"},
        {"shopnr", "int"},
        {"order_num", "int"},
        {"orderref", "int"},
        {"shop_no", "int"},
        {"stockcode", "varchar(9)"},
        {"brand__key", "int"},
        {"key", "int"}}}},
     {"items.p_brandkey -> brand.id (table + suffix)", "items.shop_key -> shops.id (table + suffix)",
      "items.shopnr -> shops.id (table + suffix)", "items.order_num -> orders.id (table + suffix)",
      "items.orderref -> orders.id (table + suffix)", "items.shop_no -> shops.id (table + suffix)",
      "items.stockcode -> stock.code (table + key)"}},
    {"a table's name and the name of one of its keys, unique keys too",
     {{"Country", {{"id", "int", "PRI"}, {"IsoCode", "char(2)", "UNI"}, {"iso3", "char(3)", "UNI"}}},
      {"shops", {{"id", "int", "PRI"}, {"CountryIsoCode", "char(2)"}, {"country_iso3", "char(3)"},
                 {"countryname", "char(2)"}}}},
     {"shops.CountryIsoCode -> Country.IsoCode (table + key)", "shops.country_iso3 -> Country.iso3 (table + key)"}},
    {"a key's own name: one table's alone and no generic word; or one that names its table",
     {{"usergroups", {{"groupid", "int", "PRI"}}},
      {"products", {{"product_code", "varchar(9)", "PRI"}}},
      {"product_stock", {{"product_code", "varchar(9)", "PRI"}}},
      {"boxes", {{"key", "int", "PRI"}, {"uuid", "char(36)", "UNI"}}},
      {"crates", {{"serial", "int", "PRI"}}},
      {"pallets", {{"serial", "int", "PRI"}}},
      {"users",
       {{"id", "int", "PRI"}, {"groupid", "int"}, {"product_code", "varchar(9)"}, {"key", "int"},
        {"uuid", "char(36)"}, {"serial", "int"}, {"group_id", "int"}}}},
     {"products.product_code -> product_stock.product_code (key name)",
      "product_stock.product_code -> products.product_code (table + suffix)",
      "crates.serial -> pallets.serial (key name)", "pallets.serial -> crates.serial (key name)",
      "users.groupid -> usergroups.groupid (key name)", "users.product_code -> products.product_code (key name)",
      "users.serial -> crates.serial (key name)", "users.serial -> pallets.serial (key name)",
      "users.group_id -> usergroups.groupid (key name)"}},
    {"a key name that a few tables' keys share: each of them, for the data to choose; more say nothing",
     {{"clubs", {{"teamid", "int", "PRI"}}},
      {"club_profile", {{"teamid", "int", "PRI"}, {"motto", "text"}}},
      {"a", {{"lot", "int", "PRI"}}},
      {"b", {{"lot", "int", "PRI"}}},
      {"c", {{"lot", "int", "PRI"}}},
      {"d", {{"lot", "int", "PRI"}}},
      {"games",
       {{"id", "int", "PRI"}, {"backup_teamid", "int"}, {"teamid", "int"}, {"lot", "int"}}}},
     {"clubs.teamid -> club_profile.teamid (key name)", "club_profile.teamid -> clubs.teamid (key name)",
      "games.backup_teamid -> clubs.teamid (key name + role)",
      "games.backup_teamid -> club_profile.teamid (key name + role)", "games.teamid -> clubs.teamid (key name)",
      "games.teamid -> club_profile.teamid (key name)"}},
    {"a key's own name with digits, a word after it, or a word before it; its own table's key too",
     {{"hosts", {{"nodeid", "int", "PRI"}, {"nodeid_up", "int"}, {"proxyNodeId", "int"}, {"nodeid_2", "int"}}},
      {"wires", {{"backup_nodeid1", "int"}, {"nodeidx", "int"}}}},
     {"hosts.nodeid_up -> hosts.nodeid (key name + role)", "hosts.proxyNodeId -> hosts.nodeid (key name + role)",
      "hosts.nodeid_2 -> hosts.nodeid (key name + role)", "wires.backup_nodeid1 -> hosts.nodeid (key name + role)"}},
    {"both tables' field prefixes set aside; a generic or shared rest names nothing",
     {{"components", {{"c_partkey", "int", "PRI"}, {"c_name", "varchar(9)", "UNI"}, {"c_size", "int"}}},
      {"lots", {{"l_lotkey", "int", "PRI"}, {"l_partkey", "int"}, {"l_name", "varchar(9)"}, {"l_size", "int"}}}},
     {"lots.l_partkey -> components.c_partkey (prefixed)"}},
    {"each pair once, under the first rule that names it; the next rule's pairs behind it",
     {{"parent", {{"id", "int", "PRI"}}},
      {"teams", {{"teamid", "int", "PRI"}, {"parent_id", "int"}, {"team_teamid", "int"}}}},
     {"teams.parent_id -> parent.id (table name)", "teams.parent_id -> teams.teamid (parent, tier 1)",
      "teams.team_teamid -> teams.teamid (key name + role)"}},
    {"a parent name that carries a sibling table's name reads as that table's first",
     {{"big_parent", {{"id", "int", "PRI"}}},
      {"big_child", {{"id", "int", "PRI"}, {"parent_id", "int"}, {"status_id", "int"}}},
      {"big_status", {{"id", "int", "PRI"}}},
      {"order_items", {{"id", "int", "PRI"}, {"status_id", "int"}}},
      {"order_status", {{"code", "int", "PRI"}}}},
     {"big_child.parent_id -> big_parent.id (table name)", "big_child.parent_id -> big_child.id (parent, tier 1)",
      "big_child.status_id -> big_status.id (table name)", "order_items.status_id -> order_status.code (table name)"}},
    {"a role word with the own key's suffix or name, or the own key's name with a role after it",
     {{"pages", {{"id", "int", "PRI"}, {"sourceid", "int"}, {"master_id", "int"}, {"title", "text"},
                 {"target", "int"}, {"id_next", "int"}, {"basement_id", "int"}}},
      {"steps", {{"stepid", "int", "PRI"}, {"stepid_next", "int"}, {"stepid_prev", "int"}, {"step_from", "int"}}},
      {"tasks", {{"t_taskid", "int", "PRI"}, {"t_master_taskid", "int"}, {"t_originid", "int"}, {"t_name", "text"}}}},
     {"pages.sourceid -> pages.id (role)", "pages.master_id -> pages.id (role)", "pages.id_next -> pages.id (role)",
      "steps.stepid_next -> steps.stepid (key name + role)", "steps.stepid_prev -> steps.stepid (key name + role)",
      "tasks.t_master_taskid -> tasks.t_taskid (role)", "tasks.t_originid -> tasks.t_taskid (role)"}},
    {"no stem: id, _id, ID, and a name of its own table",
     {{"s", {{"id", "int", "PRI"}, {"_id", "int"}, {"ID2", "int"}}},
      {"comments", {{"ID", "int", "PRI"}, {"comment_ID", "int"}, {"comments", "int"}}}},
     {}},
};

// A missing pair, an extra one, a changed order and a right pair found by another rule all fail,
// since the rule is part of the compared text. A change to one rule can therefore show up in a
// case written for another.
TEST(ScanCandidatesTest, ReadsNamesAsTheRulesSay) {
    for (const ScanCase& c : SCAN_CASES) {
        // The trace ends with the iteration, so a failure carries the description of its own case
        // alone.
        SCOPED_TRACE(c.what);
        // A failure does not end the loop, so the remaining cases still run. An example of what is
        // compared: notes.order_item_id loses _id, and of the tails order_item and item the longer
        // one names order_items, so items gets no pair; user_id takes user by its exact name
        // although users would fit as a plural.
        EXPECT_EQ(PairTexts(MakeCatalog(c.tables)), c.expected);
    }
}

// orders refers to shops and customers, which both stand after it, so a target has to be found
// wherever it is in the catalog. The result follows the referring fields table by table, and field
// by field within a table.
TEST(ScanCandidatesTest, OrderIsCatalogOrderAndOneFieldCanBeChosen) {
    const CDbSchema schema = MakeCatalog({
        {"orders", {{"id", "int", "PRI"}, {"customer_id", "int"}, {"shop_id", "int"}}},
        {"shops", {{"id", "int", "PRI"}, {"customer_id", "int"}}},
        {"customers", {{"id", "int", "PRI"}}},
        {"order_lines", {{"line", "int"}, {"order_id", "int"}}},
    });
    // order_lines has no key and is still a source; its field line names no table and adds
    // nothing.
    EXPECT_EQ(PairTexts(schema), (std::vector<std::string>{"orders.customer_id -> customers.id (table name)",
                                                       "orders.shop_id -> shops.id (table name)",
                                                       "shops.customer_id -> customers.id (table name)",
                                                       "order_lines.order_id -> orders.id (table name)"}));
    // Positions count from zero, so this is orders.shop_id. The choice limits where pairs start
    // and not where they end: shops remains a target.
    EXPECT_EQ(PairTexts(schema, MakeFieldRef(0, 2)),
              (std::vector<std::string>{"orders.shop_id -> shops.id (table name)"}));
    // This is shops.id, whose name leaves no stem to find a table by. A chosen field without
    // candidates gives an empty list.
    EXPECT_TRUE(PairTexts(schema, MakeFieldRef(1, 0)).empty());
}

// customer_id names customers as plainly as in the test above, but a pair ends at a key field and
// not at a table. With no field marked "PRI" or "UNI" there is nothing to point at, and id is not
// taken for a key because of its name.
TEST(ScanCandidatesTest, ACatalogWithoutKeysHasNoTargets) {
    // What a catalog looks like when the loader could not read the Key column.
    EXPECT_TRUE(PairTexts(MakeCatalog({{"customers", {{"id", "int"}, {"name", "varchar(9)"}}},
                                   {"orders", {{"id", "int"}, {"customer_id", "int"}}}}))
                    .empty());
}

// n tables whose names differ only in letter case (MySQL on Linux keeps them apart), each with a key and
// a field named after them: every such field names every other such table, n * (n - 1) candidates.
std::vector<CatalogTable> AlikeTables(int n) {
    // Ten small letters can be written in 2^10 = 1024 ways, so n must not exceed 1024: i = 1024
    // has the same low ten bits as i = 0 and would repeat its table name. The largest n used below
    // is 1001.
    const std::string base = "widgetitem";
    std::vector<CatalogTable> tables;
    for (int i = 0; i < n; ++i) {
        std::string name = base;
        // Bit b of i decides the case of letter b, so different i give different names: 0 leaves
        // widgetitem, 1 gives Widgetitem, and 5 (bits 0 and 2) gives WiDgetitem.
        for (std::size_t b = 0; b < name.size(); ++b) {
            if ((i >> b) & 1) {
                // Works because base holds small ASCII letters alone and each letter is visited
                // once. The arithmetic is done in int, hence the cast back.
                name[b] = static_cast<char>(name[b] - 'a' + 'A');
            }
        }
        // The field is built from base and not from name, so it is spelled widgetitem_id in each
        // table. With case ignored it fits all n names equally well; its own table gives no pair,
        // which leaves n - 1.
        tables.push_back({name, {{"id", "int", "PRI"}, {base + "_id", "int"}}});
    }
    return tables;
}

// A table of many unique keys and no primary key, and n tables whose field names it: each of those
// fields pairs with every key.
std::vector<CatalogTable> ManyUniqueKeys(int keys, int n) {
    // The table with the keys goes in first, so it is tables[0] in the loop below and table 0 of
    // the schema.
    std::vector<CatalogTable> tables(1, CatalogTable{"codes", {}});
    for (int k = 0; k < keys; ++k) {
        // code_0, code_1 and so on must give no pairs of their own: the total expected for 50 keys
        // and 30 tables is exactly 50 * 30, with nothing left over for fields of codes.
        tables[0].fields.push_back({"code_" + std::to_string(k), "int", "UNI"});
    }
    for (int i = 0; i < n; ++i) {
        // Without its ending, code_id is the singular of codes. These tables have no key, so they
        // add sources and no targets, and the total stays at keys * n.
        tables.push_back({"user" + std::to_string(i), {{"code_id", "int"}}});
    }
    return tables;
}

// The candidates grow with the square of what a server sends where many tables answer to one name: a
// hostile gateway's 2,000 tables named alike made 4,000,000 candidates, 2.4 GB, and counts for each.
TEST(ScanCandidatesTest, PastTheLimitTheScanStopsAndSaysSo) {
    // candidates is the exact number of pairs a catalog implies, 40 * 39 = 1560 and 50 * 30 =
    // 1500. The loop uses it, and the number one below it, as the limit, so a change to the
    // arguments of a helper needs the same change in the product beside it.
    const struct {
        const char* what;
        std::vector<CatalogTable> tables;
        std::size_t candidates;
    } cases[] = {
        {"tables named alike", AlikeTables(40), 40u * 39u},
        {"many unique keys", ManyUniqueKeys(50, 30), 50u * 30u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CDbSchema schema = MakeCatalog(c.tables);
        // Filled beforehand so that the first call has to clear it: a caller who reuses one string
        // can still tell success by its being empty.
        std::string error = "left from before";
        // The limit itself is allowed: 1560 candidates under a limit of 1560 come back in full.
        EXPECT_EQ(FindScanCandidates(schema, NO_FIELD, error, c.candidates).size(), c.candidates);
        EXPECT_EQ(error, "");

        // One below, the result is empty and not the first 1559 pairs, so a partial list cannot be
        // taken for a whole one. The message names the limit, not the number of pairs.
        EXPECT_TRUE(FindScanCandidates(schema, NO_FIELD, error, c.candidates - 1).empty());
        EXPECT_EQ(error, "The names of the structure imply more than " + std::to_string(c.candidates - 1) +
                             " candidates, more than a scan lists.");

        // One field's candidates are held to the same limit.
        const FieldRef first = FoundCandidates(schema).at(0).from;
        // The first field with a candidate is widgetitem_id of table 0 with 39 pairs, or code_id
        // of user0 with 50.
        const std::size_t ofFirst = FoundCandidates(schema, first).size();
        // Only the chosen field's pairs count here: with the tables named alike a limit of 39 is
        // enough for it, although the whole catalog implies 1560, and 38 is refused.
        EXPECT_EQ(FindScanCandidates(schema, first, error, ofFirst).size(), ofFirst);
        EXPECT_EQ(error, "");
        EXPECT_TRUE(FindScanCandidates(schema, first, error, ofFirst - 1).empty());
        EXPECT_FALSE(error.empty());
    }

    // These calls leave the limit out and so use the default of 1,000,000 that the message shows.
    // The two sizes lie on either side of it: 1001 * 1000 = 1,001,000 and 1000 * 999 = 999,000.
    std::string error;
    EXPECT_TRUE(FindScanCandidates(MakeCatalog(AlikeTables(1001)), NO_FIELD, error).empty())
        << "1001 tables named alike imply 1,001,000 candidates";
    EXPECT_EQ(error,
              "The names of the structure imply more than 1000000 candidates, more than a scan lists.");
    // error still holds the refusal of the call before, so the check after this one again depends
    // on success clearing it.
    EXPECT_EQ(FindScanCandidates(MakeCatalog(AlikeTables(1000)), NO_FIELD, error).size(), 999000u);
    EXPECT_EQ(error, "");
}

// A count and the rows listed for the same pair agree only while both queries join and filter
// alike. The test therefore compares the two texts with each other, besides checking the count
// against a fixed one.
TEST(OrphanCountQueryTest, SameJoinAsTheOrphanRowQuery) {
    CDbSchema schema = MakeCatalog({
        {"customers", {{"id", "int"}, {"name", "varchar(9)"}}},
        {"orders", {{"id", "int"}, {"customer_id", "int"}}},
    });
    // key1 is the referring field, orders.customer_id, and its table becomes a; key2 is
    // customers.id in b. Swapped, the query would count customers without orders.
    const FieldRef key1 = MakeFieldRef(1, 1), key2 = MakeFieldRef(0, 0);
    // The left join keeps the rows of orders that match no customer and gives them a null b.id,
    // which the where clause picks out. A matched row cannot have a null there, as null equals
    // nothing in the join condition.
    EXPECT_EQ(
        BuildOrphanCountQuery(schema, key1, key2),
        "select count(*) from orders a left join customers b on a.customer_id = b.id where b.id is null");

    // Everything from "from" on is the orphan-row query's own text, less its ordering.
    schema.SetFlags(1, 1, SEL_TABLE1);
    // The flag is set before both queries are built, so they are made from the same state of the
    // schema.
    const std::string rows = BuildOrphanQuery(schema, key1, key2).sql;
    const std::string count = BuildOrphanCountQuery(schema, key1, key2);
    // The spaces around the words keep the search from stopping inside a longer name. Without "
    // from " substr throws and the test fails; without " order by " the length becomes huge and
    // the text is taken to its end.
    const std::string joined =
        rows.substr(rows.find(" from "), rows.find(" order by ") - rows.find(" from "));
    // What stands before " from " is left out on both sides, since the select lists are not meant
    // to agree.
    EXPECT_EQ(count.substr(count.find(" from ")), joined);
}

// order and key are reserved words, the other two names hold spaces, and a backtick inside a
// quoted name is written twice. The aliases a and b need no quotes.
TEST(OrphanCountQueryTest, NamesThatNeedItAreQuoted) {
    const CDbSchema schema = MakeCatalog({
        {"order", {{"key", "int"}}},
        {"we`ird table", {{"id x", "int"}}},
    });
    // The referring table is the second of the catalog here. The key of b appears in the join and
    // in the where clause, and has to be quoted in both.
    EXPECT_EQ(
        BuildOrphanCountQuery(schema, MakeFieldRef(1, 0), MakeFieldRef(0, 0)),
        "select count(*) from `we``ird table` a left join `order` b on a.`id x` = b.`key` where b.`key` is "
        "null");
}

}  // namespace
