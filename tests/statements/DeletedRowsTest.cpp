// What the copy of deleted rows decides without a server: how a column's value is read and written back,
// and when the question before a Delete must say that the table has no key that names a row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statements/DeletedRows.h"
#include "support/CatalogBuilder.h"

namespace {

TEST(DeletedRowsTest, EachColumnTypeIsCopiedInTheFormThatKeepsItsValue) {
    const std::vector<std::pair<std::string, CopyKind>> types = {
        {"int(11)", CopyKind::Number},           {"bigint(20) unsigned", CopyKind::Number},
        {"decimal(30,10)", CopyKind::Number},    {"year(4)", CopyKind::Number},
        {"float", CopyKind::Float},              {"double precision", CopyKind::Float},
        {"double(10,2) unsigned", CopyKind::Float}, {"bit(5)", CopyKind::Bit},
        {"timestamp(6)", CopyKind::Timestamp},   {"datetime(6)", CopyKind::Text},
        {"date", CopyKind::Text},                {"time(3)", CopyKind::Text},
        {"varbinary(8)", CopyKind::Bytes},       {"longblob", CopyKind::Bytes},
        {"point", CopyKind::Bytes},              {"varchar(20)", CopyKind::Text},
        {"enum('int','float')", CopyKind::Text}, {"set('bit')", CopyKind::Text},
        {"json", CopyKind::Text},                {"tinytext", CopyKind::Text},
    };
    for (const auto& [type, kind] : types) {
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
        schema.SetFacts(0, 0, facts);
        const std::string note = DeleteWithoutRowKeyNote(schema, 0);
        EXPECT_EQ(!note.empty(), c.said) << note;
        if (c.said) {
            EXPECT_TRUE(note.starts_with("orders has no primary key and no unique key of NOT NULL columns")) << note;
        }
    }
    EXPECT_EQ(DeleteWithoutRowKeyNote(CDbSchema(), 3), "");
}

}  // namespace
