#pragma once

#include <string>

#include "schema/DeclaredKey.h"

class CDbQuery;
class CDbSchema;

// The foreign keys of the current database that refer to a table of the same database, one row per field
// of a key, in the key's field order.
std::string DeclaredKeysSql();

// Reads the declared foreign keys into the catalog, which must hold the structure already. What cannot be
// read leaves the catalog without declared keys and the load as good as before: an account or a gateway
// that refuses the request, a server too old to name the referenced table, a reply of another shape. A
// key that names a table or a field the catalog lacks (the structure changed between the two requests)
// is left out.
void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query);
