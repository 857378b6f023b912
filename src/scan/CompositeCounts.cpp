/*
 * Resolves a declared key to catalog fields and counts its rows, NULL keys and orphans with a
 * single query. PairsOf supplies the field pairs, the builders turn them into SQL, and
 * CountCompositeKey runs the query and fills a ScanCount. PairsOf may return empty pairs, which
 * must not reach the builders, as they read the first pair without a check.
 */
#include "scan/CompositeCounts.h"

#include <charconv>

#include "gateway/DbQuery.h"
#include "schema/SqlIdentifier.h"

namespace {

// Names are compared byte for byte, so case counts; -1 when the table has no such field.
int FieldOf(const CDbSchema& schema, int table, const std::string& name) {
    std::string tableName, field, type;
    TypeClass typeClass = TYPE_OTHER;
    const int count = schema.GetTable(table, tableName);
    for (int f = 0; f < count; ++f) {
        schema.GetField(table, f, field, type, typeClass);
        if (field == name) {
            return f;
        }
    }
    return -1;
}

int TableOf(const CDbSchema& schema, const std::string& name) {
    std::string tableName;
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        schema.GetTable(t, tableName);
        if (tableName == name) {
            return t;
        }
    }
    return -1;
}

// The whole text must be a number: "12" passes, while "" and "12x" fail. value may have been
// changed even when the result is false.
bool ReadCount(const std::string& text, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

KeyPairs PairsOf(const CDbSchema& schema, const DeclaredKey& key) {
    KeyPairs pairs;
    const int t1 = TableOf(schema, key.table), t2 = TableOf(schema, key.refTable);
    if (t1 < 0 || t2 < 0 || key.fields.size() != key.refFields.size()) {
        return {};
    }
    for (std::size_t i = 0; i < key.fields.size(); ++i) {
        const int f1 = FieldOf(schema, t1, key.fields[i]), f2 = FieldOf(schema, t2, key.refFields[i]);
        if (f1 < 0 || f2 < 0) {
            // One field that is not found drops the whole key, since the pairs left would test a
            // looser relationship than the one declared.
            return {};
        }
        pairs.from.push_back(MakeFieldRef(t1, f1));
        pairs.to.push_back(MakeFieldRef(t2, f2));
    }
    return pairs;
}

std::string BuildOrphanCountQuery(const CDbSchema& schema, const KeyPairs& pairs, NullKeys nullKeys) {
    if (!pairs.IsComposite()) {
        return BuildOrphanCountQuery(schema, pairs.from.front(), pairs.to.front(), nullKeys);
    }
    return "select count(*)" + OrphanRowsClause(schema, pairs, nullKeys);
}

std::string BuildCompositeCountQuery(const CDbSchema& schema, const KeyPairs& pairs) {
    std::string table, name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(pairs.from.front()), table);
    std::string hasValue;
    for (FieldRef field : pairs.from) {
        schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
        // The tests are joined with "and" and negated as a whole below, so a row counts as soon as
        // one of its key fields fails its test.
        hasValue += (hasValue.empty() ? "" : " and ") + KeyHasValueTest("a." + SqlIdentifier(name), type);
    }
    // CountCompositeKey reads the columns by position: rows, NULL keys, orphans. NULL keys are
    // always listed here, as ShownOrphans later subtracts them.
    return "select ( select count(*) from " + SqlIdentifier(table) + " ) , ( select count(*) from " +
           SqlIdentifier(table) + " a where not ( " + hasValue + " ) ) , ( " +
           BuildOrphanCountQuery(schema, pairs, NullKeys::Listed) + " )";
}

ScanCount CountCompositeKey(const CDbSchema& schema, CDbQuery& query, const KeyPairs& pairs) {
    ScanCount count;
    query.Query(BuildCompositeCountQuery(schema, pairs));
    count.error = query.GetError();
    if (!count.error.empty()) {
        return count;
    }
    // The order matters: the row is fetched and its width checked before any value is read. On
    // failure some counts may already be filled, but error is set and measured is not.
    if (!query.NextRow() || query.GetColumnCount() != 3 || !ReadCount(query.GetValue(0), count.rows) ||
        !ReadCount(query.GetValue(1), count.nulls) || !ReadCount(query.GetValue(2), count.orphans)) {
        count.error = "Error: the counts of the key came back in a form that is not three numbers.";
        return count;
    }
    count.measured = true;
    return count;
}

std::string KeyTypes(const CDbSchema& schema, const std::vector<FieldRef>& fields) {
    std::string types, name, type;
    TypeClass typeClass = TYPE_OTHER;
    for (FieldRef field : fields) {
        schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
        types += (types.empty() ? "" : ", ") + type;
    }
    return types;
}
