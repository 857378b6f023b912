#include "schema/SchemaLoader.h"

#include <string_view>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"
#include "statements/SqlIdentifier.h"

namespace {

bool Failed(const CDbQuery& query, const LoadErrorSink& onError) {
    const std::string error = query.GetError();
    if (error.empty()) {
        return false;
    }
    if (onError) {
        onError(error);
    }
    return true;
}

// A count that a FieldRef cannot tell apart is a failure of the load, not a wrap to another table.
bool TooMany(int count, const std::string& holder, const char* what, const LoadErrorSink& onError) {
    if (count <= MAX_FIELDREF_ENTRIES) {
        return false;
    }
    if (onError) {
        onError("Error: " + holder + " holds " + std::to_string(count) + " " + what +
                "; Keelwick can hold at most " + std::to_string(MAX_FIELDREF_ENTRIES) + ".\n");
    }
    return true;
}

}  // namespace

bool LoadSchema(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                const LoadProgress& onProgress) {
    query.Query("show tables");
    if (Failed(query, onError) || TooMany(query.GetRowCount(), "The database", "tables", onError)) {
        return false;
    }
    schema.SetTableCount(query.GetRowCount());
    for (int i = 0; query.NextRow(); ++i) {
        schema.SetTableName(i, query.GetValue(0));
    }
    const int tableCount = schema.GetTableCount();
    if (onProgress) {
        onProgress(0, tableCount);
    }

    std::string name;
    for (int t = 0; t < tableCount; ++t) {
        schema.GetTable(t, name);
        // The names come from the database, yet one that is not a plain identifier would otherwise be
        // read as SQL of its own: it goes out quoted.
        query.Query("desc " + SqlIdentifier(name));
        if (Failed(query, onError) || TooMany(query.GetRowCount(), "The table " + name, "fields", onError)) {
            return false;
        }
        schema.SetFieldCount(t, query.GetRowCount());
        const int fieldColumn = query.FindColumn("Field");
        const int typeColumn = query.FindColumn("Type");
        const int defaultColumn = query.FindColumn("Default");
        const int keyColumn = query.FindColumn("Key");
        for (int f = 0; query.NextRow(); ++f) {
            schema.SetField(t, f, query.GetValue(fieldColumn), query.GetValue(typeColumn),
                            query.GetValue(defaultColumn));
            schema.SetKey(t, f, query.GetValue(keyColumn));
        }
        if (onProgress) {
            onProgress(t + 1, tableCount);
        }
    }
    return true;
}

std::optional<std::string> LoadErrorMessage(const std::string& errorText) {
    static constexpr std::string_view PREFIX = "Error:";
    if (errorText.compare(0, PREFIX.size(), PREFIX) == 0) {
        std::string rest = errorText.substr(PREFIX.size());
        if (rest.empty()) {
            return std::nullopt;
        }
        return rest;
    }
    return std::string("Unknown server error");
}
