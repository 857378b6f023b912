#pragma once

#include <cstddef>
#include <string>

#include "schema/LoadCommon.h"

class CDbQuery;
class CDbSchema;

// Rebuilds the catalog through the gateway: in one request from information_schema where the account
// and the gateway allow it, else table by table as LoadSchemaByTable does; the catalog comes out the
// same either way. The one request is held to the rules and the memoryLimit of the per-table reads: a
// reply that breaks them fails the load, with the catalog unchanged, and is not asked again table by
// table. A failure goes to onError. Returns true when the structure was read. The foreign keys the server
// declares are asked at the same time, on a thread and a request of their own (FetchDeclaredKeys), and
// read into the catalog once the structure is in; they cannot fail the load.
bool LoadSchema(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                const LoadProgress& onProgress = {}, std::size_t memoryLimit = DefaultCatalogMemoryLimit());

// "show tables", then one "desc" per table, stopping at the first failure, which goes to onError. A
// reply that is no table list (a row without a name) fails like a failed "show tables"; one that is no
// field list (rows without a "Field" column, a field without a name, one name twice ignoring letter
// case) fails like a failed "desc". Names longer than MAX_NAME_BYTES are refused alike. A structure that
// would take more than memoryLimit bytes fails the load at the table that would pass it, as a failed
// "desc" does.
bool LoadSchemaByTable(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                       const LoadProgress& onProgress = {},
                       std::size_t memoryLimit = DefaultCatalogMemoryLimit());
