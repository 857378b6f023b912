// What the copy of deleted rows decides without a server: how a column's value is read and written back,
// and when the question before a Delete must say that the table has no key that names a row.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "statements/DeletedRows.h"
#include "support/CatalogBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

// The kind has to follow from the type's leading name and not from words further in:
// enum('int','float') is Text although it contains both int and float, and set('bit') is Text too.
// A length or unsigned after the name changes nothing. timestamp has a kind of its own, while
// datetime, date and time go as Text.
TEST(DeletedRowsTest, EachColumnTypeIsCopiedInTheFormThatKeepsItsValue) {
    const std::vector<std::pair<std::string, CopyKind>> types = {
        {"int(11)", CopyKind::Number},
        {"bigint(20) unsigned", CopyKind::Number},
        {"decimal(30,10)", CopyKind::Number},
        {"year(4)", CopyKind::Number},
        {"float", CopyKind::Float},
        {"double precision", CopyKind::Float},
        {"double(10,2) unsigned", CopyKind::Float},
        {"bit(5)", CopyKind::Bit},
        {"timestamp(6)", CopyKind::Timestamp},
        {"datetime(6)", CopyKind::Text},
        {"date", CopyKind::Text},
        {"time(3)", CopyKind::Text},
        {"varbinary(8)", CopyKind::Bytes},
        {"longblob", CopyKind::Bytes},
        {"point", CopyKind::Bytes},
        {"varchar(20)", CopyKind::Text},
        {"enum('int','float')", CopyKind::Text},
        {"set('bit')", CopyKind::Text},
        {"json", CopyKind::Text},
        {"tinytext", CopyKind::Text},
    };
    for (const auto& [type, kind] : types) {
        // The cast hands gtest a plain char to compare and print; the type's text is added so that
        // a failure names its row of the table.
        EXPECT_EQ(static_cast<char>(CopyKindOf(type)), static_cast<char>(kind)) << type;
    }
}

