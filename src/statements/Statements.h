#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"

struct OrphanQuery {
    std::string sql;
    std::string keyName;  // the key-1 field's name, as the catalog holds it
};

// Whether a check lists the rows whose key-1 value is NULL. A NULL refers to no row at all, so the foreign
// keys of SQL accept it; the check lists such rows unless the operator leaves them out.
enum class NullKeys { Listed, LeftOut };

// Rows of table 1 (alias a) whose key-1 value has no equal key-2 value in table 2 (alias b). With the
// NULL keys left out, " and " and KeyHasValueTest follow the test of b.
OrphanQuery BuildOrphanQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2,
                             NullKeys nullKeys = NullKeys::Listed);

// A key of one field or of several: table 1's fields paired in order with table 2's, a row of table 1
// matching a row of table 2 when every pair is equal.
struct KeyPairs {
    std::vector<FieldRef> from;
    std::vector<FieldRef> to;

    bool IsComposite() const { return from.size() > 1; }
};

// Empty text when the pairs make a key (as many fields on each side, at least one, each side's fields of
// one table and none twice); otherwise a sentence saying what is wrong.
std::string KeyPairsProblem(const CDbSchema& schema, const KeyPairs& pairs);

// The rows a check of the pairs lists, without the select list and the order:
//   " from <t1> a left join <t2> b on a.<f1> = b.<g1> and a.<f2> = b.<g2> where <no partner>"
// with " and " and KeyHasValueTest for every field of table 1 when NULL keys are left out. A NULL in any
// field of table 1 matches no row, so such a row is listed unless left out. The test of no partner is that
// of a pair whose table-2 field has no zero-date rule, where there is one (see NoPartnerTest).
std::string OrphanRowsClause(const CDbSchema& schema, const KeyPairs& pairs, NullKeys nullKeys);

// The orphan-row query of a key of one field or several. With one pair each it is BuildOrphanQuery's,
// byte for byte; with several it lists the same columns, ordered by the fields of table 1 in key order.
// keyName is the first field's name; keyNames holds every field of table 1, in key order.
struct CompositeOrphanQuery {
    std::string sql;
    std::vector<std::string> keyNames;
};
CompositeOrphanQuery BuildOrphanQuery(const CDbSchema& schema, const KeyPairs& pairs,
                                      NullKeys nullKeys = NullKeys::Listed);

// delete from <table> where <key> in (  v1 , v2 ); nullopt when a key text is rejected.
// A plain membership test: it deletes every row with such a key, orphan or not, as the database's
// collation and conversions compare it. Rows of a check are deleted with BuildOrphanOnlyDelete.
std::optional<std::string> BuildOrphanDelete(const std::string& tableName, const std::string& keyName,
                                             TypeClass keyClass, const std::vector<std::string>& keyTexts);

// Whether a type text (as desc gives it) names one of the types: the name alone, or followed by "(" or a
// blank ("int(11) unsigned"); ASCII case does not count.
bool HasTypeName(const std::string& type, std::initializer_list<const char*> names);

// The test that a row of table 1 found no partner in table 2, written after " where ". b.<k2> is null,
// except where table 2's key is a DATE or DATETIME: for a NOT NULL column of those types MySQL and
// MariaDB answer "is null" with true for the zero date as well (a rule kept for old ODBC clients), so a
// row whose parent has the key 0000-00-00 would read as an orphan. There the join's own condition tells:
// it is unknown exactly when no row of table 2 took part. k1 and k2 are the qualified names (a.<k1>,
// b.<k2>), key2Type table 2's key type as the catalog holds it.
std::string NoPartnerTest(const std::string& k1, const std::string& k2, const std::string& key2Type);

