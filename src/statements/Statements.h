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
std::optional<std::string> BuildOrphanDelete(const std::string& tableName, const std::string& keyName,
                                             TypeClass keyClass, const std::vector<std::string>& keyTexts);

struct InsertField {
    std::string name;
    TypeClass typeClass = TYPE_OTHER;
    std::string text;
};

struct RowInsert {
    std::optional<std::string> statement;
    std::string rejectedField;  // set when statement is empty: the first field whose text was refused
};

RowInsert BuildRowInsert(const std::string& tableName, const InsertField& key,
                         const std::vector<InsertField>& extra);
