#include "schema/DeclaredKeys.h"

#include <charconv>
#include <string_view>
#include <unordered_map>

#include "gateway/DbQuery.h"
#include "schema/DbSchema.h"
#include "schema/SqlIdentifier.h"

namespace {

enum Column { NAME, TABLE, FIELD, REF_TABLE, REF_FIELD, POSITION, COLUMN_COUNT };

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

    // Adds one row of the reply to the key it belongs to; false when the row cannot be read.
    bool Add(CDbQuery& query) {
        long long position = 0;
        const std::string_view positionText = query.ValueView(POSITION);
        const auto [end, error] =
            std::from_chars(positionText.data(), positionText.data() + positionText.size(), position);
        if (error != std::errc() || end != positionText.data() + positionText.size()) {
            return false;
        }
        const std::string_view name = query.ValueView(NAME);
        const std::string_view table = query.ValueView(TABLE);
        const bool sameKey = !m_keys.empty() && m_keys.back().name == name && m_keys.back().table == table &&
                             m_keys.back().refTable == query.ValueView(REF_TABLE) && position > 1;
        if (!sameKey) {
            CloseKey();
            m_keys.emplace_back();
            m_keys.back().name = name;
            m_keys.back().table = table;
            m_keys.back().refTable = query.ValueView(REF_TABLE);
            m_complete = true;
        }
        DeclaredKey& key = m_keys.back();
        const int t1 = TableIndex(key.table), t2 = TableIndex(key.refTable);
        const int f1 = t1 < 0 ? -1 : FindField(m_schema, t1, query.ValueView(FIELD));
        const int f2 = t2 < 0 ? -1 : FindField(m_schema, t2, query.ValueView(REF_FIELD));
        if (f1 < 0 || f2 < 0) {
            m_complete = false;
        }
        key.fields.push_back(f1 < 0 ? std::string(query.ValueView(FIELD)) : FieldName(t1, f1));
        key.refFields.push_back(f2 < 0 ? std::string(query.ValueView(REF_FIELD)) : FieldName(t2, f2));
        key.from = f1 < 0 ? NO_FIELD : MakeFieldRef(t1, f1);
        key.to = f2 < 0 ? NO_FIELD : MakeFieldRef(t2, f2);
        return true;
    }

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
};

}  // namespace

std::string DeclaredKeysSql() {
    return "select constraint_name, table_name, column_name, referenced_table_name, referenced_column_name,"
           " ordinal_position from information_schema.key_column_usage"
           " where table_schema = database() and referenced_table_schema = database()"
           " and referenced_table_name is not null"
           " order by table_name, constraint_name, ordinal_position";
}

void LoadDeclaredKeys(CDbSchema& schema, CDbQuery& query) {
    schema.SetDeclaredKeys({});
    schema.SetUnreadableKeys({});
    query.Query(DeclaredKeysSql());
    if (!query.GetError().empty() || query.GetColumnCount() != COLUMN_COUNT) {
        // The structure was read; that its keys were not is no failure of the load.
        query.SetError("");
        return;
    }
    CKeyReader reader(schema);
    while (query.NextRow()) {
        if (!reader.Add(query)) {
            query.SeekRow(-1);
            return;
        }
    }
    query.SeekRow(-1);
    schema.SetDeclaredKeys(reader.Take());
    schema.SetUnreadableKeys(reader.TakeUnreadable());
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