// The test that a row's key k1 holds a value, for a check that leaves NULL keys out: a.<k1> is not null,
// or not ( a.<k1> <=> null ) where the zero date would pass for NULL (see NoPartnerTest).
std::string KeyHasValueTest(const std::string& k1, const std::string& key1Type);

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
    std::string key2Type;         // the key-2 field's type text, as the catalog holds it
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
// as text in the connection's character set (a binary string or blob as its bytes), so no collation,
// rounding or enum index takes part. A BIT key arrives as its value in decimal digits and is compared
// by that value. A key of an integer or real type (not enum or set) or a BIT whose text fails the
// number rule is refused, as no value of that type reads so. No statement and no refusal for an empty
// list of keys.
OrphanOnlyDelete BuildOrphanOnlyDelete(const OrphanDeleteRequest& request);

// What goes into the insert for one field: its text rendered by the field's type, the keyword NULL, or
// the keyword DEFAULT, by which the server itself supplies the field's default (an expression such as
// current_timestamp() included) exactly as an insert without the field would.
enum class InsertValue { Text, Null, Default };

// One statement of a Delete in batches, over the keys [firstKey, firstKey + keyCount) of the request.
struct OrphanDeleteBatch {
    std::string statement;
    // The rows the statement removes: " from <t1> a left join <t2> b on ... where ..." of the delete,
    // for the copy taken before it runs.
    std::string orphanRows;
    // Which of the batch's keys still have rows in table 1, orphans or not: one row per key, the
    // delete's NULL test (1 or 0) and the key as the delete compares it, which reads as the key text.
    std::string remainingQuery;
    std::size_t firstKey = 0;
    std::size_t keyCount = 0;
};

struct OrphanDeleteBatches {
    std::vector<OrphanDeleteBatch> batches;  // empty: nothing to send (refusedText says whether one was refused)
    std::string refusedText;
};

// How long the text of one delete may be by default: as the scan's counts, well inside what MySQL
// (max_allowed_packet) and PHP (post_max_size) accept on any host.
inline constexpr std::size_t DEFAULT_DELETE_BATCH_BYTES = 256 * 1024;

// The orphan-only delete of the request's keys in statements of at most maxSqlBytes of SQL each (a
// single key that alone is longer has a statement of its own), keys in request order.
OrphanDeleteBatches BuildOrphanDeleteBatches(const OrphanDeleteRequest& request,
                                             std::size_t maxSqlBytes = DEFAULT_DELETE_BATCH_BYTES);

// One pair of a key of several fields, as the Delete compares it (see OrphanDeleteRequest).
struct DeleteKeyPart {
    std::string key1Name;
    std::string key2Name;
    TypeClass keyClass = TYPE_OTHER;  // of the table-1 field
    std::string keyType;              // the table-1 field's type text, as the catalog holds it
    std::string key2Type;             // the table-2 field's type text
};

// The record of a check of a key of several fields that a Delete acts on.
struct CompositeDeleteRequest {
    std::string table1;
    std::string table2;
    std::vector<DeleteKeyPart> parts;  // in key order
    bool nullsKnown = false;           // as OrphanDeleteRequest::nullsKnown
    // The selected keys in list order, each once: one DeleteKey per part, in key order.
    std::vector<std::vector<DeleteKey>> keys;
};

// The orphan-only delete of a key of several fields in batches, as BuildOrphanDeleteBatches does it for
// one: the check's own join on every pair, and the selected keys, each part compared as the delete of
// one field compares it (texts byte for byte, numbers by value):
//   delete a from <t1> a left join <t2> b on a.<f1> = b.<g1> and a.<f2> = b.<g2> where <no partner>
//     and ( ( ( a.<f1> , a.<f2> ) in ( ( 'v1' , 2 ) , ... ) and ( <exact f1> , <exact f2> ) in ( ... ) )
//           or ( a.<f1> is null and <exact f2> = 3 ) )
// The row constructor of the plain columns lets an index on the key's fields find the rows; a key with a
// NULL in a part is tested part by part. The remaining query gives, per part, its NULL test and the
// part as the delete compares it. refusedText names a part's text that no value of its type reads as.
OrphanDeleteBatches BuildCompositeDeleteBatches(const CompositeDeleteRequest& request,
                                                std::size_t maxSqlBytes = DEFAULT_DELETE_BATCH_BYTES);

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
