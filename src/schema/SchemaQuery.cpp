#include "schema/SchemaQuery.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <vector>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SchemaRules.h"

namespace {

// Columns of the reply, by position: the names MySQL gives a union's columns are not ours to choose.
enum Column { KIND, TABLE, FIELD, TYPE, DEFAULT, KEY, POSITION, NULLABLE, EXTRA, COLUMN_COUNT };
// A reply of the columns up to POSITION alone (an older form of the request) still makes a structure,
// whose fields then take NULL and have the defaults they show.
constexpr int COLUMNS_WITHOUT_FACTS = POSITION + 1;
// Row kinds: the server row (version and current database), one row per table, one per field.
constexpr std::string_view KIND_SERVER = "0";
constexpr std::string_view KIND_TABLE = "1";
constexpr std::string_view KIND_FIELD = "2";

// A field of the reply: its place in its table, and the reply's row that holds it.
struct FieldAt {
    long long position = 0;
    int row = 0;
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

constexpr const char* SUBJECT = "The reply to the information_schema query";

// The rules of the per-table reads, in their order: the table list's names, then its memory, then each
// table's field names and the memory up to that table. Told through onError; the catalog is untouched.
bool AnyRuleBroken(CDbQuery& query, const std::vector<std::string_view>& tables,
                   const std::vector<std::vector<FieldAt>>& fields, bool quoted, std::size_t memoryLimit,
                   const LoadErrorSink& onError) {
    std::size_t bytes = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (const std::string fault = TableNameFault(static_cast<int>(t) + 1, tables[t]); !fault.empty()) {
            RefuseReply(SUBJECT, "a table list", fault, onError);
            return true;
        }
        bytes += TableBytes(tables[t]);
    }
    if (OverBudget(bytes, memoryLimit, "the table list", onError)) {
        return true;
    }
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::string table(tables[t]);
        CFieldNameCheck names;
        for (const FieldAt& field : fields[t]) {
            query.SeekRow(field.row);
            if (const std::string why = names.Add(query.ValueView(FIELD)); !why.empty()) {
                RefuseReply(SUBJECT, "a field list for the table " + table, why, onError);
                return true;
            }
            const std::string_view type = query.ValueView(TYPE);
            bytes += FieldBytes(query.ValueView(FIELD), type,
                                DescDefault(query.ValueView(DEFAULT), AsciiLower(std::string(type)), quoted),
                                query.ValueView(KEY));
        }
        if (OverBudget(bytes, memoryLimit, "the table " + table, onError)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string SchemaQuerySql() {
    return "select 0, version(), database(), '', '', '', 0"
           ", '', '' union all select 1, table_name, '', '', '', '', 0, '', ''"
           " from information_schema.tables where table_schema = database()"
           " union all select 2, table_name, column_name, column_type, column_default, column_key,"
           " ordinal_position, is_nullable, extra from information_schema.columns where table_schema = "
           "database()";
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
                                    const LoadProgress& onProgress, std::size_t memoryLimit) {
    if (onProgress) {
        onProgress(0, 0);
    }
    query.Query(SchemaQuerySql());
    const std::string error = query.GetError();
    if (!error.empty()) {
        // Only the gateway's own refusal of this statement (an account that may not read
        // information_schema, a server without it) leaves the per-table reads to try. A gateway that was
        // not reached, a web server answering in its stead, or a damaged reply would meet them alike.
        if (query.GatewayRefused()) {
            return SchemaQueryOutcome::NotPossible;
        }
        if (onError) {
            onError(error);
        }
        return SchemaQueryOutcome::Failed;
    }
    const bool withFacts = query.GetColumnCount() == COLUMN_COUNT;
    if (!withFacts && query.GetColumnCount() != COLUMNS_WITHOUT_FACTS) {
        return SchemaQueryOutcome::NotPossible;
    }

    // The reply stays held until the next request, so names are read in place and fields kept by their
    // row number: what this read adds to the reply is a few bytes a field, not a copy of its texts.
    constexpr auto FIELD_REF_LIMIT = static_cast<std::size_t>(MAX_FIELDREF_ENTRIES);
    bool haveServer = false;
    bool quoted = false;
    std::vector<std::string_view> tables;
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
            // Beyond what a FieldRef can tell apart the per-table reads fail the load, and say why.
            if (tables.size() == FIELD_REF_LIMIT) {
                return SchemaQueryOutcome::NotPossible;
            }
            tables.push_back(query.ValueView(TABLE));
        } else if (kind != KIND_FIELD) {
            return SchemaQueryOutcome::NotPossible;
        }
    }
    if (!haveServer) {
        return SchemaQueryOutcome::NotPossible;
    }
    // "show tables" lists the names in byte order, on MariaDB and MySQL alike, and each name once.
    std::sort(tables.begin(), tables.end());
    if (std::adjacent_find(tables.begin(), tables.end()) != tables.end()) {
        return SchemaQueryOutcome::NotPossible;
    }
    std::vector<std::vector<FieldAt>> fields(tables.size());
    for (int row = 0; query.NextRow(); ++row) {
        if (query.ValueView(KIND) != KIND_FIELD) {
            continue;
        }
        FieldAt field{0, row};
        const auto table = std::lower_bound(tables.begin(), tables.end(), query.ValueView(TABLE));
        // Fields of a table that the list lacks: the structure changed between the two parts of the
        // answer.
        if (table == tables.end() || *table != query.ValueView(TABLE) ||
            !ParsePosition(query.ValueView(POSITION), field.position)) {
            return SchemaQueryOutcome::NotPossible;
        }
        fields[static_cast<std::size_t>(table - tables.begin())].push_back(field);
    }
    for (std::vector<FieldAt>& rows : fields) {
        // A table without readable fields (a view whose base table is gone) makes "desc" fail; only the
        // per-table reads say so as the operator would see it.
        if (rows.empty() || rows.size() > FIELD_REF_LIMIT) {
            return SchemaQueryOutcome::NotPossible;
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const FieldAt& a, const FieldAt& b) { return a.position < b.position; });
    }

