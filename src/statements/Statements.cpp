#include "statements/Statements.h"

#include "statements/RenderValue.h"
#include "statements/SqlIdentifier.h"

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

OrphanQuery BuildOrphanQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2) {
    const int t1 = FieldRefTable(key1);
    const int t2 = FieldRefTable(key2);
    int count1 = 0;
    int count2 = 0;
    const std::string table1 = TableName(schema, t1, &count1);
    const std::string table2 = TableName(schema, t2, &count2);
    const std::string name1 = FieldName(schema, t1, FieldRefField(key1));
    const std::string name2 = FieldName(schema, t2, FieldRefField(key2));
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
                SqlIdentifier(table2) + " b on a." + k1 + " = b." + k2 + " where b." + k2 +
                " is null order by a." + k1;
    query.keyName = name1;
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

namespace {

bool IsBinaryStringType(const std::string& type) {
    for (const char* prefix : {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob", "bit"}) {
        const std::string_view head(prefix);
        if (type.starts_with(head) && (type.size() == head.size() || type[head.size()] == '(')) {
            return true;
        }
    }
    return false;
}

}  // namespace

OrphanOnlyDelete BuildOrphanOnlyDelete(const OrphanDeleteRequest& request) {
    // Texts of an enum or a set are labels, whatever ClassifyType makes of the value list.
    const bool labels = request.keyType.starts_with("enum(") || request.keyType.starts_with("set(");
    const bool numeric = !labels && (request.keyClass == TYPE_INTEGER || request.keyClass == TYPE_REAL);
    bool testNull = false;
    std::string texts;
    for (const DeleteKey& key : request.keys) {
        const bool mayBeNull = key.isNull || (!request.nullsKnown && key.text.empty());
        if (mayBeNull) {
            testNull = true;
            if (key.isNull || numeric) {
                continue;
            }
        } else if (numeric && !RenderValue(key.text, request.keyClass)) {
            return {std::nullopt, key.text};
        }
        texts += texts.empty() ? "" : " , ";
        texts += *RenderValue(key.text, TYPE_OTHER);
    }
    if (!testNull && texts.empty()) {
        return {};
    }

    const std::string k1 = "a." + SqlIdentifier(request.key1Name);
    const std::string k2 = "b." + SqlIdentifier(request.key2Name);
    const std::string nullTest = k1 + " is null";
    // A binary string arrives as its bytes; made text first, bytes that are no character would be lost.
    const std::string asBytes = IsBinaryStringType(request.keyType)
                                    ? "cast( " + k1 + " as binary )"
                                    : "cast( cast( " + k1 + " as char ) as binary )";
    const std::string textTest = asBytes + " in (  " + texts + " )";
    std::string condition;
    if (testNull && !texts.empty()) {
        condition = "( " + nullTest + " or " + textTest + " )";
    } else {
        condition = testNull ? nullTest : textTest;
    }
    return {"delete a from " + SqlIdentifier(request.table1) + " a left join " +
                SqlIdentifier(request.table2) + " b on " + k1 + " = " + k2 + " where " + k2 +
                " is null and " + condition,
            std::string()};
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
