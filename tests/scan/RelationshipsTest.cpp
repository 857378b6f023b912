/*
 * Checks how declared foreign keys are merged with the pairs guessed from names, how keys of
 * several fields are listed apart, and how orphan counts are judged. Shop builds the catalog the
 * first two tests share; FindScanCandidates supplies the guessed pairs and WithDeclaredKeys joins
 * them to the declared ones. The last two tests need no catalog: they work on a filled ScanCount
 * and on parsed allowances.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "scan/Relationships.h"
#include "support/CatalogBuilder.h"

namespace {

// orders.customer_id is declared twice (two constraints on one pair) and implied by its name as well;
// invoices.buyer is declared only; shipments declares a key of two fields.
CDbSchema Shop() {
    CDbSchema schema =
        MakeCatalog({{"customers", {{"id", "int(11)", "PRI"}}},
                     {"invoices", {{"id", "int(11)", "PRI"}, {"buyer", "int(11)"}}},
                     {"orders", {{"id", "int(11)", "PRI"}, {"customer_id", "int(11)"}}},
                     {"shipments", {{"id", "int(11)", "PRI"}, {"order_id", "int(11)"}, {"line_no", "int(11)"}}}});
    // Field references are table and field positions in the catalog above, counted from 0: (0, 0)
    // is customers.id, (2, 1) orders.customer_id. Adding a table or field before them shifts these
    // numbers.
    const FieldRef customer = MakeFieldRef(0, 0);
    // The composite key points to order_lines, which the catalog does not hold, and carries
    // NO_FIELD on both sides.
    schema.SetDeclaredKeys({
        {"orders_customer", "orders", {"customer_id"}, "customers", {"id"}, MakeFieldRef(2, 1), customer},
        {"orders_customer_again", "orders", {"customer_id"}, "customers", {"id"}, MakeFieldRef(2, 1), customer},
        {"invoices_buyer", "invoices", {"buyer"}, "customers", {"id"}, MakeFieldRef(1, 1), customer},
        {"shipments_line", "shipments", {"order_id", "line_no"}, "order_lines", {"order_id", "line_no"}, NO_FIELD,
         NO_FIELD},
    });
    return schema;
}

TEST(RelationshipsTest, DeclaredKeysComeFirstAndNoPairIsListedTwice) {
    const CDbSchema schema = Shop();
    std::string error;
    const std::vector<ScanCandidate> named = FindScanCandidates(schema, NO_FIELD, error);
    ASSERT_EQ(error, "");

    std::vector<std::string> lines;
    std::string type;
    // Four declared keys and the named pairs come down to three lines: the two constraints on
    // orders.customer_id and its named pair make one, reported as declared, and the composite key
    // gives none.
    for (const ScanCandidate& c : WithDeclaredKeys(schema, named)) {
        lines.push_back(FieldTitle(schema, c.from, type) + " -> " + FieldTitle(schema, c.to, type) + " " +
                        std::string(ScanRuleName(c.rule)));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"orders.customer_id -> customers.id declared",
                                               "invoices.buyer -> customers.id declared",
                                               "shipments.order_id -> orders.id table name"}));

    // Without named pairs and limited to invoices.buyer, just that field's key remains.
    const std::vector<ScanCandidate> ofInvoices = WithDeclaredKeys(schema, {}, MakeFieldRef(1, 1));
    ASSERT_EQ(ofInvoices.size(), 1u);
    EXPECT_EQ(ofInvoices[0].from, MakeFieldRef(1, 1));
}

TEST(RelationshipsTest, CompositeKeysAreListedByEachOfTheirFields) {
    const CDbSchema schema = Shop();
    ASSERT_EQ(CompositeDeclaredKeys(schema).size(), 1u);
    EXPECT_EQ(CompositeKeyTitle(CompositeDeclaredKeys(schema)[0]->table, CompositeDeclaredKeys(schema)[0]->fields),
              "shipments.(order_id, line_no)");
    // (3, 2) is line_no, the key's second field; (3, 0) is the table's own id, outside the key,
    // and (2, 1) has declared keys of one field only.
    EXPECT_EQ(CompositeDeclaredKeys(schema, MakeFieldRef(3, 2)).size(), 1u);
    EXPECT_TRUE(CompositeDeclaredKeys(schema, MakeFieldRef(3, 0)).empty());
    EXPECT_TRUE(CompositeDeclaredKeys(schema, MakeFieldRef(2, 1)).empty());
}

TEST(RelationshipsTest, NullKeysLeftOutAreNoOrphansAndNoCheckedRows) {
    ScanCount count;
    count.measured = true;
    count.rows = 20;
    count.nulls = 4;
    count.orphans = 7;  // the 4 NULLs among them
    EXPECT_EQ(ShownOrphans(count, NullKeys::Listed), 7);
    EXPECT_EQ(ShownOrphans(count, NullKeys::LeftOut), 3);
    EXPECT_EQ(CheckedRows(count, NullKeys::Listed), 20);
    EXPECT_EQ(CheckedRows(count, NullKeys::LeftOut), 16);
}

TEST(RelationshipsTest, AllowanceIsACountOrAShareOfTheCheckedRows) {
    const struct {
        const char* text;
        std::optional<std::int64_t> count;
        std::optional<double> percent;
        bool valid;
    } cases[] = {
        {"0", 0, std::nullopt, true},      {"25", 25, std::nullopt, true},    {"1%", 0, 1.0, true},
        {"0.5%", 0, 0.5, true},            {"100%", 0, 100.0, true},          {"", {}, {}, false},
        {"-1", {}, {}, false},             {"1.5", {}, {}, false},            {"%", {}, {}, false},
        {"101%", {}, {}, false},           {"nan%", {}, {}, false},           {"5 %", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<OrphanAllowance> allowance = ParseOrphanAllowance(c.text);
        // ASSERT ends the test on a mismatch, so the dereferences below meet a value in both
        // optionals.
        ASSERT_EQ(allowance.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(allowance->count, *c.count);
            EXPECT_EQ(allowance->percent, c.percent);
        }
    }
    // 1 % of 200 rows: 2 orphans pass, 3 do not; a count allows exactly that many.
    const OrphanAllowance onePercent = *ParseOrphanAllowance("1%");
    EXPECT_FALSE(OverAllowance(2, 200, onePercent));
    EXPECT_TRUE(OverAllowance(3, 200, onePercent));
    // No rows and no orphans: nothing is over, though there is no share to take.
    EXPECT_FALSE(OverAllowance(0, 0, onePercent));
    // A plain count ignores the rows: 5 of 10 pass although that is half.
    EXPECT_FALSE(OverAllowance(5, 10, *ParseOrphanAllowance("5")));
    EXPECT_TRUE(OverAllowance(6, 10, *ParseOrphanAllowance("5")));
    // A default allowance lets no orphan pass.
    EXPECT_TRUE(OverAllowance(1, 10, OrphanAllowance{}));
}

}  // namespace
