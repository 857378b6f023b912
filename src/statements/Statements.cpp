#include "statements/Statements.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "statements/RenderValue.h"
#include "schema/SqlIdentifier.h"

namespace {

std::string FieldName(const CDbSchema& schema, int table, int field) {
    std::string name;
    std::string type;
    TypeClass typeClass = 0;
    schema.GetField(table, field, name, type, typeClass);
    return name;
}

std::string TableName(const CDbSchema& schema, int table, int* fieldCount) {
    std::string name;
    *fieldCount = schema.GetTable(table, name);
    return name;
}

}  // namespace

OrphanQuery BuildOrphanQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2, NullKeys nullKeys) {
    const int t1 = FieldRefTable(key1);
    const int t2 = FieldRefTable(key2);
    int count1 = 0;
    int count2 = 0;
    const std::string table1 = TableName(schema, t1, &count1);
    const std::string table2 = TableName(schema, t2, &count2);
    std::string name1;
    std::string type1;
    TypeClass class1 = TYPE_OTHER;
    schema.GetField(t1, FieldRefField(key1), name1, type1, class1);
    std::string name2;
    std::string type2;
    TypeClass class2 = TYPE_OTHER;
    schema.GetField(t2, FieldRefField(key2), name2, type2, class2);
    const std::string k1 = SqlIdentifier(name1);
    const std::string k2 = SqlIdentifier(name2);

    std::string columns;
    auto addColumns = [&](int table, int count, const char* alias, int flag) {
        for (int f = 0; f < count; ++f) {
            if (schema.GetFlags(table, f) & flag) {
                if (!columns.empty()) {
                    columns += " , ";
                }
                columns += alias;
                columns += SqlIdentifier(FieldName(schema, table, f));
            }
        }
    };
    addColumns(t1, count1, "a.", SEL_TABLE1);
    addColumns(t2, count2, "b.", SEL_TABLE2);
    if (columns.empty()) {
        columns = "a." + k1;
    }

    OrphanQuery query;
    query.sql = "select " + columns + " from " + SqlIdentifier(table1) + " a left join " +
                SqlIdentifier(table2) + " b on a." + k1 + " = b." + k2 + " where " + NoPartnerTest("a." + k1, "b." + k2, type2) +
                (nullKeys == NullKeys::LeftOut ? " and " + KeyHasValueTest("a." + k1, type1) : std::string()) +
                " order by a." + k1;
    query.keyName = name1;
    return query;
}

std::string KeyPairsProblem(const CDbSchema& schema, const KeyPairs& pairs) {
    if (pairs.from.empty() || pairs.to.empty()) {
        return "A key needs at least one field on each side.";
    }
    if (pairs.from.size() != pairs.to.size()) {
        return "The key has " + std::to_string(pairs.from.size()) + " fields in table 1 and " +
               std::to_string(pairs.to.size()) + " in table 2: give as many on each side, paired in order.";
    }
    const std::vector<FieldRef>* sides[] = {&pairs.from, &pairs.to};
    for (const std::vector<FieldRef>* side : sides) {
        const int table = FieldRefTable(side->front());
        std::string tableName;
        const int count = schema.GetTable(table, tableName);
        for (std::size_t i = 0; i < side->size(); ++i) {
            const FieldRef field = (*side)[i];
            if (field == NO_FIELD || FieldRefField(field) >= count) {
                return "A field of the key is not in the catalog.";
            }
            std::string other;
            schema.GetTable(FieldRefTable(field), other);
            if (FieldRefTable(field) != table) {
                return "Every field of one side of a key must be of one table: \"" + other +
                       "\" is not \"" + tableName + "\".";
            }
            for (std::size_t j = 0; j < i; ++j) {
                if ((*side)[j] == field) {
                    return "The field \"" + tableName + "." + FieldName(schema, table, FieldRefField(field)) +
                           "\" stands twice in one side of the key.";
                }
            }
        }
    }
    return "";
}

