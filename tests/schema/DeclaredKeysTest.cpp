/*
 * Checks how the foreign keys a database declares are read into a loaded catalog and tied to its
 * tables and fields. The tests build the same four-table catalog, give the scripted server canned
 * replies by route, run LoadDeclaredKeys and compare what the catalog then holds. InnoDB's
 * dictionary is one source of the keys; key_column_usage is the other, asked when the dictionary's
 * reply will not do. Both must lead to SHOP_KEYS, so the count of routed requests tells which of
 * them served. A read that fails must leave no keys, no error on the query object and the tables
 * as they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

// The rows of KEY_ROWS hold their values in this order; the last one is the column's place within
// its key, counted from 1.
const std::vector<std::string> kKeyColumns = {"constraint_name",        "table_name", "column_name",
                                              "referenced_table_name", "referenced_column_name",
                                              "ordinal_position"};

// The order of the tables fixes the indexes used below: customers is 0, order_lines 1, orders 2,
// shipments 3. So MakeFieldRef(2, 1) is orders.customer_id, and moving a table here breaks the
// expected references.
CDbSchema Shop() {
    return MakeCatalog({{"customers", {{"id", "int(11)", "PRI"}}},
                        {"order_lines", {{"order_id", "int(11)", "PRI"}, {"line_no", "int(11)", "PRI"}}},
                        {"orders", {{"id", "int(11)", "PRI"}, {"customer_id", "int(11)", "MUL"}}},
                        {"shipments", {{"id", "int(11)", "PRI"}, {"order_id", "int(11)"}, {"line_no", "int(11)"}}}});
}

// The defaulted comparison takes in each member, so a key with the right names but a wrong from or
// to still fails.
struct KeyText {
    std::string name, table;
    std::vector<std::string> fields;
    std::string refTable;
    std::vector<std::string> refFields;
    FieldRef from, to;
    bool operator==(const KeyText&) const = default;
};

// Keeps the order GetDeclaredKeys gives, so the comparisons with SHOP_KEYS check the order of the
// keys too.
std::vector<KeyText> Keys(const CDbSchema& schema) {
    std::vector<KeyText> keys;
    for (const DeclaredKey& k : schema.GetDeclaredKeys()) {
        keys.push_back({k.name, k.table, k.fields, k.refTable, k.refFields, k.from, k.to});
    }
    return keys;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyText. It prints the number of fields, not their names.
void PrintTo(const KeyText& k, std::ostream* os) {
    *os << k.name << " " << k.table << "(" << k.fields.size() << ") -> " << k.refTable << " [" << k.from << ","
        << k.to << "]";
}

// The rows of key_column_usage, and the same keys as InnoDB's dictionary gives them (a tag in front, a
// first row of the server's settings).
const std::vector<std::vector<std::string>> KEY_ROWS = {
    // The statement that declared the key may spell the field otherwise.
    {"orders_customer", "orders", "Customer_ID", "customers", "id", "1"},
    {"shipments_line", "shipments", "order_id", "order_lines", "order_id", "1"},
    {"shipments_line", "shipments", "line_no", "order_lines", "line_no", "2"},
    // Tables and fields that this structure lacks: it changed since it was read.
    {"archive_customer", "archive", "customer_id", "customers", "id", "1"},
    {"half_gone", "shipments", "order_id", "order_lines", "order_id", "1"},
    {"half_gone", "shipments", "gone", "order_lines", "line_no", "2"}};

// What must remain of KEY_ROWS. The single-field key gets references at both ends and the
// catalog's spelling, customer_id for Customer_ID. The two-field key keeps its field lists but has
// NO_FIELD at both ends. archive_customer names an unknown table, and half_gone is dropped whole
// although its first field exists.
const std::vector<KeyText> SHOP_KEYS = {
    {"orders_customer", "orders", {"customer_id"}, "customers", {"id"}, MakeFieldRef(2, 1), MakeFieldRef(0, 0)},
    {"shipments_line", "shipments", {"order_id", "line_no"}, "order_lines", {"order_id", "line_no"}, NO_FIELD,
     NO_FIELD},
};

// The dictionary's keys (tag 1) in the order of keyRows, their fields (tag 2) last and backwards: the
// reader puts them to their keys by position.
std::string DictionaryReply(const std::string& database, const std::string& lowerCaseNames,
                            const std::vector<std::vector<std::string>>& keyRows) {
    std::vector<std::vector<std::string>> rows = {{"0", database, lowerCaseNames, "", "", "", "0"}};
    std::vector<std::vector<std::string>> fields;
    for (const auto& row : keyRows) {
        // A key's row is written once, when the name changes, so the rows of one key must be
        // adjacent in keyRows. On the first pass the comparison is with the database name in the
        // settings row, which must therefore differ from the first key's name.
        if (rows.back()[1] != row[0]) {
            rows.push_back({"1", row[0], row[1], "", row[3], "", "1"});
        }
        // Inserting at the front reverses the order: line_no with place 2 comes before order_id
        // with place 1. A reader that took the fields as they come would build shipments_line
        // backwards.
        fields.insert(fields.begin(), {"2", row[0], "", row[2], "", row[4], row[5]});
    }
    rows.insert(rows.end(), fields.begin(), fields.end());
    return OkReply({"0", "database()", "@@lower_case_table_names", "", "", "", "0"}, rows);
}

TEST(DeclaredKeysTest, KeysAreTiedToTheFieldsOfTheLoadedStructure) {
    CDbSchema schema = Shop();
    ScriptedGateway gateway;
    gateway.server.Route(KEY_COLUMN_USAGE_ROUTE, {ScriptedResponse::Http(OkReply(kKeyColumns, KEY_ROWS))});
    LoadDeclaredKeys(schema, gateway.query);
    EXPECT_EQ(Keys(schema), SHOP_KEYS);
    EXPECT_EQ(gateway.query.GetError(), "");
}

// The dictionary serves where the account may read it, unless its names may not be the catalog's: then
// key_column_usage is asked, and the keys come out the same.
TEST(DeclaredKeysTest, InnoDbsDictionaryServesWhereItsNamesAreTheCatalogs) {
    const std::string kcu = OkReply(kKeyColumns, KEY_ROWS);
    std::vector<std::vector<std::string>> coded = KEY_ROWS;
    // Row 3 is archive_customer. With it gone, the coded table name added next is the one reason
    // left for asking key_column_usage.
    coded.erase(coded.begin() + 3);
    coded.push_back({"odd", "my@002dtable", "id", "customers", "id", "1"});
    // Without the key of a table the catalog lacks, which sends the reader to key_column_usage too.
    std::vector<std::vector<std::string>> known = KEY_ROWS;
    // half_gone stays in, and this reply is still expected to be enough: a missing field only
    // drops its key, while a missing table makes the reader ask the second source.
    known.erase(known.begin() + 3);
    std::vector<std::vector<std::string>> lowered = known;
    lowered[0][1] = "ORDERS";
    const struct {
        const char* what;
        std::string dictionary;
        bool askedAgain;
    } cases[] = {
        {"the dictionary", DictionaryReply("shop", "0", known), false},
        {"a table the catalog lacks", DictionaryReply("shop", "0", KEY_ROWS), true},
        {"names kept in lower case", DictionaryReply("shop", "1", known), true},
        {"a database name the file system codes", DictionaryReply("my-shop", "0", known), true},
        {"no database", DictionaryReply("", "0", known), true},
        {"a table name the file system codes", DictionaryReply("shop", "0", coded), true},
        {"a table name the catalog holds otherwise", DictionaryReply("shop", "0", lowered), true},
        {"no row of settings",
         OkReply({"0", "database()", "@@lower_case_table_names", "", "", "", "0"}, {}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CDbSchema schema = Shop();
        ScriptedGateway gateway;
        gateway.server.Route(INNODB_KEYS_ROUTE, {ScriptedResponse::Http(c.dictionary)});
        gateway.server.Route(KEY_COLUMN_USAGE_ROUTE, {ScriptedResponse::Http(kcu)});
        LoadDeclaredKeys(schema, gateway.query);
        EXPECT_EQ(Keys(schema), SHOP_KEYS);
        EXPECT_EQ(gateway.query.GetError(), "");
        // Both sources give the same keys, so only this count shows the choice: one request when
        // the dictionary was enough, two when key_column_usage followed.
        EXPECT_EQ(gateway.server.RoutedRequests().size(), c.askedAgain ? 2u : 1u);
    }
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
        // The first pass has no route for the dictionary; the second gives it a reply whose field
        // place is "x". Either way the failing key_column_usage reply is the last word.
        for (const bool fromDictionary : {false, true}) {
            CDbSchema schema = Shop();
            // An old key has to be there beforehand, or the check for an empty list would pass
            // even if nothing had been cleared.
            schema.SetDeclaredKeys({DeclaredKey{"old", "orders", {"customer_id"}, "customers", {"id"},
                                                MakeFieldRef(2, 1), MakeFieldRef(0, 0)}});
            ScriptedGateway gateway;
            gateway.server.Route(KEY_COLUMN_USAGE_ROUTE, {c.reply});
            if (fromDictionary) {
                // A dictionary reply it cannot use, and then key_column_usage's.
                gateway.server.Route(INNODB_KEYS_ROUTE,
                                     {ScriptedResponse::Http(DictionaryReply("shop", "0", {{"k", "orders", "customer_id",
                                                                                          "customers", "id", "x"}}))});
            }
            LoadDeclaredKeys(schema, gateway.query);
            EXPECT_TRUE(schema.GetDeclaredKeys().empty()) << "the keys of an earlier load stayed";
            // Even a reply starting with "Error:" must not stay behind on the query object, since
            // keys that cannot be read do not count as a failure.
            EXPECT_EQ(gateway.query.GetError(), "");
            EXPECT_EQ(schema.GetTableCount(), 4);
        }
    }
}

}  // namespace
