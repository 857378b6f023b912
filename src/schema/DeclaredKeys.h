#pragma once

#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

class CDbQuery;
class CDbSchema;

// A foreign key that the server itself declares: every value of `fields` in `table` must be found in
// `refFields` of `refTable`. Names are as the catalog holds them.
struct DeclaredKey {
    std::string name;  // the constraint's name
    std::string table;
    std::vector<std::string> fields;
    std::string refTable;
    std::vector<std::string> refFields;
    // The two fields of a key of one field; NO_FIELD for a key of several, which one check cannot test.
    FieldRef from = NO_FIELD;
    FieldRef to = NO_FIELD;

    bool IsComposite() const { return fields.size() > 1; }
};

// The foreign keys of the current database that refer to a table of the same database, one row per field
// of a key, in the key's field order.
std::string DeclaredKeysSql();

// Reads the declared foreign keys into the catalog, which must hold the structure already. What cannot be
// read leaves the catalog without declared keys and the load as good as before: an account or a gateway
// that refuses the request, a server too old to name the referenced table, a reply of another shape. A
// key that names a table or a field the catalog lacks (the structure changed between the two requests)
// is left out.
void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query);
