#include "schema/DeclaredKeys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SqlIdentifier.h"

namespace {

enum Column { NAME, TABLE, FIELD, REF_TABLE, REF_FIELD, POSITION, COLUMN_COUNT };
// The InnoDB dictionary's reply has a tag in front: 0 for its one row of settings, 1 for a key's field.
constexpr int INNODB_OFFSET = 1;

// The field of table t that the server means by name. A foreign key's information_schema row writes a
// field as the statement that declared the key spelled it, and MySQL's field names ignore letter case.
int FindField(const CDbSchema& schema, int t, std::string_view name) {
    std::string table, field, type;
    TypeClass typeClass = TYPE_OTHER;
    const int count = schema.GetTable(t, table);
    int caseless = -1;
    for (int f = 0; f < count; ++f) {
        schema.GetField(t, f, field, type, typeClass);
        if (field == name) {
            return f;
        }
        if (caseless < 0 && AsciiLower(field) == AsciiLower(std::string(name))) {
            caseless = f;
        }
    }
    return caseless;
}

class CKeyReader {
  public:
    explicit CKeyReader(const CDbSchema& schema) : m_schema(schema) {
        std::string name;
        for (int t = 0; t < schema.GetTableCount(); ++t) {
            schema.GetTable(t, name);
            m_tables.emplace(name, t);
        }
    }

    // Adds one row of key_column_usage's shape to the key it belongs to; false when the row cannot be read.
    bool Add(const std::array<std::string_view, COLUMN_COUNT>& row) {
        const auto value = [&row](Column column) { return row[column]; };
        long long position = 0;
        const std::string_view positionText = value(POSITION);
        const auto [end, error] =
            std::from_chars(positionText.data(), positionText.data() + positionText.size(), position);
        if (error != std::errc() || end != positionText.data() + positionText.size()) {
            return false;
        }
        const std::string_view name = value(NAME);
        const std::string_view table = value(TABLE);
        const bool sameKey = !m_keys.empty() && m_keys.back().name == name && m_keys.back().table == table &&
                             m_keys.back().refTable == value(REF_TABLE) && position > 1;
        if (!sameKey) {
            CloseKey();
            m_keys.emplace_back();
            m_keys.back().name = name;
            m_keys.back().table = table;
            m_keys.back().refTable = value(REF_TABLE);
            m_complete = true;
        }
        DeclaredKey& key = m_keys.back();
        const int t1 = TableIndex(key.table), t2 = TableIndex(key.refTable);
        m_unknownTable = m_unknownTable || t1 < 0 || t2 < 0;
        const int f1 = t1 < 0 ? -1 : FindField(m_schema, t1, value(FIELD));
        const int f2 = t2 < 0 ? -1 : FindField(m_schema, t2, value(REF_FIELD));
        if (f1 < 0 || f2 < 0) {
            m_complete = false;
        }
        key.fields.push_back(f1 < 0 ? std::string(value(FIELD)) : FieldName(t1, f1));
        key.refFields.push_back(f2 < 0 ? std::string(value(REF_FIELD)) : FieldName(t2, f2));
        key.from = f1 < 0 ? NO_FIELD : MakeFieldRef(t1, f1);
        key.to = f2 < 0 ? NO_FIELD : MakeFieldRef(t2, f2);
        return true;
    }

    // Whether a key named a table that the catalog does not hold by that exact name.
    bool UnknownTable() const { return m_unknownTable; }

    std::vector<DeclaredKey> Take() {
        CloseKey();
        return std::move(m_keys);
    }

    std::vector<DeclaredKey> TakeUnreadable() { return std::move(m_unreadable); }

  private:
    int TableIndex(const std::string& name) const {
        const auto found = m_tables.find(name);
        return found == m_tables.end() ? -1 : found->second;
    }

    std::string FieldName(int t, int f) const {
        std::string name, type;
        TypeClass typeClass = TYPE_OTHER;
        m_schema.GetField(t, f, name, type, typeClass);
        return name;
    }

    // A key with a table or a field the catalog lacks cannot be counted: the account may not read that
    // table (or field), or it is gone. It is kept apart, so that whoever checks every key can say so.
    void CloseKey() {
        if (m_keys.empty()) {
            return;
        }
        DeclaredKey& key = m_keys.back();
        if (!m_complete) {
            key.from = key.to = NO_FIELD;
            m_unreadable.push_back(std::move(key));
            m_keys.pop_back();
        } else if (key.IsComposite()) {
            key.from = key.to = NO_FIELD;
        }
    }