TEST(DeletedRowsTest, TheQuestionSaysWhenNoKeyNamesARow) {
    struct Case {
        const char* what;
        std::vector<CatalogField> fields;
        bool nullableUnique = false;
        bool said;
    };
    const std::vector<Case> cases = {
        {"a primary key", {{"id", "int(11)", "PRI"}, {"k", "int(11)"}}, false, false},
        {"a unique NOT NULL key", {{"code", "varchar(8)", "UNI"}, {"k", "int(11)"}}, false, false},
        {"a unique key that takes NULL", {{"code", "varchar(8)", "UNI"}, {"k", "int(11)"}}, true, true},
        {"no key at all", {{"id", "int(11)"}, {"k", "int(11)", "MUL"}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDbSchema schema = MakeCatalog({{"orders", c.fields}});
        FieldFacts facts;
        facts.nullable = c.nullableUnique;
        // The flag goes on field 0 of table 0, the column that holds the key in the cases that
        // have one. The two UNI cases have the same fields, so this flag alone turns the note on
        // for the second.
        schema.SetFacts(0, 0, facts);
        const std::string note = DeleteWithoutRowKeyNote(schema, 0);
        EXPECT_EQ(!note.empty(), c.said) << note;
        if (c.said) {
            EXPECT_TRUE(note.starts_with("orders has no primary key and no unique key of NOT NULL columns"))
                << note;
        }
    }
    // An index past the end of an empty schema has to give an empty note, with no table read.
    EXPECT_EQ(DeleteWithoutRowKeyNote(CDbSchema(), 3), "");
}

// A copy written from a reply, read back whole, and refused for each kind of damage before any request
// goes out.
TEST(DeletedRowsTest, ACopyReadsBackWholeAndAnyDamageIsRefusedBeforeARequestGoes) {
    // mkdtemp writes the final name over the XXXXXX, so this has to be a writable array and not a
    // pointer to a literal. The subfolder below is not made here: Create has to succeed without
    // it.
    char name[] = "/tmp/keelwick-copy-test-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string folder = std::string(name) + "/deleted";
    // On the wire a tab inside a value is a backslash and a t, and NULL is \N; the C++ source
    // doubles those backslashes. The first note therefore decodes to the three bytes a, tab, b.
    ScriptedGateway gateway({ScriptedResponse::Http("ok!\nid\tnote\t\n1\ta\\tb\t\n2\t\\N\t\nend! 2\n",
                                                    "200 OK", {"X-Keelwick-Reply: 2"})});
    // The last member holds indexes into the columns: 0 makes id the row key, which is why the
    // keys read back below are 1 and 2.
    DeleteTable table{"shop",
                      "orders",
                      {{"id", "int(11)", CopyKind::Number, false}, {"note", "text", CopyKind::Text, false}},
                      {0}};
    CDeletedRowsFile copy;
    std::string error;
    ASSERT_TRUE(copy.Create(folder, table, error)) << error;
    gateway.query.Query("select a.id , a.note from orders a");
    ASSERT_EQ(gateway.query.GetError(), "");
    std::vector<std::string> keys;
    // The rows come from the reply the query object holds, so the select has to have run first.
    // The same call writes them to the copy and hands back their keys in reply order.
    ASSERT_TRUE(copy.AppendBatch(gateway.query, keys, error)) << error;
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2"}));
    ASSERT_TRUE(copy.Finish(error)) << error;

    std::stringstream text;
    text << std::ifstream(copy.Path(), std::ios::binary).rdbuf();
    const std::string whole = text.str();
    // A value is stored as = and the hex of its bytes, so 1 becomes =31 and a, tab, b becomes
    // =610962. NULL is a bare N, which keeps it apart from any text.
    EXPECT_NE(whole.find("-- row =31 =610962\n-- row =32 N\n"), std::string::npos) << whole;
    // The SQL form follows the column's kind: the number stands bare, the text is a hex literal
    // with its character set. Setting id to itself leaves a row that is already there as it is.
    EXPECT_NE(
        whole.find(" values ( 1 , _utf8mb4 x'610962' ) , ( 2 , NULL ) on duplicate key update id = id;\n"),
        std::string::npos)
        << whole;
    std::vector<DeletedRowsCopy> listed = ListDeletedRowCopies(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].problem, "");
    EXPECT_EQ(listed[0].database, "shop");
    EXPECT_EQ(listed[0].table, "orders");
    EXPECT_EQ(listed[0].rows, 2);

    const std::size_t row = whole.find("-- row =31");
    // Each function takes the whole text by value, so damages do not add up from one case to the
    // next.
    const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> damages = {
        {"empty", [](std::string) { return std::string(); }},
        {"not a copy", [](std::string t) { return t.replace(0, t.find('\n'), "-- something else"); }},
        {"a value that is no hex",
         [row](std::string t) {
             // From the start of the line, offset 8 is the first hex digit after the = sign, so
             // =31 becomes =z1.
             t[row + 8] = 'z';
             return t;
         }},
        {"a row short of a value", [row](std::string t) { return t.erase(row + 10, 8); }},
        {"another table named",
         [](std::string t) {
             const std::size_t at = t.find("-- table ") + 9;
             // Changes the character whatever it was: a 6 becomes 7 and anything else becomes 6.
             t[at] = t[at] == '6' ? '7' : '6';
             return t;
         }},
        {"the end mark's count",
         [](std::string t) {
             t[t.rfind("-- end ") + 7] = '3';
             return t;
         }},
        {"cut to its head", [](std::string t) { return t.substr(0, t.find("-- row")); }},
        {"a copy in the first form, SQL only",
         [](std::string) {
             // This text has inserts that would run and an end line, and still has to be refused.
             return std::string(
                 "-- Rows deleted from orders of database shop; each line puts some of them back.\n"
                 "insert into orders ( id , note ) values ( 1 , 'a' );\n-- end of copy\n");
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        // The temporary stream is closed at the end of this statement, so the damaged text is on
        // disk before the folder is listed.
        std::ofstream(copy.Path(), std::ios::binary | std::ios::trunc) << damage(whole);
        listed = ListDeletedRowCopies(folder);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_NE(listed[0].problem, "");
        // The select above has already been counted, so the check compares the number before and
        // after the restore instead of expecting zero.
        const std::size_t requests = gateway.server.Requests().size();
        const RestoreResult result = RestoreDeletedRows(gateway.query, copy.Path(), {"shop", "orders"});
        EXPECT_NE(result.error, "");
        EXPECT_EQ(gateway.server.Requests().size(), requests);
    }
    std::filesystem::remove_all(name);
}

}  // namespace
