/*
 * Compares the relationships found in small hand-built catalogs with readable "table.field ->
 * table.field" lines, then checks the text of the orphan count query. Pairs runs
 * FindScanCandidates on a catalog and Title turns both ends of a candidate into names. The lists
 * are compared as ordered vectors, so the order of the candidates is fixed as well as their
 * content.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "statements/Scan.h"
#include "statements/Statements.h"
#include "support/CatalogBuilder.h"

namespace {

// GetField fills four output arguments, but the result uses just the field name; type and
// typeClass exist to complete the call.
std::string Title(const CDbSchema& schema, FieldRef ref) {
    std::string table, field, type;
    TypeClass typeClass = 0;
    schema.GetTable(FieldRefTable(ref), table);
    schema.GetField(FieldRefTable(ref), FieldRefField(ref), field, type, typeClass);
    return table + "." + field;
}

// Neither sorts nor drops duplicates, so a relationship reported twice or out of order fails the
// comparison. NO_FIELD leaves the scan open to the whole catalog.
std::vector<std::string> Pairs(const CDbSchema& schema, FieldRef only = NO_FIELD) {
    std::vector<std::string> pairs;
    for (const ScanCandidate& c : FindScanCandidates(schema, only)) {
        pairs.push_back(Title(schema, c.from) + " -> " + Title(schema, c.to));
    }
    return pairs;
}

struct ScanCase {
    const char* what;
    std::vector<CatalogTable> tables;
    std::vector<std::string> expected;
};

// The stem is what stands before the id ending: box_id gives box, which finds boxes, and
// category_id gives category, which finds categories. int(11) pairs with bigint(20) because the
// type class has to agree, not the type text. In the product_code row the shared field "name"
// gives no relationship, as it is the first field of neither table.
const std::vector<ScanCase> SCAN_CASES = {
    {"x_id against x, xs, xes and ies plurals, field id",
     {{"customer", {{"id", "int(11)"}}},
      {"orders",
       {{"id", "int(11)"}, {"customer_id", "int(11)"}, {"box_id", "int(11)"}, {"category_id", "int"}}},
      {"boxes", {{"id", "bigint(20)"}}},
      {"categories", {{"id", "int(10) unsigned"}}}},
     {"orders.customer_id -> customer.id", "orders.box_id -> boxes.id",
      "orders.category_id -> categories.id"}},
    {"xid without underscore, and letter case ignored in field and table names",
     {{"Users", {{"ID", "int"}}}, {"posts", {{"id", "int"}, {"UserID", "int"}}}},
     {"posts.UserID -> Users.ID"}},
    {"the referenced field may be x_id instead of id",
     {{"customers", {{"customer_id", "int"}, {"name", "varchar(9)"}}},
      {"orders", {{"order_id", "int"}, {"customer_id", "int"}}}},
     // customers.customer_id is found by both rules and listed once
     {"orders.customer_id -> customers.customer_id"}},
    {"type classes must agree",
     {{"customers", {{"id", "varchar(10)"}}}, {"orders", {{"id", "int"}, {"customer_id", "int"}}}},
     {}},
    {"a field named like another table's first field",
     {{"products", {{"product_code", "varchar(20)"}, {"name", "varchar(80)"}}},
      {"order_items", {{"id", "int"}, {"product_code", "varchar(20)"}, {"name", "varchar(80)"}}}},
     {"order_items.product_code -> products.product_code"}},
    {"two first fields of one name are no relationship either way",
     {{"a", {{"id", "int"}}}, {"b", {{"id", "int"}}}, {"c", {{"code", "int"}, {"id", "int"}}}},
     {"c.id -> a.id", "c.id -> b.id"}},
    {"never a field against itself; a self-reference by name is found",
     {{"parent", {{"id", "int"}, {"parent_id", "int"}}}, {"id_only", {{"id", "int"}}}},
     {"parent.parent_id -> parent.id"}},
    {"no stem: fields named id, _id or xid where x is empty find nothing",
     {{"s", {{"id", "int"}}}, {"t", {{"k", "int"}, {"id", "int"}, {"_id", "int"}}}},
     {"t.id -> s.id"}},
    {"y plural only for x ending in y; no table of the stem's name alone",
     {{"companies", {{"id", "int"}}},
      {"countrys", {{"id", "int"}}},
      {"staff", {{"x", "int"}, {"company_id", "int"}, {"country_id", "int"}}}},
     {"staff.company_id -> companies.id", "staff.country_id -> countrys.id"}},
};

TEST(ScanCandidatesTest, FindsTheRelationshipsThatNamesImply) {
    for (const ScanCase& c : SCAN_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pairs(MakeCatalog(c.tables)), c.expected);
    }
}

TEST(ScanCandidatesTest, OrderIsCatalogOrderAndOneFieldCanBeChosen) {
    const CDbSchema schema = MakeCatalog({
        {"orders", {{"id", "int"}, {"customer_id", "int"}, {"shop_id", "int"}}},
        {"shops", {{"id", "int"}}},
        {"customers", {{"id", "int"}}},
        {"order_lines", {{"line", "int"}, {"order_id", "int"}}},
    });
    // customer_id precedes shop_id although shops stands before customers in the catalog, so the
    // order follows the referencing field and not the table it points to.
    EXPECT_EQ(Pairs(schema),
              (std::vector<std::string>{"orders.customer_id -> customers.id", "orders.shop_id -> shops.id",
                                        "order_lines.order_id -> orders.id"}));
    EXPECT_EQ(Pairs(schema, MakeFieldRef(0, 2)), (std::vector<std::string>{"orders.shop_id -> shops.id"}));
    // The chosen field counts as the referencing side: shops.id is the target of orders.shop_id,
    // yet choosing it gives nothing.
    EXPECT_TRUE(Pairs(schema, MakeFieldRef(1, 0)).empty());
}

TEST(OrphanCountQueryTest, SameJoinAsTheOrphanRowQuery) {
    CDbSchema schema = MakeCatalog({
        {"customers", {{"id", "int"}, {"name", "varchar(9)"}}},
        {"orders", {{"id", "int"}, {"customer_id", "int"}}},
    });
    const FieldRef key1 = MakeFieldRef(1, 1), key2 = MakeFieldRef(0, 0);
    EXPECT_EQ(
        BuildOrphanCountQuery(schema, key1, key2),
        "select count(*) from orders a left join customers b on a.customer_id = b.id where b.id is null");

    // Everything from "from" on is the orphan-row query's own text, less its ordering.
    schema.SetFlags(1, 1, SEL_TABLE1);
    const std::string rows = BuildOrphanQuery(schema, key1, key2).sql;
    const std::string count = BuildOrphanCountQuery(schema, key1, key2);
    // The cut keeps the blank before "from" and ends before the blank of " order by ", so it can
    // be compared whole with the tail of the count query, which has no ordering.
    const std::string joined =
        rows.substr(rows.find(" from "), rows.find(" order by ") - rows.find(" from "));
    EXPECT_EQ(count.substr(count.find(" from ")), joined);
}

TEST(OrphanCountQueryTest, NamesThatNeedItAreQuoted) {
    const CDbSchema schema = MakeCatalog({
        {"order", {{"key", "int"}}},
        {"we`ird table", {{"id x", "int"}}},
    });
    // order and key are quoted as reserved words, the other two names for their characters. A
    // backtick inside a name is doubled, and the aliases a and b stay bare.
    EXPECT_EQ(
        BuildOrphanCountQuery(schema, MakeFieldRef(1, 0), MakeFieldRef(0, 0)),
        "select count(*) from `we``ird table` a left join `order` b on a.`id x` = b.`key` where b.`key` is "
        "null");
}

}  // namespace
