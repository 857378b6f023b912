#pragma once

#include <functional>
#include <optional>
#include <string>

class CDbQuery;
class CDbSchema;

// Told the error text of the request that ended the load.
using LoadErrorSink = std::function<void(const std::string& errorText)>;
// Told how far the load is: tables described so far, and the number of tables (0 while listing them).
using LoadProgress = std::function<void(int done, int total)>;

// Rebuilds the catalog through the gateway: in one request from information_schema where the account
// and the gateway allow it, else table by table as LoadSchemaByTable does; the catalog comes out the
// same either way. A failure goes to onError. Returns true when the structure was read.
bool LoadSchema(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                const LoadProgress& onProgress = {});

// "show tables", then one "desc" per table, stopping at the first failure, which goes to onError.
bool LoadSchemaByTable(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                       const LoadProgress& onProgress = {});

// What the operator is shown for a failed request's error text: the gateway's own description after
// "Error:", "Unknown server error" for any other text, and nothing (nullopt) for the bare "Error:" of a
// transport failure, which was reported already.
std::optional<std::string> LoadErrorMessage(const std::string& errorText);
