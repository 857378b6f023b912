#include "schema/SchemaQuery.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"

namespace {

// Columns of the reply, by position: the names MySQL gives a union's columns are not ours to choose.
enum Column { KIND, TABLE, FIELD, TYPE, DEFAULT, KEY, POSITION, COLUMN_COUNT };
// Row kinds: the server row (version and current database), one row per table, one per field.
constexpr std::string_view KIND_SERVER = "0";
constexpr std::string_view KIND_TABLE = "1";
constexpr std::string_view KIND_FIELD = "2";

struct FieldRow {
    long long position = 0;
    std::string name;
    std::string type;
    std::string defaultValue;
    std::string key;
};

bool ParsePosition(std::string_view text, long long& out) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end;
}

// At least major.minor.patch of a version text such as "10.11.6-MariaDB-0+deb12u1".
bool VersionAtLeast(std::string_view version, int major, int minor, int patch) {
    int parts[3] = {0, 0, 0};
    std::size_t i = 0;
    for (int& part : parts) {
        const char* begin = version.data() + i;
        const auto [ptr, ec] = std::from_chars(begin, version.data() + version.size(), part);
        if (ec != std::errc()) {
            return false;
        }
        i = static_cast<std::size_t>(ptr - version.data());
        if (i < version.size() && version[i] == '.') {
            ++i;
        } else {
            break;
        }
    }
    const int wanted[3] = {major, minor, patch};
    return std::lexicographical_compare(wanted, wanted + 3, parts, parts + 3) ||
           std::equal(wanted, wanted + 3, parts);
}

// The text of a literal that MariaDB wrote with its append_unescaped rules ('' for a quote, and \0, \n,
// \r, \\), or false when the text is not exactly one such literal.
bool Unquote(std::string_view literal, std::string& out) {
    if (literal.size() < 2 || literal.front() != '\'' || literal.back() != '\'') {
        return false;
    }
    const std::string_view inner = literal.substr(1, literal.size() - 2);
    out.clear();
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\'' && c != '\\') {
            out += c;
            continue;
        }
        if (i + 1 == inner.size()) {
            return false;
        }
        const char next = inner[++i];
        if (c == '\'') {
            if (next != '\'') {
                return false;
            }
            out += '\'';
            continue;
        }
        switch (next) {
            case '0':
                out += '\0';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

}  // namespace

std::string SchemaQuerySql() {
    return "select 0, version(), database(), '', '', '', 0"
           " union all select 1, table_name, '', '', '', '', 0"
           " from information_schema.tables where table_schema = database()"
           " union all select 2, table_name, column_name, column_type, column_default, column_key,"
           " ordinal_position from information_schema.columns where table_schema = database()";
}

bool QuotesColumnDefaults(std::string_view version) {
    return version.find("MariaDB") != std::string_view::npos && VersionAtLeast(version, 10, 2, 7);
}

std::string DescDefault(std::string_view columnDefault, std::string_view lowerCaseType, bool quoted) {
    if (!quoted) {
        return std::string(columnDefault);
    }
    // NULL unquoted is "no default" or a NULL default; "desc" shows SQL NULL for both.
    if (columnDefault == "NULL") {
        return "";
    }
    // MariaDB keeps a default of a BLOB or TEXT field as an expression, which "desc" shows as written.
    if (lowerCaseType.ends_with("text") || lowerCaseType.ends_with("blob")) {
        return std::string(columnDefault);
    }
    std::string text;
    if (Unquote(columnDefault, text)) {
        return text;
    }
    // Numbers, b'101', current_timestamp() and other expressions are the same either way.
    return std::string(columnDefault);
}

