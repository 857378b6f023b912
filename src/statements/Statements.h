#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"

struct OrphanQuery {
    std::string sql;
    std::string keyName;  // the key-1 field's name, as the catalog holds it
};

// Rows of table 1 (alias a) whose key-1 value has no equal key-2 value in table 2 (alias b).
OrphanQuery BuildOrphanQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2);

// delete from <table> where <key> in (  v1 , v2 ); nullopt when a key text is rejected.
// A plain membership test: it deletes every row with such a key, orphan or not, as the database's
// collation and conversions compare it. Rows of a check are deleted with BuildOrphanOnlyDelete.
std::optional<std::string> BuildOrphanDelete(const std::string& tableName, const std::string& keyName,
                                             TypeClass keyClass, const std::vector<std::string>& keyTexts);

// One selected key of a check's result, as the result set holds it.
struct DeleteKey {
    std::string text;
    bool isNull = false;
};

// The record of the last check that a Delete acts on.
struct OrphanDeleteRequest {
    std::string table1;
    std::string key1Name;
    std::string table2;
    std::string key2Name;
    TypeClass keyClass = TYPE_OTHER;  // of the key-1 field
    std::string keyType;              // the key-1 field's type text, as the catalog holds it
    // Whether the check's reply told NULL from empty text (CDbQuery::KnowsNulls). When it did not, an
    // empty key text stands for a NULL key and for an empty one.
    bool nullsKnown = false;
    std::vector<DeleteKey> keys;  // in list order, each text once
};

struct OrphanOnlyDelete {
    std::optional<std::string> statement;
    std::string refusedText;  // when there is no statement: the key text that was refused
};

// The delete of the selected rows of table 1 that are still orphans when it runs: the check's own
// left join is part of it, so a row that has a parent by the database's comparison is never deleted.
//   delete a from <t1> a left join <t2> b on a.<k1> = b.<k2> where b.<k2> is null
//     and ( a.<k1> is null or cast( cast( a.<k1> as char ) as binary ) in (  'v1' , 'v2' ) )
// The keys are compared as the texts the gateway returned, byte for byte: the server writes each key
// as text in the connection's character set (a binary string, blob or bit value as its bytes), so no
// collation, rounding or enum index takes part. A
// key of an integer or real type (not enum or set) whose text fails the number rule is refused, as
// no value of that type reads so. No statement and no refusal for an empty list of keys.
OrphanOnlyDelete BuildOrphanOnlyDelete(const OrphanDeleteRequest& request);

// What goes into the insert for one field: its text rendered by the field's type, the keyword NULL, or
// the keyword DEFAULT, by which the server itself supplies the field's default (an expression such as
// current_timestamp() included) exactly as an insert without the field would.
enum class InsertValue { Text, Null, Default };

struct InsertField {
    std::string name;
    TypeClass typeClass = TYPE_OTHER;
    std::string text;
    InsertValue value = InsertValue::Text;
    // The field's type text as the catalog holds it; a BIT field takes a number, never quoted text.
    std::string type = {};
};

struct RowInsert {
    std::optional<std::string> statement;
    std::string rejectedField;  // set when statement is empty: the first field whose text was refused
};

// insert into <table>(k , f1 , f2) values (v , v1 , v2). The key is always a value of its own; a number
// or BIT field's text must be a number of its kind (an empty one is refused, since NULL is asked for
// with InsertValue::Null and never read from an empty box).
RowInsert BuildRowInsert(const std::string& tableName, const InsertField& key,
                         const std::vector<InsertField>& extra);
