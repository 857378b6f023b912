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
// key that names a table or a field the catalog lacks (one the account may not read, or one that is gone)
// is kept apart, among the catalog's unreadable keys.
void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query);

// Why an unreadable key cannot be counted, as an error text of the gateway's (the server's refusal of
// a read of its fields, such as a missing privilege or a missing table). Sends one or two requests
// that read no rows.
std::string WhyKeyCannotBeCounted(const DeclaredKey& key, CDbQuery& query);
