#pragma once

#include <string>
#include <vector>

#include "schema/SchemaTypes.h"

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
