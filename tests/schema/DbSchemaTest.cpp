/*
 * Checks how a type's text is classed, how ASCII text is lower-cased, how a table and field index
 * are packed into one number, and how CDbSchema stores its catalog. The catalog is filled from the
 * outside in: the table count, then a table's field count, then its fields, and flags and keys
 * last, because storing a field clears them. Reading with a bad index gives -1 or an empty string,
 * or leaves the caller's variables as they were, which the tests show by filling them beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"

namespace {

// The class comes from the type's own name, not from a word somewhere in its text: "point" holds "int",
// an enum's labels may hold "float", and neither is a number.
TEST(ClassifyType, TheTypesNameDecides) {
    // The name has to match as a whole: "interval" begins with "int" and is still TYPE_OTHER. A
    // width in brackets or a trailing "unsigned" or "zerofill" does not change the class.
    const struct {
        const char* type;
        TypeClass expected;
    } cases[] = {
        {"int(11) unsigned", TYPE_INTEGER},
        {"int unsigned zerofill", TYPE_INTEGER},
        {"tinyint(4)", TYPE_INTEGER},
        {"smallint(6)", TYPE_INTEGER},
        {"bigint(20)", TYPE_INTEGER},
        {"mediumint(9)", TYPE_INTEGER},
        {"integer", TYPE_INTEGER},
        {"float(7,4)", TYPE_REAL},
        {"double", TYPE_REAL},
        {"double unsigned", TYPE_REAL},
        {"double precision", TYPE_REAL},
        {"decimal(10,2)", TYPE_REAL},
        {"numeric(5,2)", TYPE_REAL},
        {"point", TYPE_OTHER},
        {"multipoint", TYPE_OTHER},
        {"linestring", TYPE_OTHER},
        {"geometrycollection", TYPE_OTHER},
        {"enum('float','int')", TYPE_OTHER},
        {"set('decimal')", TYPE_OTHER},
        {"varchar(255)", TYPE_OTHER},
        {"datetime", TYPE_OTHER},
        {"interval", TYPE_OTHER},
        {"bit(8)", TYPE_OTHER},
        {"text", TYPE_OTHER},
        {"", TYPE_OTHER},
        {"INT", TYPE_OTHER},  // the text is expected in lower case already
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyType(c.type), c.expected) << c.type;
    }
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
    EXPECT_EQ(AsciiLower("INT(11) UNSIGNED"), "int(11) unsigned");
    // C3 89 is a capital E with acute in UTF-8. Its bytes must pass unchanged, while the T between
    // the two letters is lowered.
    EXPECT_EQ(AsciiLower("ENUM('\xC3\x89T\xC3\x89')"), "enum('\xC3\x89t\xC3\x89')");
    // These characters are the direct neighbours of A to Z and a to z in ASCII, so a range check
    // that is off by one shows here.
    EXPECT_EQ(AsciiLower("[@Z`{]"), "[@z`{]");
}

TEST(FieldRef, PacksTableLowAndFieldHigh) {
    const FieldRef ref = MakeFieldRef(3, 7);
    // 7 << 16 is 458752, and with the table index 3 in the low half the result is 458755.
    EXPECT_EQ(ref, (7 << 16) | 3);
    EXPECT_EQ(FieldRefTable(ref), 3);
    EXPECT_EQ(FieldRefField(ref), 7);
    // 40000 << 16 is above INT32_MAX, so this field index reaches the top bit of 32 and must still
    // come back as a positive number.
    const FieldRef high = MakeFieldRef(65534, 40000);
    EXPECT_EQ(FieldRefTable(high), 65534);
    EXPECT_EQ(FieldRefField(high), 40000);
    // The pair with both halves full is taken by NO_FIELD, so it cannot stand for a real field.
    EXPECT_EQ(MakeFieldRef(65535, 65535), NO_FIELD);
}

TEST(DbSchema, NewCatalogAnswersForEveryIndex) {
    CDbSchema schema;
    EXPECT_EQ(schema.GetTableCount(), 0);
    std::string name = "kept";
    // GetTable returns the number of fields, so -1 for a missing table differs from 0 for a table
    // without fields.
    EXPECT_EQ(schema.GetTable(0, name), -1);
    EXPECT_EQ(name, "kept");
    EXPECT_EQ(schema.GetFlags(0, 0), -1);
    EXPECT_EQ(schema.GetDefault(0, 0), "");
}

TEST(DbSchema, TablesAndFieldsAreStoredWithLowerCaseTypes) {
    CDbSchema schema;
    schema.SetTableCount(3);
    ASSERT_EQ(schema.GetTableCount(), 3);
    for (int t = 0; t < 3; ++t) {
        // Set before each call to show that a valid index overwrites the name even when the stored
        // one is empty.
        std::string name = "kept";
        EXPECT_EQ(schema.GetTable(t, name), 0);
        EXPECT_EQ(name, "");
    }
    schema.SetTableName(1, "Orders");
    schema.SetFieldCount(1, 2);
    // Kept in a variable so that the check below can see that lower-casing works on a copy.
    const std::string type = "INT(11) UNSIGNED";
    schema.SetField(1, 0, "ID", type, "NULL");
    schema.SetField(1, 1, "Total", "DECIMAL(10,2)", "0.00");
    EXPECT_EQ(type, "INT(11) UNSIGNED") << "the caller's text is not changed";

    std::string name;
    EXPECT_EQ(schema.GetTable(1, name), 2);
    EXPECT_EQ(name, "Orders");
    std::string fieldName;
    std::string fieldType;
    TypeClass typeClass = 0;
    schema.GetField(1, 0, fieldName, fieldType, typeClass);
    EXPECT_EQ(fieldName, "ID");
    EXPECT_EQ(fieldType, "int(11) unsigned");
    // The type was given in upper case, and ClassifyType gives TYPE_OTHER for "INT". The class is
    // therefore right only if the text is lowered before it is classed.
    EXPECT_EQ(typeClass, TYPE_INTEGER);
    EXPECT_EQ(schema.GetFlags(1, 0), 0);
    // The default is kept as plain text, so "NULL" comes back as those four letters.
    EXPECT_EQ(schema.GetDefault(1, 0), "NULL");
    schema.GetField(1, 1, fieldName, fieldType, typeClass);
    EXPECT_EQ(fieldType, "decimal(10,2)");
    EXPECT_EQ(typeClass, TYPE_REAL);
    EXPECT_EQ(schema.GetDefault(1, 1), "0.00");
}

TEST(DbSchema, StoringOrRemakingFieldsClearsFlagsAndKeys) {
    CDbSchema schema;
    schema.SetTableCount(1);
    schema.SetFieldCount(0, 2);
    schema.SetField(0, 0, "a", "int", "");
    schema.SetField(0, 1, "b", "int", "");
    schema.SetFlags(0, 0, SEL_TABLE1 | SEL_TABLE2);
    schema.SetFlags(0, 1, SEL_TABLE2);
    schema.SetKey(0, 0, "PRI");
    schema.SetKey(0, 1, "UNI");
    // The two selection flags are separate bits that add up to 3, so one field can be selected for
    // both sides.
    EXPECT_EQ(schema.GetFlags(0, 0), 3);
    EXPECT_EQ(schema.GetKey(0, 0), "PRI");
    // Storing the same values again still resets this field's flags and key; the checks on field 1
    // show that its neighbour is left alone.
    schema.SetField(0, 0, "a", "int", "");
    EXPECT_EQ(schema.GetFlags(0, 0), 0);
    EXPECT_EQ(schema.GetKey(0, 0), "");
    EXPECT_EQ(schema.GetFlags(0, 1), SEL_TABLE2);
    EXPECT_EQ(schema.GetKey(0, 1), "UNI");
    // The count is unchanged, yet the call makes all fields of the table anew, so names, types,
    // flags and keys are lost.
    schema.SetFieldCount(0, 2);
    EXPECT_EQ(schema.GetFlags(0, 1), 0);
    EXPECT_EQ(schema.GetKey(0, 1), "");
    std::string name = "kept";
    std::string type = "kept";
    TypeClass typeClass = 99;
    // The index is valid, so the empty name and type of the new field replace the text set above.
    schema.GetField(0, 1, name, type, typeClass);
    EXPECT_EQ(name, "");
    EXPECT_EQ(type, "");
}

TEST(DbSchema, InvalidIndexesChangeNothing) {
    CDbSchema schema;
    schema.SetTableCount(2);
    schema.SetTableName(0, "t");
    schema.SetFieldCount(0, 1);
    schema.SetField(0, 0, "f", "varchar(20)", "d");
    schema.SetFlags(0, 0, SEL_TABLE1);
    schema.SetKey(0, 0, "MUL");

    // With two tables, -1 and 2 lie just outside the valid range 0 to 1. Each setter must ignore
    // them, and each getter must report nothing found.
    for (int t : {-1, 2, INT32_MIN}) {
        schema.SetKey(t, 0, "PRI");
        EXPECT_EQ(schema.GetKey(t, 0), "");
        schema.SetTableName(t, "x");
        schema.SetFieldCount(t, 5);
        schema.SetField(t, 0, "x", "int", "x");
        schema.SetFlags(t, 0, 3);
        std::string name = "kept";
        EXPECT_EQ(schema.GetTable(t, name), -1);
        EXPECT_EQ(name, "kept");
        EXPECT_EQ(schema.GetFlags(t, 0), -1);
        EXPECT_EQ(schema.GetDefault(t, 0), "");
        std::string type = "kept";
        TypeClass typeClass = 42;
        schema.GetField(t, 0, name, type, typeClass);
        EXPECT_EQ(name, "kept");
        EXPECT_EQ(type, "kept");
        EXPECT_EQ(typeClass, 42);
    }
    // Table 0 has one field, so 1 is the first index past the end. 65536 would become 0 if it were
    // cut to 16 bits, and would then hit the real field.
    for (int f : {-1, 1, 65536, INT32_MIN, INT32_MAX}) {
        schema.SetField(0, f, "x", "int", "x");
        schema.SetFlags(0, f, 3);
        schema.SetKey(0, f, "PRI");
        EXPECT_EQ(schema.GetFlags(0, f), -1);
        EXPECT_EQ(schema.GetKey(0, f), "");
        EXPECT_EQ(schema.GetDefault(0, f), "");
        std::string name = "kept";
        std::string type = "kept";
        TypeClass typeClass = 42;
        schema.GetField(0, f, name, type, typeClass);
        EXPECT_EQ(name, "kept");
        EXPECT_EQ(type, "kept");
        EXPECT_EQ(typeClass, 42);
    }
    // After all the ignored calls, the values set at the start must still be there, and table 1
    // must still have no fields.
    std::string name;
    EXPECT_EQ(schema.GetTable(0, name), 1);
    EXPECT_EQ(name, "t");
    EXPECT_EQ(schema.GetTable(1, name), 0);
    EXPECT_EQ(schema.GetFlags(0, 0), SEL_TABLE1);
    EXPECT_EQ(schema.GetDefault(0, 0), "d");
    EXPECT_EQ(schema.GetKey(0, 0), "MUL");

    // A negative count acts as 0, so this removes the tables.
    schema.SetTableCount(-3);
    EXPECT_EQ(schema.GetTableCount(), 0);
    schema.SetTableCount(1);
    // The same holds for fields: the table stays valid and reports 0, not -1.
    schema.SetFieldCount(0, -1);
    EXPECT_EQ(schema.GetTable(0, name), 0);
}

}  // namespace