std::string OrphanRowsClause(const CDbSchema& schema, const KeyPairs& pairs, NullKeys nullKeys) {
    int count = 0;
    const std::string table1 = TableName(schema, FieldRefTable(pairs.from.front()), &count);
    const std::string table2 = TableName(schema, FieldRefTable(pairs.to.front()), &count);
    std::string on, hasValue, noPartner;
    bool plainTest = false;
    for (std::size_t i = 0; i < pairs.from.size() && i < pairs.to.size(); ++i) {
        std::string name1, type1, name2, type2;
        TypeClass typeClass = TYPE_OTHER;
        schema.GetField(FieldRefTable(pairs.from[i]), FieldRefField(pairs.from[i]), name1, type1, typeClass);
        schema.GetField(FieldRefTable(pairs.to[i]), FieldRefField(pairs.to[i]), name2, type2, typeClass);
        const std::string k1 = "a." + SqlIdentifier(name1), k2 = "b." + SqlIdentifier(name2);
        on += (i == 0 ? "" : " and ") + k1 + " = " + k2;
        hasValue += " and " + KeyHasValueTest(k1, type1);
        // Any one pair tells whether a partner was found; the plain "is null" is the one an index serves.
        const bool plain = !HasTypeName(type2, {"date", "datetime"});
        if (noPartner.empty() || (plain && !plainTest)) {
            noPartner = NoPartnerTest(k1, k2, type2);
            plainTest = plain;
        }
    }
    return " from " + SqlIdentifier(table1) + " a left join " + SqlIdentifier(table2) + " b on " + on +
           " where " + noPartner + (nullKeys == NullKeys::LeftOut ? hasValue : std::string());
}

CompositeOrphanQuery BuildOrphanQuery(const CDbSchema& schema, const KeyPairs& pairs, NullKeys nullKeys) {
    CompositeOrphanQuery query;
    if (pairs.from.empty() || pairs.to.empty()) {
        return query;
    }
    if (!pairs.IsComposite()) {
        OrphanQuery single = BuildOrphanQuery(schema, pairs.from.front(), pairs.to.front(), nullKeys);
        query.sql = std::move(single.sql);
        query.keyNames = {std::move(single.keyName)};
        return query;
    }
    const int t1 = FieldRefTable(pairs.from.front());
    const int t2 = FieldRefTable(pairs.to.front());
    int count1 = 0, count2 = 0;
    TableName(schema, t1, &count1);
    TableName(schema, t2, &count2);
    std::string columns;
    auto addColumns = [&](int table, int count, const char* alias, int flag) {
        for (int f = 0; f < count; ++f) {
            if (schema.GetFlags(table, f) & flag) {
                columns += (columns.empty() ? "" : " , ") + std::string(alias) +
                           SqlIdentifier(FieldName(schema, table, f));
            }
        }
    };
    addColumns(t1, count1, "a.", SEL_TABLE1);
    addColumns(t2, count2, "b.", SEL_TABLE2);
    std::string order;
    for (FieldRef field : pairs.from) {
        query.keyNames.push_back(FieldName(schema, t1, FieldRefField(field)));
        order += (order.empty() ? "a." : " , a.") + SqlIdentifier(query.keyNames.back());
    }
    if (columns.empty()) {
        columns = order;
    }
    query.sql = "select " + columns + OrphanRowsClause(schema, pairs, nullKeys) + " order by " + order;
    return query;
}

std::optional<std::string> BuildOrphanDelete(const std::string& tableName, const std::string& keyName,
                                             TypeClass keyClass, const std::vector<std::string>& keyTexts) {
    if (keyTexts.empty()) {
        return std::nullopt;
    }
    std::string statement =
        "delete from " + SqlIdentifier(tableName) + " where " + SqlIdentifier(keyName) + " in (  ";
    bool first = true;
    for (const std::string& text : keyTexts) {
        const std::optional<std::string> value = RenderValue(text, keyClass);
        if (!value) {
            return std::nullopt;
        }
        if (!first) {
            statement += " , ";
        }
        statement += *value;
        first = false;
    }
    statement += " )";
    return statement;
}

bool HasTypeName(const std::string& type, std::initializer_list<const char*> names) {
    const std::string lower = AsciiLower(type);
    for (const char* name : names) {
        const std::string_view head(name);
        if (lower.starts_with(head) && (lower.size() == head.size() || lower[head.size()] == '(' ||
                                        lower[head.size()] == ' ')) {
            return true;
        }
    }
    return false;
}

