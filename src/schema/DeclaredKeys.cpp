#include "schema/DeclaredKeys.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"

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
    CKeyReader(const CDbSchema& schema, int offset) : m_schema(schema), m_offset(offset) {
        std::string name;
        for (int t = 0; t < schema.GetTableCount(); ++t) {
            schema.GetTable(t, name);
            m_tables.emplace(name, t);
        }
    }

    // Adds one row of the reply to the key it belongs to; false when the row cannot be read.
    bool Add(CDbQuery& query) {
        const auto value = [&query, this](Column column) { return query.ValueView(m_offset + column); };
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
            return true;
        }
        key.fields.push_back(FieldName(t1, f1));
        key.refFields.push_back(FieldName(t2, f2));
        key.from = MakeFieldRef(t1, f1);
        key.to = MakeFieldRef(t2, f2);
        return true;
    }

    // Whether a key named a table that the catalog does not hold by that exact name.
    bool UnknownTable() const { return m_unknownTable; }

    std::vector<DeclaredKey> Take() {
        CloseKey();
        return std::move(m_keys);
    }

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

    // A key with a field the catalog lacks is of a structure other than the one loaded: it goes.
    void CloseKey() {
        if (m_keys.empty()) {
            return;
        }
        DeclaredKey& key = m_keys.back();
        if (!m_complete || key.fields.empty()) {
            m_keys.pop_back();
        } else if (key.IsComposite()) {
            key.from = key.to = NO_FIELD;
        }
    }

    const CDbSchema& m_schema;
    std::unordered_map<std::string, int> m_tables;
    const int m_offset;
    std::vector<DeclaredKey> m_keys;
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

// Reads the keys of a reply into the catalog; false (the catalog untouched) when a row cannot be read,
// or, for the dictionary's reply, when what it says may not be the names of the catalog.
bool ReadReply(CDbSchema& schema, CDbQuery& query, DeclaredKeysReply reply) {
    const bool innodb = reply == DeclaredKeysReply::InnoDb;
    CKeyReader reader(schema, innodb ? INNODB_OFFSET : 0);
    bool read = true, settingsSeen = false;
    query.SeekRow(-1);
    while (read && query.NextRow()) {
        if (innodb && query.ValueView(0) == "0") {
            settingsSeen = true;
            // Names there match ours byte for byte only where the server keeps them as given and the
            // database's name needs no code of the file system's.
            read = query.ValueView(INNODB_OFFSET + TABLE) == "0" && IsPlainFileName(query.ValueView(INNODB_OFFSET + NAME));
            continue;
        }
        if (innodb && (query.ValueView(INNODB_OFFSET + NAME).find('@') != std::string_view::npos ||
                       query.ValueView(INNODB_OFFSET + TABLE).find('@') != std::string_view::npos ||
                       query.ValueView(INNODB_OFFSET + REF_TABLE).find('@') != std::string_view::npos)) {
            read = false;
            break;
        }
        read = reader.Add(query);
    }
    query.SeekRow(-1);
    if (!read || (innodb && (!settingsSeen || reader.UnknownTable()))) {
        return false;
    }
    schema.SetDeclaredKeys(reader.Take());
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
    // are kept as given (lower_case_table_names 0) and which the database is.
    return "select 0, database(), @@lower_case_table_names, '', '', '', 0"
           " union all select 1, substring(f.ID, instr(f.ID, '/') + 1),"
           " substring(f.FOR_NAME, instr(f.FOR_NAME, '/') + 1), c.FOR_COL_NAME,"
           " substring(f.REF_NAME, instr(f.REF_NAME, '/') + 1), c.REF_COL_NAME, c.POS + 1"
           " from information_schema.INNODB_SYS_FOREIGN f"
           " join information_schema.INNODB_SYS_FOREIGN_COLS c on c.ID = f.ID"
           " where cast(substring_index(f.FOR_NAME, '/', 1) as binary) = cast(database() as binary)"
           " and cast(substring_index(f.REF_NAME, '/', 1) as binary) = cast(database() as binary)"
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
