#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "schema/DbSchema.h"

// A catalog written out as plain values, so that a test compares two catalogs, or a catalog with the one
// it expects, in one assertion and sees every difference.
struct FieldInfo {
    std::string name;
    std::string type;
    std::string defaultValue;
    TypeClass typeClass = TYPE_OTHER;
    int flags = 0;
    std::string key = {};
    bool operator==(const FieldInfo&) const = default;
};

struct TableInfo {
    std::string name;
    std::vector<FieldInfo> fields;
    bool operator==(const TableInfo&) const = default;
};

inline std::vector<TableInfo> Catalog(const CDbSchema& schema) {
    std::vector<TableInfo> tables;
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        TableInfo table;
        const int fieldCount = schema.GetTable(t, table.name);
        for (int f = 0; f < fieldCount; ++f) {
            FieldInfo field;
            schema.GetField(t, f, field.name, field.type, field.typeClass);
            field.defaultValue = schema.GetDefault(t, f);
            field.flags = schema.GetFlags(t, f);
            field.key = schema.GetKey(t, f);
            table.fields.push_back(field);
        }
        tables.push_back(table);
    }
    return tables;
}

inline void PrintTo(const TableInfo& table, std::ostream* os) {
    *os << table.name << "(";
    for (const FieldInfo& f : table.fields) {
        *os << f.name << " " << f.type << " [" << f.defaultValue << "] class " << f.typeClass << " flags "
            << f.flags << " key " << f.key << "; ";
    }
    *os << ")";
}
