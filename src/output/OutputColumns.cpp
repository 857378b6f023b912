/*
 * Walks the fields of the two tables that the keys belong to and collects those flagged for
 * output, table 1 under alias a, then table 2 under alias b.
 */
#include "output/OutputColumns.h"

#include <string>

#include "schema/DbSchema.h"

std::vector<OutputColumn> OutputColumnsOf(const CDbSchema& schema, FieldRef key1, FieldRef key2) {
    std::vector<OutputColumn> columns;
    const struct {
        int table;
        int flag;
        char alias;
    } passes[] = {{FieldRefTable(key1), SEL_TABLE1, 'a'}, {FieldRefTable(key2), SEL_TABLE2, 'b'}};
    for (const auto& pass : passes) {
        std::string tableName;
        const int count = schema.GetTable(pass.table, tableName);
        for (int f = 0; f < count; ++f) {
            // Each pass tests its own flag, so when both keys lie in one table a field can appear
            // under either alias, both or neither.
            if (schema.GetFlags(pass.table, f) & pass.flag) {
                std::string name, type;
                TypeClass typeClass = TYPE_OTHER;
                schema.GetField(pass.table, f, name, type, typeClass);
                columns.push_back({pass.alias, name, tableName, (typeClass & (TYPE_INTEGER | TYPE_REAL)) != 0});
            }
        }
    }
    return columns;
}
