#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "schema/LoadCommon.h"

class CDbQuery;
class CDbSchema;

// The whole structure in one request: the table names and every field of the database from
// information_schema, instead of one "show tables" and one "desc" per table. Over a slow link a
// schema of a thousand tables then costs one round trip instead of a thousand.
enum class SchemaQueryOutcome {
    Loaded,       // the catalog holds the structure, as the per-table reads would have built it
    NotPossible,  // nothing was changed: the gateway refused the query or its answer cannot stand in
                  // for the per-table reads; read the structure table by table instead
    Failed,       // told through onError, nothing changed: the gateway could not be reached (reported
                  // already), the reply names a table or a field as no database does, or the structure
                  // passes the memory limit, as the per-table reads would say of it
};

// The SQL of that one request.
std::string SchemaQuerySql();

SchemaQueryOutcome LoadSchemaAtOnce(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                                    const LoadProgress& onProgress = {},
                                    std::size_t memoryLimit = DefaultCatalogMemoryLimit());

// Whether the server, by its version() text, writes information_schema's COLUMN_DEFAULT as an SQL literal
// (MariaDB from 10.2.7: 'text' quoted, NULL as the word NULL) rather than as "desc" shows it.
bool QuotesColumnDefaults(std::string_view version);

// The default as "desc" shows it, from COLUMN_DEFAULT of a field of that (lower-case) type.
std::string DescDefault(std::string_view columnDefault, std::string_view lowerCaseType, bool quoted);