SchemaQueryOutcome LoadSchemaAtOnce(CDbSchema& schema, CDbQuery& query, const LoadErrorSink& onError,
                                    const LoadProgress& onProgress) {
    if (onProgress) {
        onProgress(0, 0);
    }
    query.Query(SchemaQuerySql());
    const std::string error = query.GetError();
    if (!error.empty()) {
        // A gateway that was not reached at all would fail the per-table reads the same way, and its
        // failure has been reported already; any other refusal leaves those reads to try.
        if (!LoadErrorMessage(error).has_value()) {
            if (onError) {
                onError(error);
            }
            return SchemaQueryOutcome::Failed;
        }
        return SchemaQueryOutcome::NotPossible;
    }
    if (query.GetColumnCount() != COLUMN_COUNT) {
        return SchemaQueryOutcome::NotPossible;
    }

    bool haveServer = false;
    bool quoted = false;
    std::vector<std::string> tables;
    std::unordered_map<std::string, std::vector<FieldRow>> fields;
    while (query.NextRow()) {
        const std::string_view kind = query.ValueView(KIND);
        if (kind == KIND_SERVER) {
            // Without a current database information_schema answers nothing, where "show tables" fails.
            if (query.ValueView(FIELD).empty()) {
                return SchemaQueryOutcome::NotPossible;
            }
            haveServer = true;
            quoted = QuotesColumnDefaults(query.ValueView(TABLE));
        } else if (kind == KIND_TABLE) {
            tables.push_back(query.GetValue(TABLE));
        } else if (kind == KIND_FIELD) {
            FieldRow row;
            if (!ParsePosition(query.ValueView(POSITION), row.position)) {
                return SchemaQueryOutcome::NotPossible;
            }
            row.name = query.GetValue(FIELD);
            row.type = query.GetValue(TYPE);
            row.defaultValue = query.GetValue(DEFAULT);
            row.key = query.GetValue(KEY);
            fields[query.GetValue(TABLE)].push_back(std::move(row));
        } else {
            return SchemaQueryOutcome::NotPossible;
        }
    }
    if (!haveServer) {
        return SchemaQueryOutcome::NotPossible;
    }
    // "show tables" lists the names in byte order, on MariaDB and MySQL alike.
    std::sort(tables.begin(), tables.end());
    std::size_t fieldTables = 0;
    for (const std::string& table : tables) {
        const auto found = fields.find(table);
        // A table without readable fields (a view whose base table is gone) makes "desc" fail; only the
        // per-table reads say so as the operator would see it.
        if (found == fields.end() || found->second.empty()) {
            return SchemaQueryOutcome::NotPossible;
        }
        ++fieldTables;
    }
    // Fields of a table that the list lacks: the structure changed between the two parts of the answer.
    if (fieldTables != fields.size()) {
        return SchemaQueryOutcome::NotPossible;
    }
    // Beyond what a FieldRef can tell apart the per-table reads fail the load, and say why.
    constexpr auto FIELD_REF_LIMIT = static_cast<std::size_t>(MAX_FIELDREF_ENTRIES);
    if (tables.size() > FIELD_REF_LIMIT) {
        return SchemaQueryOutcome::NotPossible;
    }
    for (const auto& [table, rows] : fields) {
        if (rows.size() > FIELD_REF_LIMIT) {
            return SchemaQueryOutcome::NotPossible;
        }
    }

    const int tableCount = static_cast<int>(tables.size());
    schema.SetTableCount(tableCount);
    for (int t = 0; t < tableCount; ++t) {
        const std::string& table = tables[static_cast<std::size_t>(t)];
        schema.SetTableName(t, table);
        std::vector<FieldRow>& rows = fields[table];
        std::sort(rows.begin(), rows.end(),
                  [](const FieldRow& a, const FieldRow& b) { return a.position < b.position; });
        schema.SetFieldCount(t, static_cast<int>(rows.size()));
        for (std::size_t f = 0; f < rows.size(); ++f) {
            const FieldRow& row = rows[f];
            schema.SetField(t, static_cast<int>(f), row.name, row.type,
                            DescDefault(row.defaultValue, AsciiLower(row.type), quoted));
            schema.SetKey(t, static_cast<int>(f), row.key);
        }
    }
    if (onProgress) {
        onProgress(tableCount, tableCount);
    }
    return SchemaQueryOutcome::Loaded;
}
