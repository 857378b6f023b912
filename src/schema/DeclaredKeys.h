#pragma once

#include <string>

#include "schema/DeclaredKey.h"

class CDbQuery;
class CDbSchema;

// The foreign keys of the current database that refer to a table of the same database, one row per field
// of a key, in the key's field order.
std::string DeclaredKeysSql();

// The same keys from InnoDB's own dictionary (information_schema.INNODB_SYS_FOREIGN), with a first row
// of the server's settings that say whether its names are the catalog's.
std::string InnoDbDeclaredKeysSql();

// Which reply the query holds after FetchDeclaredKeys.
enum class DeclaredKeysReply { None, InnoDb, KeyColumnUsage };

// Asks for the declared keys: InnoDB's dictionary where the account may read it, else
// information_schema.key_column_usage. Needs no catalog, so it can go beside the structure's request.
DeclaredKeysReply FetchDeclaredKeys(CDbQuery& query);

// Reads the keys of a reply that FetchDeclaredKeys left in query into the catalog, which must hold the
// structure already. Where the dictionary's names may not be the catalog's (a name with a byte the file
// system codes, names kept in lower case, a table the catalog lacks), the keys are asked again of
// key_column_usage. What cannot be read leaves the catalog without declared keys and the load as good as
// before: an account or a gateway that refuses the request, a server too old to name the referenced
// table, a reply of another shape. A key that names a table or a field the catalog lacks (one the account
// may not read, or one that is gone) is kept apart, among the catalog's unreadable keys.
void ReadDeclaredKeys(CDbSchema& schema, CDbQuery& query, DeclaredKeysReply reply);

// FetchDeclaredKeys, then ReadDeclaredKeys.
void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query);

// Why an unreadable key cannot be counted, as an error text of the gateway's (the server's refusal of
// a read of its fields, such as a missing privilege or a missing table). Sends one or two requests
// that read no rows.
std::string WhyKeyCannotBeCounted(const DeclaredKey& key, CDbQuery& query);