    const CDbSchema& m_schema;
    std::unordered_map<std::string, int> m_tables;
    std::vector<DeclaredKey> m_keys;
    std::vector<DeclaredKey> m_unreadable;
    bool m_complete = true;
    bool m_unknownTable = false;
};

// Database and table names as the InnoDB dictionary writes them are file names: a byte other than a
// letter, a digit or "_" is written as "@" and a code. Names without one are the names themselves.
bool IsPlainFileName(std::string_view name) {
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return !name.empty();
}

std::array<std::string_view, COLUMN_COUNT> RowOf(const CDbQuery& query, int offset = 0) {
    std::array<std::string_view, COLUMN_COUNT> row;
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        row[static_cast<std::size_t>(c)] = query.ValueView(offset + c);
    }
    return row;
}

bool HasCode(std::string_view name) {
    return name.find('@') != std::string_view::npos;
}

// The dictionary's reply as rows of key_column_usage's shape, in its order; nullopt where its names may
// not be the catalog's or a row cannot be read. Its keys (tag 1) come in the order of key_column_usage,
// their fields (tag 2) in any order: they are put to their keys here, as the server would only join the
// two tables row by row.
std::optional<std::vector<std::array<std::string, COLUMN_COUNT>>> DictionaryRows(CDbQuery& query) {
    struct Field {
        long long position;
        std::string field, refField;
    };
    std::vector<std::array<std::string, COLUMN_COUNT>> keys;
    std::unordered_map<std::string, std::vector<Field>> fields;
    bool settingsSeen = false;
    query.SeekRow(-1);
    while (query.NextRow()) {
        const std::string_view tag = query.ValueView(0);
        const auto value = [&query](Column column) { return std::string(query.ValueView(INNODB_OFFSET + column)); };
        if (tag == "0") {
            // Names there match ours byte for byte only where the server keeps them as given and the
            // database's name needs no code of the file system's.
            if (value(TABLE) != "0" || !IsPlainFileName(value(NAME))) {
                return std::nullopt;
            }
            settingsSeen = true;
        } else if (tag == "1") {
            if (HasCode(value(NAME)) || HasCode(value(TABLE)) || HasCode(value(REF_TABLE))) {
                return std::nullopt;
            }
            keys.push_back({value(NAME), value(TABLE), "", value(REF_TABLE), "", ""});
        } else if (tag == "2") {
            long long position = 0;
            const std::string text = value(POSITION);
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position);
            if (error != std::errc() || end != text.data() + text.size()) {
                return std::nullopt;
            }
            fields[value(NAME)].push_back({position, value(FIELD), value(REF_FIELD)});
        } else {
            return std::nullopt;
        }
    }
    if (!settingsSeen) {
        return std::nullopt;
    }
    std::vector<std::array<std::string, COLUMN_COUNT>> rows;
    for (const auto& key : keys) {
        auto found = fields.find(key[NAME]);
        if (found == fields.end()) {
            return std::nullopt;
        }
        std::sort(found->second.begin(), found->second.end(),
                  [](const Field& a, const Field& b) { return a.position < b.position; });
        for (const Field& f : found->second) {
            rows.push_back({key[NAME], key[TABLE], f.field, key[REF_TABLE], f.refField, std::to_string(f.position)});
        }
    }
    return rows;
}

// Reads the keys of a reply into the catalog; false (the catalog untouched) when a row cannot be read,
// or, for the dictionary's reply, when what it says may not be the names of the catalog.
bool ReadReply(CDbSchema& schema, CDbQuery& query, DeclaredKeysReply reply) {
    CKeyReader reader(schema);
    bool read = true;
    if (reply == DeclaredKeysReply::InnoDb) {
        const auto rows = DictionaryRows(query);
        read = rows.has_value();
        for (std::size_t i = 0; read && i < rows->size(); ++i) {
            const auto& row = (*rows)[i];
            read = reader.Add({row[0], row[1], row[2], row[3], row[4], row[5]});
        }
        read = read && !reader.UnknownTable();
    } else {
        query.SeekRow(-1);
        while (read && query.NextRow()) {
            read = reader.Add(RowOf(query));
        }
    }
    query.SeekRow(-1);
    if (!read) {
        return false;
    }
    schema.SetDeclaredKeys(reader.Take());
    schema.SetUnreadableKeys(reader.TakeUnreadable());
    return true;
}

}  // namespace