namespace {

bool IsBinaryStringType(const std::string& type) {
    return HasTypeName(type, {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"});
}

bool IsBitType(const std::string& type) { return HasTypeName(type, {"bit"}); }

// The types whose NOT NULL columns answer "is null" with true for the zero date.
bool HasZeroDateRule(const std::string& type) { return HasTypeName(type, {"date", "datetime"}); }

std::string NullTest(const std::string& key, const std::string& keyType) {
    // "<=> null" is no "is null", so the zero-date rule does not apply to it.
    return HasZeroDateRule(keyType) ? key + " <=> null" : key + " is null";
}

// The parts of the orphan-only delete that do not depend on the keys.
struct DeleteShape {
    std::string k1;
    std::string table1;      // "<t1> a"
    std::string join;        // "<t1> a left join <t2> b on a.<k1> = b.<k2>"
    std::string noPartner;   // the check's own test
    std::string nullTest;    // a.<k1> is null, or its zero-date-proof form
    std::string compared;    // the key as the delete compares it
    bool numeric = false;    // keys must read as numbers, and NULL is the only key without one
    bool byValue = false;    // keys are written as numbers
    // The column itself is compared as well, so that an index on it finds the rows: the exact comparison
    // alone would read every row of table 1 for every statement of a Delete in batches.
    bool indexed = false;
};

DeleteShape ShapeOf(const OrphanDeleteRequest& request) {
    DeleteShape shape;
    shape.k1 = "a." + SqlIdentifier(request.key1Name);
    const std::string k2 = "b." + SqlIdentifier(request.key2Name);
    shape.table1 = SqlIdentifier(request.table1) + " a";
    shape.join = shape.table1 + " left join " + SqlIdentifier(request.table2) + " b on " + shape.k1 + " = " + k2;
    shape.noPartner = NoPartnerTest(shape.k1, k2, request.key2Type);
    shape.nullTest = NullTest(shape.k1, request.keyType);
    // Texts of an enum or a set are labels, whatever ClassifyType makes of the value list.
    const bool labels = request.keyType.starts_with("enum(") || request.keyType.starts_with("set(");
    const bool bit = IsBitType(request.keyType);
    const bool integer = !bit && !labels && request.keyClass == TYPE_INTEGER;
    shape.byValue = bit || integer;
    shape.numeric = shape.byValue || (!labels && request.keyClass == TYPE_REAL);
    if (bit) {
        // The gateway's driver sends a BIT value as its number in decimal, not as its bytes.
        shape.compared = "cast( " + shape.k1 + " as unsigned )";
    } else if (integer) {
        // An integer has one text per value (a zerofill column pads it alike every time), so its value
        // is as exact as its text.
        shape.compared = shape.k1;
    } else if (request.keyClass == TYPE_REAL && !labels) {
        // A FLOAT is shown rounded: no comparison of values finds the rows of its text.
        shape.compared = "cast( cast( " + shape.k1 + " as char ) as binary )";
    } else if (IsBinaryStringType(request.keyType)) {
        // A binary string arrives as its bytes; made text first, bytes that are no character would be lost.
        shape.compared = "cast( " + shape.k1 + " as binary )";
    } else {
        shape.compared = "cast( cast( " + shape.k1 + " as char ) as binary )";
        shape.indexed = true;
    }
    shape.indexed = shape.indexed || IsBinaryStringType(request.keyType);
    return shape;
}

// A key as it stands in the list of the delete; nullopt when no value of the key's type reads so.
// Empty text for a key that only the NULL test covers.
std::optional<std::string> KeyValue(const OrphanDeleteRequest& request, const DeleteShape& shape,
                                    const DeleteKey& key, bool* testNull) {
    const bool mayBeNull = key.isNull || (!request.nullsKnown && key.text.empty());
    if (mayBeNull) {
        *testNull = true;
        if (key.isNull || shape.numeric) {
            return std::string();
        }
    }
    if (shape.byValue) {
        const bool digits = !key.text.empty() && key.text.find_first_not_of("0123456789") == std::string::npos;
        if (shape.compared == shape.k1 ? !RenderValue(key.text, TYPE_INTEGER) : !digits) {
            return std::nullopt;
        }
        return key.text;
    }
    if (shape.numeric && !RenderValue(key.text, request.keyClass)) {
        return std::nullopt;
    }
    return RenderValue(key.text, TYPE_OTHER);
}

OrphanDeleteBatch MakeBatch(const DeleteShape& shape, bool testNull, const std::string& values,
                            std::size_t firstKey, std::size_t keyCount) {
    std::string listTest = shape.compared + " in (  " + values + " )";
    if (shape.indexed && !values.empty()) {
        // Every row whose text is one of the keys equals that key by the column's own comparison too.
        listTest = "( " + shape.k1 + " in (  " + values + " ) and " + listTest + " )";
    }
    std::string keyTest;
    if (testNull && !values.empty()) {
        keyTest = "( " + shape.nullTest + " or " + listTest + " )";
    } else {
        keyTest = testNull ? shape.nullTest : listTest;
    }
    OrphanDeleteBatch batch;
    batch.orphanRows = " from " + shape.join + " where " + shape.noPartner + " and " + keyTest;
    batch.statement = "delete a" + batch.orphanRows;
    batch.remainingQuery = "select distinct " + shape.nullTest + " , " + shape.compared + " from " + shape.table1 +
                           " where " + keyTest;
    batch.firstKey = firstKey;
    batch.keyCount = keyCount;
    return batch;
}

}  // namespace

std::string NoPartnerTest(const std::string& k1, const std::string& k2, const std::string& key2Type) {
    return HasZeroDateRule(key2Type) ? "( " + k1 + " = " + k2 + " ) is null" : k2 + " is null";
}

std::string KeyHasValueTest(const std::string& k1, const std::string& key1Type) {
    return HasZeroDateRule(key1Type) ? "not ( " + k1 + " <=> null )" : k1 + " is not null";
}

OrphanDeleteBatches BuildOrphanDeleteBatches(const OrphanDeleteRequest& request, std::size_t maxSqlBytes) {
    const DeleteShape shape = ShapeOf(request);
    // The longest text a batch has besides its values: the delete with both the NULL test and the list
    // (the list twice where the column is compared as well).
    const std::size_t copies = shape.indexed ? 2 : 1;
    const std::size_t fixed = MakeBatch(shape, true, "x", 0, 0).statement.size() - copies;
    OrphanDeleteBatches result;
    std::string values;
    bool testNull = false;
    std::size_t first = 0;
    for (std::size_t k = 0; k < request.keys.size(); ++k) {
        bool keyNull = false;
        const std::optional<std::string> value = KeyValue(request, shape, request.keys[k], &keyNull);
        if (!value) {
            return {{}, request.keys[k].text};
        }
        const std::size_t added = value->empty() ? 0 : value->size() + (values.empty() ? 0 : 3);
        if (k > first && fixed + copies * (values.size() + added) > maxSqlBytes) {
            result.batches.push_back(MakeBatch(shape, testNull, values, first, k - first));
            values.clear();
            testNull = false;
            first = k;
        }
        testNull = testNull || keyNull;
        if (!value->empty()) {
            values += values.empty() ? "" : " , ";
            values += *value;
        }
    }
    if (testNull || !values.empty()) {
        result.batches.push_back(MakeBatch(shape, testNull, values, first, request.keys.size() - first));
    }
    return result;
}

namespace {

// What one key of several fields adds to a batch: a row of the constructors' lists, or a test of its own.
struct CompositeKeyTerm {
    std::string plainRow;  // ( v1 , v2 ) of the plain columns; empty when the key goes part by part
    std::string exactRow;  // ( v1 , v2 ) of every part
    std::string test;      // the key's own test, for a key with a part that may be NULL
};

struct CompositeShape {
    std::vector<DeleteShape> parts;
    std::vector<OrphanDeleteRequest> requests;  // one of one field per part, for its comparison rules
    std::string table1;
    std::string join;
    std::string noPartner;
    std::string plainColumns;  // ( a.f1 , a.f2 ) of the parts an index can compare plainly; empty: none
    std::string exactColumns;  // ( <exact f1> , <exact f2> )
    std::string remainingColumns;
};

// A part that its own column compares as exactly as the delete: its value then also finds the rows by index.
bool PlainlyComparable(const DeleteShape& shape) { return shape.indexed || shape.compared == shape.k1; }

CompositeShape CompositeShapeOf(const CompositeDeleteRequest& request) {
    CompositeShape shape;
    shape.table1 = SqlIdentifier(request.table1) + " a";
    std::string on, plain, exact;
    bool plainTest = false;
    for (const DeleteKeyPart& part : request.parts) {
        OrphanDeleteRequest one;
        one.table1 = request.table1;
        one.table2 = request.table2;
        one.key1Name = part.key1Name;
        one.key2Name = part.key2Name;
        one.keyClass = part.keyClass;
        one.keyType = part.keyType;
        one.key2Type = part.key2Type;
        one.nullsKnown = request.nullsKnown;
        shape.requests.push_back(one);
        shape.parts.push_back(ShapeOf(one));
        const DeleteShape& s = shape.parts.back();
        const std::string k2 = "b." + SqlIdentifier(part.key2Name);
        on += (on.empty() ? "" : " and ") + s.k1 + " = " + k2;
        const bool plainPartner = !HasZeroDateRule(part.key2Type);
        if (shape.noPartner.empty() || (plainPartner && !plainTest)) {
            shape.noPartner = NoPartnerTest(s.k1, k2, part.key2Type);
            plainTest = plainPartner;
        }
        if (PlainlyComparable(s)) {
            plain += (plain.empty() ? "" : " , ") + s.k1;
        }
        exact += (exact.empty() ? "" : " , ") + s.compared;
        shape.remainingColumns += (shape.remainingColumns.empty() ? "" : " , ") + s.nullTest + " , " + s.compared;
    }
    shape.join = shape.table1 + " left join " + SqlIdentifier(request.table2) + " b on " + on;
    shape.plainColumns = plain.empty() ? std::string() : "( " + plain + " )";
    shape.exactColumns = "( " + exact + " )";
    return shape;
}

// The term of one key; nullopt with the refused text when a part reads as no value of its type.
std::optional<CompositeKeyTerm> TermOf(const CompositeShape& shape, const std::vector<DeleteKey>& key,
                                       std::string& refused) {
    CompositeKeyTerm term;
    std::vector<std::string> values;
    std::vector<bool> nullTests;
    bool anyNull = false;
    for (std::size_t i = 0; i < shape.parts.size() && i < key.size(); ++i) {
        bool testNull = false;
        std::optional<std::string> value = KeyValue(shape.requests[i], shape.parts[i], key[i], &testNull);
        if (!value) {
            refused = key[i].text;
            return std::nullopt;
        }
        values.push_back(std::move(*value));
        nullTests.push_back(testNull);
        anyNull = anyNull || testNull;
    }
    if (!anyNull) {
        std::string plain, exact;
        for (std::size_t i = 0; i < values.size(); ++i) {
            exact += (i == 0 ? "" : " , ") + values[i];
            if (PlainlyComparable(shape.parts[i])) {
                plain += (plain.empty() ? "" : " , ") + values[i];
            }
        }
        term.exactRow = "( " + exact + " )";
        term.plainRow = plain.empty() ? std::string() : "( " + plain + " )";
        return term;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        const DeleteShape& part = shape.parts[i];
        std::string test;
        if (nullTests[i] && values[i].empty()) {
            test = part.nullTest;
        } else if (nullTests[i]) {
            test = "( " + part.nullTest + " or " + part.compared + " = " + values[i] + " )";
        } else {
            test = part.compared + " = " + values[i];
        }
        term.test += (term.test.empty() ? "( " : " and ") + test;
    }
    term.test += " )";
    return term;
}

OrphanDeleteBatch MakeCompositeBatch(const CompositeShape& shape, const std::vector<CompositeKeyTerm>& terms,
                                     std::size_t firstKey) {
    std::string plainRows, exactRows, tests;
    for (const CompositeKeyTerm& term : terms) {
        if (!term.test.empty()) {
            tests += " or " + term.test;
            continue;
        }
        exactRows += (exactRows.empty() ? "" : " , ") + term.exactRow;
        if (!term.plainRow.empty()) {
            plainRows += (plainRows.empty() ? "" : " , ") + term.plainRow;
        }
    }
    std::string keyTest;
    if (!exactRows.empty()) {
        keyTest = shape.exactColumns + " in ( " + exactRows + " )";
        if (!shape.plainColumns.empty()) {
            keyTest = "( " + shape.plainColumns + " in ( " + plainRows + " ) and " + keyTest + " )";
        }
    }
    if (!tests.empty()) {
        keyTest = keyTest.empty() ? tests.substr(4) : keyTest + tests;
    }
    keyTest = "( " + keyTest + " )";
    OrphanDeleteBatch batch;
    batch.orphanRows = " from " + shape.join + " where " + shape.noPartner + " and " + keyTest;
    batch.statement = "delete a" + batch.orphanRows;
    batch.remainingQuery =
        "select distinct " + shape.remainingColumns + " from " + shape.table1 + " where " + keyTest;
    batch.firstKey = firstKey;
    batch.keyCount = terms.size();
    return batch;
}

}  // namespace

OrphanDeleteBatches BuildCompositeDeleteBatches(const CompositeDeleteRequest& request, std::size_t maxSqlBytes) {
    OrphanDeleteBatches result;
    if (request.parts.empty() || request.keys.empty()) {
        return result;
    }
    const CompositeShape shape = CompositeShapeOf(request);
    const std::size_t fixed = MakeCompositeBatch(shape, {}, 0).statement.size();
    std::vector<CompositeKeyTerm> terms;
    std::size_t bytes = fixed, first = 0;
    for (std::size_t k = 0; k < request.keys.size(); ++k) {
        std::optional<CompositeKeyTerm> term = TermOf(shape, request.keys[k], result.refusedText);
        if (!term) {
            return {{}, result.refusedText};
        }
        // Each key stands in both lists, or in a test of its own, with its separators.
        const std::size_t added = term->test.empty() ? term->plainRow.size() + term->exactRow.size() + 6
                                                     : term->test.size() + 4;
        if (!terms.empty() && bytes + added > maxSqlBytes) {
            result.batches.push_back(MakeCompositeBatch(shape, terms, first));
            terms.clear();
            bytes = fixed;
            first = k;
        }
        terms.push_back(std::move(*term));
        bytes += added;
    }
    result.batches.push_back(MakeCompositeBatch(shape, terms, first));
    return result;
}

OrphanOnlyDelete BuildOrphanOnlyDelete(const OrphanDeleteRequest& request) {
    OrphanDeleteBatches built = BuildOrphanDeleteBatches(request, SIZE_MAX);
    if (built.batches.empty()) {
        return {std::nullopt, built.refusedText};
    }
    return {std::move(built.batches.front().statement), std::string()};
}

namespace {

std::optional<std::string> InsertValueText(const InsertField& field) {
    switch (field.value) {
        case InsertValue::Null:
            return "NULL";
        case InsertValue::Default:
            return "DEFAULT";
        case InsertValue::Text:
            break;
    }
    if (IsBitType(field.type)) {
        return RenderBitValue(field.text);
    }
    return RenderValue(field.text, field.typeClass);
}

}  // namespace

RowInsert BuildRowInsert(const std::string& tableName, const InsertField& key,
                         const std::vector<InsertField>& extra) {
    // The key is the missing parent's own value: neither NULL nor a default can be it.
    InsertField keyValue = key;
    keyValue.value = InsertValue::Text;
    std::optional<std::string> value = InsertValueText(keyValue);
    if (!value) {
        return {std::nullopt, key.name};
    }
    std::string names = SqlIdentifier(key.name);
    std::string values = *value;
    for (const InsertField& field : extra) {
        value = InsertValueText(field);
        if (!value) {
            return {std::nullopt, field.name};
        }
        names += " , " + SqlIdentifier(field.name);
        values += " , " + *value;
    }
    return {"insert into " + SqlIdentifier(tableName) + "(" + names + ") values (" + values + ")",
            std::string()};
}
