/*
 * Checks how the foreign keys a database declares are read into an already filled catalog. Each
 * test builds the Shop() catalog, scripts one reply, runs LoadDeclaredKeys() and looks at what
 * GetDeclaredKeys() then holds. The first test has rows that match the catalog and rows that do
 * not; the second has replies that give no keys at all, which must empty the key list but leave
 * the tables and the query's error text as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

const std::vector<std::string> kKeyColumns = {"constraint_name",        "table_name", "column_name",
                                              "referenced_table_name", "referenced_column_name",
                                              "ordinal_position"};

// The order of the tables matters: the expected FieldRefs count on customers being table 0 and
// orders table 2, so that MakeFieldRef(2, 1) is orders.customer_id.
CDbSchema Shop() {
    return MakeCatalog({{"customers", {{"id", "int(11)", "PRI"}}},
                        {"order_lines", {{"order_id", "int(11)", "PRI"}, {"line_no", "int(11)", "PRI"}}},
                        {"orders", {{"id", "int(11)", "PRI"}, {"customer_id", "int(11)", "MUL"}}},
                        {"shipments", {{"id", "int(11)", "PRI"}, {"order_id", "int(11)"}, {"line_no", "int(11)"}}}});
}

// Copies a DeclaredKey into a type with a memberwise ==, so that one EXPECT_EQ compares a whole
// list.
struct KeyText {
    std::string name, table;
    std::vector<std::string> fields;
    std::string refTable;
    std::vector<std::string> refFields;
    FieldRef from, to;
    bool operator==(const KeyText&) const = default;
};

std::vector<KeyText> Keys(const CDbSchema& schema) {
    std::vector<KeyText> keys;
    for (const DeclaredKey& k : schema.GetDeclaredKeys()) {
        keys.push_back({k.name, k.table, k.fields, k.refTable, k.refFields, k.from, k.to});
    }
    return keys;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails. It prints how many
// fields a key has, not their names.
void PrintTo(const KeyText& k, std::ostream* os) {
    *os << k.name << " " << k.table << "(" << k.fields.size() << ") -> " << k.refTable << " [" << k.from << ","
        << k.to << "]";
}

TEST(DeclaredKeysTest, KeysAreTiedToTheFieldsOfTheLoadedStructure) {
    CDbSchema schema = Shop();
    ScriptedGateway gateway({ScriptedResponse::Http(OkReply(
        kKeyColumns, {// The statement that declared the key may spell the field otherwise.
                      {"orders_customer", "orders", "Customer_ID", "customers", "id", "1"},
                      {"shipments_line", "shipments", "order_id", "order_lines", "order_id", "1"},
                      {"shipments_line", "shipments", "line_no", "order_lines", "line_no", "2"},
                      // Tables and fields that this structure lacks: it changed since it was read.
                      {"archive_customer", "archive", "customer_id", "customers", "id", "1"},
                      {"half_gone", "shipments", "order_id", "order_lines", "order_id", "1"},
                      {"half_gone", "shipments", "gone", "order_lines", "line_no", "2"}}))});
    LoadDeclaredKeys(schema, gateway.query);

    // Customer_ID comes back in the catalog's own spelling. Only the key of one field has from and
    // to set; the one of two fields has NO_FIELD in both. half_gone is dropped whole, although its
    // first row matches the catalog.
    EXPECT_EQ(Keys(schema),
              (std::vector<KeyText>{
                  {"orders_customer", "orders", {"customer_id"}, "customers", {"id"}, MakeFieldRef(2, 1),
                   MakeFieldRef(0, 0)},
                  {"shipments_line", "shipments", {"order_id", "line_no"}, "order_lines",
                   {"order_id", "line_no"}, NO_FIELD, NO_FIELD},
              }));
    EXPECT_EQ(gateway.query.GetError(), "");
}

TEST(DeclaredKeysTest, WhatCannotBeReadLeavesNoKeysAndNoFailure) {
    const struct {
        const char* what;
        ScriptedResponse reply;
    } cases[] = {
        {"refused", ScriptedResponse::Http("Error: SELECT command denied to user 'reader'\n")},
        {"a server without the referenced table's name",
         ScriptedResponse::Http("Error: Unknown column 'referenced_table_name' in 'where clause'\n")},
        {"another shape", ScriptedResponse::Http(OkReply({"a", "b"}, {{"1", "2"}}))},
        {"a place that is no number",
         ScriptedResponse::Http(OkReply(kKeyColumns, {{"k", "orders", "customer_id", "customers", "id", "x"}}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDbSchema schema = Shop();
        // A key must be there beforehand, or the check for an empty list would also pass if
        // LoadDeclaredKeys() did nothing.
        schema.SetDeclaredKeys({DeclaredKey{"old", "orders", {"customer_id"}, "customers", {"id"},
                                            MakeFieldRef(2, 1), MakeFieldRef(0, 0)}});
        ScriptedGateway gateway({c.reply});
        LoadDeclaredKeys(schema, gateway.query);
        EXPECT_TRUE(schema.GetDeclaredKeys().empty()) << "the keys of an earlier load stayed";
        EXPECT_EQ(gateway.query.GetError(), "");
        EXPECT_EQ(schema.GetTableCount(), 4);
    }
}

}  // namespace