std::string DeclaredKeysSql() {
    return "select constraint_name, table_name, column_name, referenced_table_name, referenced_column_name,"
           " ordinal_position from information_schema.key_column_usage"
           " where table_schema = database() and referenced_table_schema = database()"
           " and referenced_table_name is not null"
           " order by table_name, constraint_name, ordinal_position";
}

std::string InnoDbDeclaredKeysSql() {
    // Names there are "database/name"; the positions count from 0. The first row says whether names
    // are kept as given (lower_case_table_names 0) and which the database is; then the keys (1), in
    // key_column_usage's order, and their fields (2). The two tables are read apart: the server joins
    // them row by row, which takes seconds at thousands of keys.
    const std::string ofThisDatabase = " as binary) = cast(database() as binary)";
    return "select 0, database(), @@lower_case_table_names, '', '', '', 0"
           " union all select 1, substring(ID, instr(ID, '/') + 1), substring(FOR_NAME, instr(FOR_NAME, '/') + 1),"
           " '', substring(REF_NAME, instr(REF_NAME, '/') + 1), '', N_COLS"
           " from information_schema.INNODB_SYS_FOREIGN"
           " where cast(substring_index(FOR_NAME, '/', 1)" + ofThisDatabase +
           " and cast(substring_index(REF_NAME, '/', 1)" + ofThisDatabase +
           " union all select 2, substring(ID, instr(ID, '/') + 1), '', FOR_COL_NAME, '', REF_COL_NAME, POS + 1"
           " from information_schema.INNODB_SYS_FOREIGN_COLS"
           " where cast(substring_index(ID, '/', 1)" + ofThisDatabase +
           " order by 1, 3, 2, 7";
}

DeclaredKeysReply FetchDeclaredKeys(CDbQuery& query) {
    // The dictionary answers in a few hundredths of a second however many tables there are, where
    // information_schema opens every table; it needs the PROCESS privilege, which few accounts have.
    query.Query(InnoDbDeclaredKeysSql());
    if (query.GetError().empty() && query.GetColumnCount() == INNODB_OFFSET + COLUMN_COUNT) {
        return DeclaredKeysReply::InnoDb;
    }
    if (query.IsCancelled()) {
        return DeclaredKeysReply::None;
    }
    query.Query(DeclaredKeysSql());
    if (query.GetError().empty() && query.GetColumnCount() == COLUMN_COUNT) {
        return DeclaredKeysReply::KeyColumnUsage;
    }
    return DeclaredKeysReply::None;
}

void ReadDeclaredKeys(CDbSchema& schema, CDbQuery& query, DeclaredKeysReply reply) {
    schema.SetDeclaredKeys({});
    schema.SetUnreadableKeys({});
    if (reply == DeclaredKeysReply::None) {
        // The structure was read; that its keys were not is no failure of the load.
        query.SetError("");
        return;
    }
    if (ReadReply(schema, query, reply) || reply != DeclaredKeysReply::InnoDb) {
        return;
    }
    query.Query(DeclaredKeysSql());
    if (query.GetError().empty() && query.GetColumnCount() == COLUMN_COUNT) {
        ReadReply(schema, query, DeclaredKeysReply::KeyColumnUsage);
    }
    query.SetError("");
}

void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query) {
    ReadDeclaredKeys(schema, query, FetchDeclaredKeys(query));
}

std::string WhyKeyCannotBeCounted(const DeclaredKey& key, CDbQuery& query) {
    const auto probe = [&query](const std::string& table, const std::vector<std::string>& fields) {
        std::string sql = "select ";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            sql += (i == 0 ? "" : ", ") + SqlIdentifier(fields[i]);
        }
        query.Query(sql + " from " + SqlIdentifier(table) + " limit 0");
        return query.GetError();
    };
    std::string error = probe(key.table, key.fields);
    if (error.empty()) {
        error = probe(key.refTable, key.refFields);
    }
    query.SeekRow(-1);
    if (error.empty()) {
        error = "Error: The structure read lacks a table or field of this key; it may have changed since.\n";
    }
    return error;
}
