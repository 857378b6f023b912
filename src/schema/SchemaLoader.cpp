#include "schema/SchemaLoader.h"

#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "gateway/DbQuery.h"
#include "gateway/ReplyReader.h"
#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "schema/SchemaQuery.h"
#include "schema/SchemaRules.h"
#include "schema/SchemaTypes.h"
#include "schema/TableFields.h"
#include "schema/SqlIdentifier.h"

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

void Refuse(const std::string& request, const std::string& what, const std::string& why,
            const LoadErrorSink& onError) {
    RefuseReply("The reply to \"" + request + "\"", what, why, onError);
}

// The table list must name each table: an empty or overlong name is no table of any database.
bool TableListRefused(CDbQuery& query, const LoadErrorSink& onError) {
    for (int row = 1; query.NextRow(); ++row) {
        if (const std::string fault = TableNameFault(row, query.ValueView(0)); !fault.empty()) {
            query.SeekRow(-1);
            Refuse("show tables", "a table list", fault, onError);
            return true;
        }
    }
    return false;
}

// Every field of a table has a name of its own; a desc reply with rows but no "Field" column names none.
bool FieldListRefused(CDbQuery& query, const std::string& request, int fieldColumn,
                      const LoadErrorSink& onError) {
    if (query.GetRowCount() > 0 && fieldColumn < 0) {
        Refuse(request, "a field list", "it has no \"Field\" column", onError);
        return true;
    }
    CFieldNameCheck names;
    std::string why;
    while (why.empty() && query.NextRow()) {
        why = names.Add(query.ValueView(fieldColumn));
    }
    query.SeekRow(-1);
    if (why.empty()) {
        return false;
    }
    Refuse(request, "a field list", why, onError);
    return true;
}

struct DescColumns {
    int field = -1;
    int type = -1;
    int defaultValue = -1;
    int key = -1;
};

// The Null, Default and Extra columns of desc's row under the cursor. A plain reply writes NULL as
// empty text: a NOT NULL field whose default reads empty there is taken to have none, so that the
// add-row dialog offers it rather than leave an insert to fail for it.
FieldFacts DescribedFacts(const CDbQuery& query, const DescColumns& columns) {
    FieldFacts facts;
    const int nullColumn = query.FindColumn("Null");
    const int extraColumn = query.FindColumn("Extra");
    if (nullColumn >= 0) {
        facts.nullable = query.ValueView(nullColumn) != "NO";
    }
    if (columns.defaultValue >= 0) {
        facts.defaultNull = query.IsNull(columns.defaultValue) ||
                            (!query.KnowsNulls() && !facts.nullable && query.ValueView(columns.defaultValue).empty());
    }
    if (extraColumn >= 0) {
        facts.extra = query.GetValue(extraColumn);
    }
    return facts;
}

std::size_t FieldsBytes(CDbQuery& query, const DescColumns& columns) {
    std::size_t bytes = 0;
    while (query.NextRow()) {
        bytes += FieldBytes(query.ValueView(columns.field), query.ValueView(columns.type),
                            query.ValueView(columns.defaultValue), query.ValueView(columns.key));
    }
    return bytes;
}

std::size_t TableListBytes(CDbQuery& query) {
    std::size_t bytes = 0;
    while (query.NextRow()) {
        bytes += TableBytes(query.ValueView(0));
    }
    return bytes;
}

}  // namespace

namespace {
// The structure alone, in one request or table by table.
bool LoadStructure(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError, const LoadProgress& onProgress,
                   std::size_t memoryLimit);
}  // namespace

bool LoadSchema(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                const LoadProgress& onProgress, std::size_t memoryLimit) {
    // The declared keys need no catalog to be asked for: their request goes at once, beside the
    // structure's, and is read once the structure is in.
    std::unique_ptr<CDbQuery> keysQuery = query.MakeCompanion();
    DeclaredKeysReply keysReply = DeclaredKeysReply::None;
    std::thread keysThread;
    try {
        keysThread = std::thread([&keysQuery, &keysReply] { keysReply = FetchDeclaredKeys(*keysQuery); });
    } catch (const std::system_error&) {
        // No thread to be had: the keys are asked after the structure.
    }
    const bool loaded = LoadStructure(schema, query, onError, onProgress, memoryLimit);
    if (keysThread.joinable()) {
        if (!loaded || query.IsCancelled()) {
            keysQuery->Cancel();
        }
        keysThread.join();
    } else if (loaded) {
        keysReply = FetchDeclaredKeys(*keysQuery);
    }
    if (loaded) {
        ReadDeclaredKeys(schema, *keysQuery, keysReply);
    }
    return loaded;
}

namespace {
bool LoadStructure(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                   const LoadProgress& onProgress, std::size_t memoryLimit) {
    bool loaded = false;
    switch (LoadSchemaAtOnce(schema, query, onError, onProgress, memoryLimit)) {
        case SchemaQueryOutcome::Loaded:
            loaded = true;
            break;
        case SchemaQueryOutcome::Failed:
            return false;
        case SchemaQueryOutcome::NotPossible:
            loaded = LoadSchemaByTable(schema, query, onError, onProgress, memoryLimit);
            break;
    }
    return loaded;
}
}  // namespace

bool LoadSchemaByTable(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                       const LoadProgress& onProgress, std::size_t memoryLimit) {
    query.Query("show tables");
    if (Failed(query, onError) || TooMany(query.GetRowCount(), "The database", "tables", onError) ||
        TableListRefused(query, onError)) {
        return false;
    }
    std::size_t catalogBytes = TableListBytes(query);
    if (OverBudget(catalogBytes, memoryLimit, "the table list", onError)) {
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
        const std::string request = "desc " + SqlIdentifier(name);
        query.Query(request);
        if (Failed(query, onError) || TooMany(query.GetRowCount(), "The table " + name, "fields", onError)) {
            return false;
        }
        const DescColumns columns{query.FindColumn("Field"), query.FindColumn("Type"),
                                  query.FindColumn("Default"), query.FindColumn("Key")};
        if (FieldListRefused(query, request, columns.field, onError)) {
            return false;
        }
        catalogBytes += FieldsBytes(query, columns);
        if (OverBudget(catalogBytes, memoryLimit, "the table " + name, onError)) {
            return false;
        }
        schema.SetFieldCount(t, query.GetRowCount());
        for (int f = 0; query.NextRow(); ++f) {
            schema.SetField(t, f, query.GetValue(columns.field), query.GetValue(columns.type),
                            query.GetValue(columns.defaultValue));
            schema.SetKey(t, f, query.GetValue(columns.key));
            schema.SetFacts(t, f, DescribedFacts(query, columns));
        }
        if (onProgress) {
            onProgress(t + 1, tableCount);
        }
    }
    return true;
}