    // The reply has the shape of a structure; what it holds must be one too. No real server sends a
    // nameless table or field, or a field twice, so such a reply fails the load as the per-table reads
    // would fail it, instead of asking the same server again table by table.
    if (AnyRuleBroken(query, tables, fields, quoted, memoryLimit, onError)) {
        query.SeekRow(-1);
        return SchemaQueryOutcome::Failed;
    }

    const int tableCount = static_cast<int>(tables.size());
    schema.SetTableCount(tableCount);
    for (int t = 0; t < tableCount; ++t) {
        const auto at = static_cast<std::size_t>(t);
        schema.SetTableName(t, std::string(tables[at]));
        schema.SetFieldCount(t, static_cast<int>(fields[at].size()));
        int f = 0;
        for (const FieldAt& field : fields[at]) {
            query.SeekRow(field.row);
            const std::string type = query.GetValue(TYPE);
            schema.SetField(t, f, query.GetValue(FIELD), type,
                            DescDefault(query.ValueView(DEFAULT), AsciiLower(type), quoted));
            schema.SetKey(t, f, query.GetValue(KEY));
            if (withFacts) {
                // information_schema writes a NULL default as the word NULL where it quotes defaults,
                // and leaves the value NULL where there is no default (or, unquoted, for both).
                FieldFacts facts;
                facts.nullable = query.ValueView(NULLABLE) != "NO";
                facts.defaultNull = query.IsNull(DEFAULT) || (quoted && query.ValueView(DEFAULT) == "NULL") ||
                                    (!query.KnowsNulls() && !facts.nullable && query.ValueView(DEFAULT).empty());
                facts.extra = query.GetValue(EXTRA);
                schema.SetFacts(t, f, facts);
            }
            ++f;
        }
    }
    query.SeekRow(-1);
    if (onProgress) {
        onProgress(tableCount, tableCount);
    }
    return SchemaQueryOutcome::Loaded;
}
