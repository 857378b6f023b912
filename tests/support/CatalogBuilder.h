#pragma once

#include <string>
#include <vector>

#include "schema/DbSchema.h"

// A catalog written out in a test as it would come from the gateway: tables in order, each with its
// fields as name, type text and, where it matters, desc's Key column.
struct CatalogField {
    std::string name;
    std::string type;
    std::string key = {};
};

struct CatalogTable {
    std::string name;
    std::vector<CatalogField> fields;
};

// A table of the given number of fields f0, f1, ... of one type: for tests about sizes and counts.
inline CatalogTable NumberedFields(const std::string& name, int fields, const std::string& type) {
    CatalogTable table{name, {}};
    for (int f = 0; f < fields; ++f) {
        table.fields.push_back({"f" + std::to_string(f), type});
    }
    return table;
}

inline CDbSchema MakeCatalog(const std::vector<CatalogTable>& tables) {
    CDbSchema schema;
    schema.SetTableCount(static_cast<int>(tables.size()));
    for (int t = 0; t < static_cast<int>(tables.size()); ++t) {
        const CatalogTable& table = tables[static_cast<std::size_t>(t)];
        schema.SetTableName(t, table.name);
        schema.SetFieldCount(t, static_cast<int>(table.fields.size()));
        for (int f = 0; f < static_cast<int>(table.fields.size()); ++f) {
            const CatalogField& field = table.fields[static_cast<std::size_t>(f)];
            schema.SetField(t, f, field.name, field.type, "");
            schema.SetKey(t, f, field.key);
        }
    }
    return schema;
}

// The FieldRef of a field named exactly so, or NO_FIELD.
inline FieldRef FindField(const CDbSchema& schema, const std::string& table, const std::string& field) {
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        std::string name;
        const int count = schema.GetTable(t, name);
        if (name != table) {
            continue;
        }
        for (int f = 0; f < count; ++f) {
            std::string type;
            TypeClass typeClass = 0;
            schema.GetField(t, f, name, type, typeClass);
            if (name == field) {
                return MakeFieldRef(t, f);
            }
        }
    }
    return NO_FIELD;
}
