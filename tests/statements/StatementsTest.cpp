/*
 * Fixes the SQL text of the builders that list, count, delete and insert rows around a missing
 * reference, and the refusals for values that cannot be written. Table 1 holds the referencing key
 * under alias a, table 2 the referenced key under alias b. The row query, the count and the
 * join-based delete share one left join and one test for a missing partner. Names pass through
 * identifier quoting and values through rendering by type; one refused value leaves no statement
 * at all. Most checks compare whole strings, so even a changed blank breaks them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "statements/RenderValue.h"
#include "scan/CompositeCounts.h"
#include "scan/Scan.h"
#include "schema/SqlIdentifier.h"
#include "statements/Statements.h"
#include "support/CatalogBuilder.h"

namespace {

// GoogleTest builds a new fixture object for each test, so flags set on schema in one test do not
// reach the next. The schema starts with no flags set.
class OrphanQueryTest : public ::testing::Test {
  protected:
    // customers first so that table indexes differ from field indexes
    CDbSchema schema = MakeCatalog({
        {"customers", {{"id", "int(11)"}, {"name", "varchar(40)"}}},
        {"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}, {"total", "decimal(10,2)"}}},
        {"other", {{"id", "int(11)"}}},
    });
    const FieldRef key1 = MakeFieldRef(1, 1);  // orders.customer_id
    const FieldRef key2 = MakeFieldRef(0, 0);  // customers.id
};

TEST_F(OrphanQueryTest, TheDocumentedExampleByteForByte) {
    // orders.total and customers.name get no flag and therefore stay out of the column list.
    schema.SetFlags(1, 0, SEL_TABLE1);
    schema.SetFlags(1, 1, SEL_TABLE1);
    schema.SetFlags(0, 0, SEL_TABLE2);
    const OrphanQuery query = BuildOrphanQuery(schema, key1, key2);
    EXPECT_EQ(
        query.sql,
        "select a.id , a.customer_id , b.id from orders a left join customers b on a.customer_id = b.id "
        "where b.id is null order by a.customer_id");
    // The key name is that of key1 without the alias "a." that the statement puts before it.
    EXPECT_EQ(query.keyName, "customer_id");
}

TEST_F(OrphanQueryTest, ColumnListFollowsTheFlags) {
    // Everything after the column list is the same for all cases: flags choose columns and have no
    // influence on the join, the test or the ordering.
    const std::string rest =
        " from orders a left join customers b on a.customer_id = b.id where b.id is null order by "
        "a.customer_id";
    // Without a usable flag the list falls back to table 1's key, since a select needs at least
    // one column. That key is not added otherwise: flags on orders.total and customers.name give
    // "a.total , b.name" with neither key in the list.
    const struct {
        const char* what;
        std::vector<std::pair<FieldRef, int>> flags;
        const char* columns;
    } cases[] = {
        {"no flag at all", {}, "a.customer_id"},
        {"only the keys", {{key1, SEL_TABLE1}, {key2, SEL_TABLE2}}, "a.customer_id , b.id"},
        {"table 2 before table 1 in the catalog still lists table 1 first",
         {{MakeFieldRef(0, 1), SEL_TABLE2}, {MakeFieldRef(1, 2), SEL_TABLE1}},
         "a.total , b.name"},
        {"a flag of the other side is ignored",
         {{MakeFieldRef(1, 0), SEL_TABLE2}, {MakeFieldRef(0, 1), SEL_TABLE1}, {key1, SEL_TABLE1}},
         "a.customer_id"},
        {"a flagged field of a third table does not appear",
         {{MakeFieldRef(2, 0), SEL_TABLE1 | SEL_TABLE2}, {key2, SEL_TABLE2}},
         "b.id"},
    };
    for (const auto& c : cases) {
        // Flags are set on a copy, otherwise those of one case would add columns to the cases
        // after it.
        CDbSchema copy = schema;
        for (const auto& [ref, flags] : c.flags) {
            copy.SetFlags(FieldRefTable(ref), FieldRefField(ref), flags);
        }
        EXPECT_EQ(BuildOrphanQuery(copy, key1, key2).sql, std::string("select ") + c.columns + rest)
            << c.what;
    }
}

TEST_F(OrphanQueryTest, SameTableListsDoubleFlaggedFieldTwice) {
    CDbSchema tree = MakeCatalog({{"categories", {{"id", "int"}, {"parent_id", "int"}, {"label", "text"}}}});
    // The two flags are bits tested separately for each side, so id with both set appears once as
    // a.id and once as b.id.
    tree.SetFlags(0, 0, SEL_TABLE1 | SEL_TABLE2);
    tree.SetFlags(0, 1, SEL_TABLE1);
    tree.SetFlags(0, 2, SEL_TABLE2);
    EXPECT_EQ(BuildOrphanQuery(tree, MakeFieldRef(0, 1), MakeFieldRef(0, 0)).sql,
              "select a.id , a.parent_id , b.id , b.label from categories a left join categories b on "
              "a.parent_id = "
              "b.id where b.id is null order by a.parent_id");
    // A field may even be joined to itself, because the aliases keep the two uses apart. Only the
    // keys differ from the query above, so the column list is unchanged.
    EXPECT_EQ(
        BuildOrphanQuery(tree, MakeFieldRef(0, 0), MakeFieldRef(0, 0)).sql,
        "select a.id , a.parent_id , b.id , b.label from categories a left join categories b on a.id = b.id "
        "where b.id is null order by a.id");
}

TEST(OrphanQuery, NamesThatAreNotPlainAreQuoted) {
    CDbSchema schema = MakeCatalog({
        {"order", {{"group", "int"}, {"my field", "int"}}},
        {"we`ird", {{"k`", "int"}}},
    });
    schema.SetFlags(0, 1, SEL_TABLE1);
    // The key "group" has no flag, so it is missing from the columns but still serves the join and
    // the ordering. The name k` is written as an opening backtick, k, the doubled backtick and a
    // closing one, which makes three backticks in a row at its end.
    const OrphanQuery query = BuildOrphanQuery(schema, MakeFieldRef(0, 0), MakeFieldRef(1, 0));
    EXPECT_EQ(query.sql,
              "select a.`my field` from `order` a left join `we``ird` b on a.`group` = b.`k``` where b.`k``` "
              "is null "
              "order by a.`group`");
    EXPECT_EQ(query.keyName, "group") << "the key name stays as the catalog holds it";
}

// A key of several fields: every pair in the join, ordered by table 1's fields in the key's order.
TEST(CompositeOrphanQuery, PairsInTheJoinAndOrderOfTheKey) {
    CDbSchema schema = MakeCatalog({
        {"stock", {{"part", "varchar(20)"}, {"supplier", "int(11)"}, {"since", "date"}}},
        {"items", {{"id", "int(11)"}, {"supplier", "int(11)"}, {"part", "varchar(20)"}, {"on day", "date"}}},
    });
    schema.SetFlags(1, 0, SEL_TABLE1);
    // The two lists run in parallel: items.part goes with stock.part and items.supplier with
    // stock.supplier. The key's order is part before supplier, the reverse of the field order in
    // items, which shows that the statement follows the key and not the catalog.
    const KeyPairs pairs{{MakeFieldRef(1, 2), MakeFieldRef(1, 1)}, {MakeFieldRef(0, 0), MakeFieldRef(0, 1)}};
    const std::string join =
        " from items a left join stock b on a.part = b.part and a.supplier = b.supplier where b.part is null";
    const CompositeOrphanQuery query = BuildOrphanQuery(schema, pairs);
    // Testing b.part alone is enough, since a row that matched on a.part = b.part cannot have NULL
    // there.
    EXPECT_EQ(query.sql, "select a.id" + join + " order by a.part , a.supplier");
    EXPECT_EQ(query.keyNames, (std::vector<std::string>{"part", "supplier"}));
    // A row with NULL in any key part can match no partner, so the left join would list it as an
    // orphan. LeftOut excludes such rows by one "is not null" for each part, placed before the
    // ordering.
    EXPECT_EQ(BuildOrphanQuery(schema, pairs, NullKeys::LeftOut).sql,
              "select a.id" + join + " and a.part is not null and a.supplier is not null order by a.part , a.supplier");
    EXPECT_EQ(BuildOrphanCountQuery(schema, pairs), "select count(*)" + join);

    // The zero date reads as NULL to "is null": a pair of another type tells the missing partner, and
    // where every pair is a date the join's own condition does.
    const KeyPairs dates{{MakeFieldRef(1, 3), MakeFieldRef(1, 1)}, {MakeFieldRef(0, 2), MakeFieldRef(0, 1)}};
    // The date pair comes first in the key, yet the test moves on to supplier, while the ordering
    // keeps the key's order.
    EXPECT_NE(BuildOrphanQuery(schema, dates).sql.find("where b.supplier is null order by a.`on day` , a.supplier"),
              std::string::npos)
        << BuildOrphanQuery(schema, dates).sql;
    // This key names one date field twice and serves the KeyPairsProblem check; the query check
    // before it uses the date pair once.
    const KeyPairs onlyDates{{MakeFieldRef(1, 3), MakeFieldRef(1, 3)}, {MakeFieldRef(0, 2), MakeFieldRef(0, 2)}};
    EXPECT_NE(BuildOrphanCountQuery(schema, {{MakeFieldRef(1, 3)}, {MakeFieldRef(0, 2)}}).find("( a.`on day` = b.since ) is null"),
              std::string::npos);
    EXPECT_NE(KeyPairsProblem(schema, onlyDates).find("stands twice"), std::string::npos);
}

TEST(CompositeOrphanQuery, OnePairIsTheSingleFieldQueryByteForByte) {
    CDbSchema schema = MakeCatalog({{"customers", {{"id", "int(11)"}}}, {"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}}}});
    const FieldRef key1 = MakeFieldRef(1, 1), key2 = MakeFieldRef(0, 0);
    // Both ways of treating NULL keys are compared, so that the one-pair form cannot drift from
    // the single-field form in either.
    for (NullKeys nullKeys : {NullKeys::Listed, NullKeys::LeftOut}) {
        EXPECT_EQ(BuildOrphanQuery(schema, KeyPairs{{key1}, {key2}}, nullKeys).sql,
                  BuildOrphanQuery(schema, key1, key2, nullKeys).sql);
        EXPECT_EQ(BuildOrphanCountQuery(schema, KeyPairs{{key1}, {key2}}, nullKeys),
                  BuildOrphanCountQuery(schema, key1, key2, nullKeys));
    }
}

TEST(CompositeOrphanQuery, PairsThatMakeNoKeyAreSaidSo) {
    const CDbSchema schema = MakeCatalog({{"t", {{"a", "int"}, {"b", "int"}}}, {"u", {{"x", "int"}, {"y", "int"}}}});
    // An empty problem text means the pairs are usable. The third case mixes t.a and u.y on table
    // 1's side; the fourth uses t.b for two different fields of u.
    const struct {
        KeyPairs pairs;
        const char* problem;
    } cases[] = {
        {{{MakeFieldRef(0, 0), MakeFieldRef(0, 1)}, {MakeFieldRef(1, 0), MakeFieldRef(1, 1)}}, ""},
        {{{MakeFieldRef(0, 0), MakeFieldRef(0, 1)}, {MakeFieldRef(1, 0)}}, "2 fields in table 1 and 1 in table 2"},
        {{{MakeFieldRef(0, 0), MakeFieldRef(1, 1)}, {MakeFieldRef(1, 0), MakeFieldRef(1, 1)}}, "must be of one table"},
        {{{MakeFieldRef(0, 1), MakeFieldRef(0, 1)}, {MakeFieldRef(1, 0), MakeFieldRef(1, 1)}}, "\"t.b\" stands twice"},
        {{{}, {}}, "at least one field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.problem);
        const std::string problem = KeyPairsProblem(schema, c.pairs);
        EXPECT_EQ(problem.empty(), std::string(c.problem).empty()) << problem;
        // An empty string is found at position 0 of any text, so for the usable pairs this line
        // proves nothing and the comparison of emptiness above decides.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

TEST(SqlIdentifier, PlainNamesStayAndOthersAreQuoted) {
    // Reserved words are quoted whatever their letter case. Digits within a name are fine, as in
    // t2, but 123, 1e5 and 0x1F would read as numbers if left bare. Bytes outside ASCII are quoted
    // too, and a doubled backtick keeps the text around it inside one identifier.
    const struct {
        const char* name;
        const char* written;
    } cases[] = {
        {"orders", "orders"},
        {"Customer_ID", "Customer_ID"},
        {"a$b", "a$b"},
        {"t2", "t2"},
        {"_", "_"},
        {"order", "`order`"},
        {"GROUP", "`GROUP`"},
        {"Select", "`Select`"},
        {"desc", "`desc`"},
        {"123", "`123`"},
        {"1e5", "`1e5`"},
        {"0x1F", "`0x1F`"},
        {"my table", "`my table`"},
        {"a-b", "`a-b`"},
        {"x;drop table t", "`x;drop table t`"},
        {"t`; delete from t where `1", "`t``; delete from t where ``1`"},
        {"caf\xc3\xa9", "`caf\xc3\xa9`"},
        {"", "``"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SqlIdentifier(c.name), c.written) << c.name;
    }
}

TEST(RenderValue, TextIsQuotedWithBackslashes) {
    const struct {
        const char* text;
        const char* rendered;
    } cases[] = {
        {"O'Neil", "'O\\'Neil'"},
        {"a\\b", "'a\\\\b'"},
        {"\\'", "'\\\\\\''"},
        {"", "''"},
        {"50% \"off\"\nnext line", "'50% \"off\"\nnext line'"},
        {"\xe6\x97\xa5\xe6\x9c\xac", "'\xe6\x97\xa5\xe6\x9c\xac'"},
        {"x' or '1'='1", "'x\\' or \\'1\\'=\\'1'"},
    };
    for (const auto& c : cases) {
        const auto rendered = RenderValue(c.text, TYPE_OTHER);
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(rendered.has_value()) << c.text;
        EXPECT_EQ(*rendered, c.rendered) << c.text;
    }
    // Six characters, one added backslash and two outer quotes make 9, a check that does not
    // depend on reading the escapes in the literals above.
    EXPECT_EQ(RenderValue("O'Neil", TYPE_OTHER)->size(), 9u);
}

TEST(RenderValue, NumbersMustHaveTheirForm) {
    // An integer is an optional sign and at least one digit, so 12.0 is refused although its value
    // is whole. A real needs a digit on at least one side of the point, which admits "5." and ".5"
    // but not ".", and an exponent needs digits of its own. Surrounding blanks are not trimmed,
    // and empty text is no number in either class.
    const struct {
        const char* text;
        TypeClass typeClass;
        bool accepted;
    } cases[] = {
        {"-12", TYPE_INTEGER, true},    {"+7", TYPE_INTEGER, true},    {"007", TYPE_INTEGER, true},
        {"0", TYPE_INTEGER, true},      {"12.0", TYPE_INTEGER, false}, {"1e3", TYPE_INTEGER, false},
        {" 12", TYPE_INTEGER, false},   {"12 ", TYPE_INTEGER, false},  {"0x1F", TYPE_INTEGER, false},
        {"", TYPE_INTEGER, false},      {"+", TYPE_INTEGER, false},    {"1-1", TYPE_INTEGER, false},
        {"3.14", TYPE_REAL, true},      {"-0.5", TYPE_REAL, true},     {".5", TYPE_REAL, true},
        {"5.", TYPE_REAL, true},        {"1e10", TYPE_REAL, true},     {"2.5E-3", TYPE_REAL, true},
        {"+1E+2", TYPE_REAL, true},     {"42", TYPE_REAL, true},       {".", TYPE_REAL, false},
        {"e5", TYPE_REAL, false},       {"1e", TYPE_REAL, false},      {"1,5", TYPE_REAL, false},
        {" 1.5", TYPE_REAL, false},     {"1.5 ", TYPE_REAL, false},    {"1.2.3", TYPE_REAL, false},
        {"", TYPE_REAL, false},         {"-", TYPE_REAL, false},       {"1e+", TYPE_REAL, false},
        {"1 or 1=1", TYPE_REAL, false},
    };
    for (const auto& c : cases) {
        const auto rendered = RenderValue(c.text, c.typeClass);
        EXPECT_EQ(rendered.has_value(), c.accepted) << "'" << c.text << "' class " << c.typeClass;
        if (rendered) {
            // Accepted text goes into the statement as it was given: 007 stays 007 and +7 keeps
            // its sign.
            EXPECT_EQ(*rendered, c.text);
        }
    }
}

TEST(OrphanDelete, ListKeepsOrderAndBlanks) {
    // The expected text has two blanks after the opening parenthesis and one before the closing
    // one; keys are separated by " , ".
    EXPECT_EQ(BuildOrphanDelete("orders", "customer_id", TYPE_INTEGER, {"7"}),
              "delete from orders where customer_id in (  7 )");
    EXPECT_EQ(BuildOrphanDelete("orders", "customer_id", TYPE_INTEGER, {"9", "-2", "+3"}),
              "delete from orders where customer_id in (  9 , -2 , +3 )");
    // An empty text key is a value and becomes '', whereas the number classes refuse empty text.
    EXPECT_EQ(BuildOrphanDelete("order_items", "product_code", TYPE_OTHER, {"A'1", ""}),
              "delete from order_items where product_code in (  'A\\'1' , '' )");
    EXPECT_EQ(BuildOrphanDelete("select", "key", TYPE_REAL, {"1.5"}),
              "delete from `select` where `key` in (  1.5 )");
}

TEST(OrphanDelete, OneRefusedTextRefusesAll) {
    // The first and last key are valid, but a statement with the middle one left out would hide
    // that a requested key was skipped, so none is built.
    EXPECT_EQ(BuildOrphanDelete("t", "k", TYPE_INTEGER, {"1", "2) or (1=1", "3"}), std::nullopt);
    EXPECT_EQ(BuildOrphanDelete("t", "k", TYPE_REAL, {""}), std::nullopt);
    // With no keys there is nothing to put between the parentheses, and an empty list is not valid
    // SQL.
    EXPECT_EQ(BuildOrphanDelete("t", "k", TYPE_INTEGER, {}), std::nullopt);
}

struct OrphanOnlyCase {
    const char* what;
    // The class alone does not settle how a key is compared: an enum has the integer class here
    // but is matched by its label, which keyType reveals.
    TypeClass keyClass;
    const char* keyType;
    // When false, an empty text may stand for NULL. A text key then has to match both NULL and '',
    // while an integer key, which cannot be an empty string, is matched as NULL alone.
    bool nullsKnown;
    std::vector<DeleteKey> keys;
    std::optional<std::string> condition;  // what follows "... where b.id is null and "
    std::string refused;
};

TEST(OrphanOnlyDelete, TheCheckJoinsConditionAndTheKeysAsText) {
    // The inner cast turns the column into its text and the outer one makes the comparison go by
    // bytes. Without it a case-insensitive collation would let the key 'a' also delete rows
    // holding 'A'.
    const std::string in = "cast( cast( a.parent_id as char ) as binary ) in (  ";
    // Text keys: the column's own comparison finds the rows by its index, the bytes decide.
    const auto both = [&in](const std::string& values) {
        return "( a.parent_id in (  " + values + " ) and " + in + values + " ) )";
    };
    // For enum('2','1','print') a bare 1 would mean the first member, '2', so the label is quoted
    // as '1'. A float is compared by its text because its stored value is often not equal to the
    // decimal literal. A bit column is compared as an unsigned number, so its key text must be
    // one. Type names have to match as a whole word: bitter is handled as ordinary text.
    const OrphanOnlyCase cases[] = {
        {"integer keys by value", TYPE_INTEGER, "int(11)", true, {{"7"}, {"-2"}}, "a.parent_id in (  7 , -2 )", ""},
        {"a known NULL",
         TYPE_INTEGER,
         "int(11)",
         true,
         {{"", true}, {"3"}},
         "( a.parent_id is null or a.parent_id in (  3 ) )",
         ""},
        {"only a NULL", TYPE_OTHER, "varchar(9)", true, {{"", true}}, "a.parent_id is null", ""},
        {"known empty text", TYPE_OTHER, "varchar(9)", true, {{""}}, both("''"), ""},
        {"plain reply, empty text key",
         TYPE_OTHER,
         "varchar(9)",
         false,
         {{""}, {"O'Neil\\"}},
         "( a.parent_id is null or " + both("'' , 'O\\'Neil\\\\'") + " )",
         ""},
        {"plain reply, empty integer key",
         TYPE_INTEGER,
         "int(11)",
         false,
         {{""}, {"4"}},
         "( a.parent_id is null or a.parent_id in (  4 ) )",
         ""},
        {"a real as its text", TYPE_REAL, "float", true, {{"1"}, {"2.5e-7"}}, in + "'1' , '2.5e-7' )", ""},
        {"enum by its label",
         TYPE_INTEGER,
         "enum('2','1','print')",
         true,
         {{"1"}, {"print"}},
         both("'1' , 'print'"),
         ""},
        {"set by its labels", TYPE_INTEGER, "set('int','b')", true, {{"int,b"}}, both("'int,b'"), ""},
        {"binary strings as their bytes",
         TYPE_OTHER,
         "varbinary(16)",
         true,
         {{"A\xff"}},
         "( a.parent_id in (  'A\xff' ) and cast( a.parent_id as binary ) in (  'A\xff' ) )",
         ""},
        {"bit by its value, as the gateway sends it",
         TYPE_OTHER,
         "bit(8)",
         true,
         {{"65"}, {"", true}},
         "( a.parent_id is null or cast( a.parent_id as unsigned ) in (  65 ) )",
         ""},
        {"bit text that is no number", TYPE_OTHER, "bit(8)", true, {{"65"}, {"A"}}, std::nullopt, "A"},
        {"a blob", TYPE_OTHER, "mediumblob", true, {{"x"}},
         "( a.parent_id in (  'x' ) and cast( a.parent_id as binary ) in (  'x' ) )", ""},
        {"bitter is no bit", TYPE_OTHER, "bitter", true, {{"x"}}, both("'x'"), ""},
        {"no integer reads so",
         TYPE_INTEGER,
         "int(11)",
         true,
         {{"1"}, {"1) or (1=1"}},
         std::nullopt,
         "1) or (1=1"},
        {"empty integer text that is not NULL", TYPE_INTEGER, "int(11)", true, {{""}}, std::nullopt, ""},
        {"no keys", TYPE_INTEGER, "int(11)", true, {}, std::nullopt, ""},
    };
    for (const OrphanOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The last member is the type of table 2's key. int(11) keeps the plain "b.id is null"
        // test, so the cases differ in the key condition alone.
        OrphanDeleteRequest request{"categories", "parent_id", "categories", "id",
                                    c.keyClass,   c.keyType,   c.nullsKnown, c.keys, "int(11)"};
        const OrphanOnlyDelete built = BuildOrphanOnlyDelete(request);
        if (c.condition) {
            // "delete a" removes rows of alias a only, which matters here because both aliases
            // name the same table. With the join inside the delete, a listed key that has a
            // partner when the statement runs is left alone.
            EXPECT_EQ(built.statement,
                      "delete a from categories a left join categories b on a.parent_id = b.id "
                      "where b.id is null and " +
                          *c.condition);
        } else {
            EXPECT_EQ(built.statement, std::nullopt);
        }
        // refusedText is empty on success, but also for an empty key list and for a refused key
        // whose text is empty. Whether the Delete was built can be told from statement alone.
        EXPECT_EQ(built.refusedText, c.refused);
    }
}

TEST(OrphanOnlyDelete, NamesThatAreNotPlainAreQuoted) {
    const OrphanOnlyDelete built =
        BuildOrphanOnlyDelete({"order items", "key", "select", "my id", TYPE_OTHER, "text", true, {{"x"}}, "int"});
    EXPECT_EQ(built.statement,
              "delete a from `order items` a left join `select` b on a.`key` = b.`my id` "
              "where b.`my id` is null and ( a.`key` in (  'x' ) and cast( cast( a.`key` as char ) as binary ) "
              "in (  'x' ) )");
}

// The check's test of no partner changes only where table 2's key has the zero-date rule; the count and
// the Delete use the same test.
TEST(OrphanQuery, AZeroDateKeyIsTestedByTheJoinItself) {
    // Table 1's key is a date throughout, so it is table 2's type that selects the test. A
    // precision as in datetime(6) makes no difference, while timestamp and the longer word dated
    // keep the plain form. For a matched row a.k = b.k is true and never NULL, even when both hold
    // the zero date; with no partner b.k is NULL and so is the comparison.
    const struct {
        std::string type2;
        std::string test;
    } cases[] = {
        {"int(11)", "b.k is null"},
        {"varchar(10)", "b.k is null"},
        {"timestamp", "b.k is null"},
        {"year(4)", "b.k is null"},
        {"time", "b.k is null"},
        {"dated", "b.k is null"},
        {"date", "( a.k = b.k ) is null"},
        {"datetime", "( a.k = b.k ) is null"},
        {"datetime(6)", "( a.k = b.k ) is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type2);
        CDbSchema schema = MakeCatalog({{"c", {{"k", "date"}}}, {"p", {{"k", c.type2}}}});
        const FieldRef key1 = MakeFieldRef(0, 0);
        const FieldRef key2 = MakeFieldRef(1, 0);
        EXPECT_EQ(BuildOrphanQuery(schema, key1, key2).sql,
                  "select a.k from c a left join p b on a.k = b.k where " + c.test + " order by a.k");
        EXPECT_EQ(BuildOrphanCountQuery(schema, key1, key2),
                  "select count(*) from c a left join p b on a.k = b.k where " + c.test);
        // The single key is a NULL on a date column. It is tested with "<=> null", which is true
        // for a real NULL only, while "is null" could take the zero date as well.
        const OrphanOnlyDelete remove =
            BuildOrphanOnlyDelete({"c", "k", "p", "k", TYPE_OTHER, "date", true, {{"", true}}, c.type2});
        EXPECT_EQ(remove.statement, "delete a from c a left join p b on a.k = b.k where " + c.test +
                                        " and a.k <=> null");
    }
}

TEST(OrphanDeleteBatches, TheReadBackIsBuiltFromTheRequestWithTheDeletesComparison) {
    // Names that hold pieces of the delete's own text.
    const OrphanDeleteBatches built = BuildOrphanDeleteBatches(
        {"v b on a.id = b.w", " where b.x", "t", "k", TYPE_OTHER, "varbinary(4)", true, {{"A\xff"}, {"", true}},
         "int"});
    ASSERT_EQ(built.batches.size(), 1u);
    // One key condition serves both statements, so the read-back looks for the same rows that the
    // delete was told to remove.
    const std::string keys = "( a.` where b.x` is null or ( a.` where b.x` in (  'A\xff' ) and cast( a.` where "
                             "b.x` as binary ) in (  'A\xff' ) ) )";
    EXPECT_EQ(built.batches[0].statement,
              "delete a from `v b on a.id = b.w` a left join t b on a.` where b.x` = b.k where b.k is null and " +
                  keys);
    // The read-back leaves out the join and therefore finds listed keys that still have rows, with
    // or without a partner. The NULL test is a column of its own beside the bytes, which keeps
    // NULL apart from an empty string.
    EXPECT_EQ(built.batches[0].remainingQuery,
              "select distinct a.` where b.x` is null , cast( a.` where b.x` as binary ) from `v b on a.id = b.w` "
              "a where " +
                  keys);
}

TEST(OrphanDeleteBatches, EachStatementKeepsToTheSizeAndTheKeysToTheirOrder) {
    OrphanDeleteRequest request{"c", "k", "p", "k", TYPE_INTEGER, "int(11)", true, {}, "int(11)"};
    for (int k = 0; k < 1000; ++k) {
        request.keys.push_back({std::to_string(k)});
    }
    request.keys.push_back({"", true});
    const std::size_t limit = 600;
    const OrphanDeleteBatches built = BuildOrphanDeleteBatches(request, limit);
    // The fixed text takes 79 characters and a three-digit key with its separator 6, so 600
    // characters hold about 87 such keys. The 1000 numbers therefore need more than 10 statements.
    ASSERT_GT(built.batches.size(), 10u);
    // Index of the key the next batch must start with. Adding keyCount each time proves that the
    // batches follow on from one another with no gap, overlap or change of order.
    std::size_t next = 0;
    for (const OrphanDeleteBatch& batch : built.batches) {
        EXPECT_LE(batch.statement.size(), limit);
        EXPECT_EQ(batch.firstKey, next);
        EXPECT_GT(batch.keyCount, 0u);
        // The blank after the key is part of the search, so that key 8 is not found in a list
        // beginning with 87.
        EXPECT_NE(batch.statement.find(" in (  " + request.keys[batch.firstKey].text + " "), std::string::npos)
            << batch.statement;
        next += batch.keyCount;
    }
    EXPECT_EQ(next, request.keys.size());
    // The NULL key goes with the batch that holds it, as its NULL test.
    EXPECT_NE(built.batches.back().statement.find("a.k is null"), std::string::npos);
    // The search is for alias a: "b.k is null" is the test for a missing partner and stands in the
    // first statement too.
    EXPECT_EQ(built.batches.front().statement.find("a.k is null"), std::string::npos);

    // A key longer than the limit has a statement of its own; a refused key refuses the whole Delete.
    request.keys = {{"1"}, {std::string(700, '9')}, {"2"}};
    // Key 1 cannot share a statement with the 700 digits, and key 2 may not move forward to join
    // key 1, since batches keep the order of the keys.
    EXPECT_EQ(BuildOrphanDeleteBatches(request, limit).batches.size(), 3u);
    request.keys.push_back({"x"});
    const OrphanDeleteBatches refused = BuildOrphanDeleteBatches(request, limit);
    // The three batches that could be built before "x" are not returned either, so a caller never
    // gets part of a refused Delete.
    EXPECT_TRUE(refused.batches.empty());
    EXPECT_EQ(refused.refusedText, "x");
}

TEST(CompositeDeleteBatches, EveryPairInTheJoinTheKeysInRowListsAndNullPartsOnTheirOwn) {
    CompositeDeleteRequest request;
    request.table1 = "lines";
    request.table2 = "stock";
    request.nullsKnown = true;
    request.parts = {{"part", "part", TYPE_OTHER, "varchar(20)", "varchar(20)"},
                     {"supplier", "supplier", TYPE_INTEGER, "int(11)", "int(11)"}};
    // Two complete keys surround one with NULL in its first part and one with NULL in its second,
    // which exercises both forms of the condition in one statement.
    request.keys = {{{"bolt", false}, {"2", false}}, {{"", true}, {"2", false}}, {{"O'Neil", false}, {"", true}},
                    {{"nut", false}, {"1", false}}};
    const OrphanDeleteBatches built = BuildCompositeDeleteBatches(request, SIZE_MAX);
    ASSERT_EQ(built.batches.size(), 1u);
    const std::string part = "cast( cast( a.part as char ) as binary )";
    // Complete keys are gathered into row lists, written once in the columns' own comparison and
    // once with part as bytes. A row list never matches NULL, so a key with a NULL part gets its
    // own bracket, where that part is tested with "is null". The supplier is a number and needs no
    // cast.
    const std::string keys = "( ( ( a.part , a.supplier ) in ( ( 'bolt' , 2 ) , ( 'nut' , 1 ) ) and ( " + part +
                             " , a.supplier ) in ( ( 'bolt' , 2 ) , ( 'nut' , 1 ) ) ) or ( a.part is null and "
                             "a.supplier = 2 ) or ( " + part + " = 'O\\'Neil' and a.supplier is null ) )";
    EXPECT_EQ(built.batches[0].statement,
              "delete a from `lines` a left join stock b on a.part = b.part and a.supplier = b.supplier where "
              "b.part is null and " + keys);
    // Two columns come back for each part, its NULL test and then its value, in the order of the
    // parts.
    EXPECT_EQ(built.batches[0].remainingQuery, "select distinct a.part is null , " + part +
                                                   " , a.supplier is null , a.supplier from `lines` a where " + keys);
    // The count covers the keys with NULL parts as well as the two in the row lists.
    EXPECT_EQ(built.batches[0].keyCount, 4u);

    // Small batches keep the keys in order and each batch to its own.
    const OrphanDeleteBatches small = BuildCompositeDeleteBatches(request, 1);
    ASSERT_EQ(small.batches.size(), 4u);
    for (std::size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(small.batches[b].firstKey, b);
        EXPECT_EQ(small.batches[b].keyCount, 1u);
    }
    EXPECT_NE(small.batches[1].statement.find("where b.part is null and ( ( a.part is null and a.supplier = 2 ) )"),
              std::string::npos)
        << small.batches[1].statement;

    // A number part that reads as no number refuses the whole Delete.
    request.keys.push_back({{"bolt", false}, {"2x", false}});
    const OrphanDeleteBatches refused = BuildCompositeDeleteBatches(request, SIZE_MAX);
    EXPECT_TRUE(refused.batches.empty());
    // The refused text is that of the single part, not of the whole key.
    EXPECT_EQ(refused.refusedText, "2x");
}

TEST(RowInsert, StatementShapeNullsAndDefaults) {
    // The key is the first column of the insert, and the further fields follow in the order given.
    const InsertField key{"k", TYPE_OTHER, "a"};
    EXPECT_EQ(BuildRowInsert("t", key, {}).statement, "insert into t(k) values ('a')");
    // NULL and DEFAULT are keywords whatever the box held; the server fills in a default itself, so an
    // expression such as current_timestamp() is evaluated, not stored as its text.
    EXPECT_EQ(BuildRowInsert("t", key,
                             {{"x", TYPE_INTEGER, "", InsertValue::Null},
                              {"made", TYPE_OTHER, "current_timestamp()", InsertValue::Default},
                              {"d", TYPE_OTHER, "2024-01-01", InsertValue::Null, "date"}})
                  .statement,
              "insert into t(k , x , made , d) values ('a' , NULL , DEFAULT , NULL)");

    // Each value is written by its own class: text is quoted with its quote and backslash escaped,
    // and numbers go in bare as they were entered. The empty note becomes '' and not NULL.
    const RowInsert full = BuildRowInsert("customers", {"id", TYPE_INTEGER, "12"},
                                          {{"name", TYPE_OTHER, "O'Neil \\ Co"},
                                           {"note", TYPE_OTHER, ""},
                                           {"score", TYPE_REAL, "2.5E-3"},
                                           {"group", TYPE_INTEGER, "-4"}});
    EXPECT_EQ(full.statement,
              "insert into customers(id , name , note , score , `group`) values (12 , 'O\\'Neil \\\\ "
              "Co' , '' , 2.5E-3 , -4)");
    EXPECT_EQ(full.rejectedField, "");
    // An empty text key is a valid value, unlike an empty number key, which is refused.
    EXPECT_EQ(BuildRowInsert("t", {"k", TYPE_OTHER, ""}, {}).statement, "insert into t(k) values ('')");
    // Not even a stray value kind makes the key NULL or a default.
    EXPECT_EQ(BuildRowInsert("t", {"k", TYPE_OTHER, "z", InsertValue::Null}, {}).statement,
              "insert into t(k) values ('z')");
}

TEST(RowInsert, BitValuesAreWrittenAsNumbers) {
    // The gateway reads a BIT(8) key 'C' as 67; quoted, '67' would be two bytes too many for the field.
    EXPECT_EQ(BuildRowInsert("p", {"k", TYPE_OTHER, "67", InsertValue::Text, "bit(8)"},
                             {{"flag", TYPE_OTHER, "b'1'", InsertValue::Text, "bit(1)"},
                              {"mask", TYPE_OTHER, "0", InsertValue::Text, "bit"}})
                  .statement,
              "insert into p(k , flag , mask) values (67 , b'1' , 0)");
    // Accepted forms are plain digits and b'...' holding binary digits. These fail by being empty,
    // quoted, signed, split by a blank, holding the digit 2, lacking the closing quote, being
    // hexadecimal, or being a letter.
    for (const char* refused : {"", "'67'", "-1", "6 7", "b'2'", "b'1", "0x41", "A"}) {
        const RowInsert insert =
            BuildRowInsert("p", {"k", TYPE_INTEGER, "1"}, {{"flag", TYPE_OTHER, refused, InsertValue::Text, "bit(4)"}});
        EXPECT_FALSE(insert.statement.has_value()) << refused;
        // The key is valid in this insert, so the name reported has to be that of the bit field.
        EXPECT_EQ(insert.rejectedField, "flag") << refused;
    }
}

TEST(RowInsert, FirstRefusedFieldIsNamed) {
    // The key is checked first and then the further fields in their order, and the first refusal
    // is reported. In the last case ok passes, qty stops at 12a, and later is not named although
    // zz is no integer either.
    const struct {
        const char* what;
        InsertField key;
        std::vector<InsertField> extra;
        const char* rejected;
    } cases[] = {
        {"empty integer key", {"id", TYPE_INTEGER, ""}, {}, "id"},
        {"empty real key", {"id", TYPE_REAL, ""}, {}, "id"},
        // An empty number box is no value: NULL is a choice of its own.
        {"empty integer field", {"id", TYPE_INTEGER, "1"}, {{"n", TYPE_INTEGER, ""}}, "n"},
        {"key before extra fields", {"id", TYPE_INTEGER, "x"}, {{"n", TYPE_INTEGER, "y"}}, "id"},
        {"letters in an integer field",
         {"id", TYPE_INTEGER, "1"},
         {{"ok", TYPE_REAL, "1.5"}, {"qty", TYPE_INTEGER, "12a"}, {"later", TYPE_INTEGER, "zz"}},
         "qty"},
    };
    for (const auto& c : cases) {
        const RowInsert insert = BuildRowInsert("t", c.key, c.extra);
        // A refusal leaves no statement, so an insert without the refused field cannot be sent by
        // mistake.
        EXPECT_FALSE(insert.statement.has_value()) << c.what;
        EXPECT_EQ(insert.rejectedField, c.rejected) << c.what;
    }
}

}  // namespace
