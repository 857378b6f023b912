#include "statements/Scan.h"

#include <algorithm>

#include "statements/SqlIdentifier.h"

namespace {

struct FieldInfo {
    std::string name;
    std::string lowerName;
    TypeClass typeClass = TYPE_OTHER;
};

struct TableInfo {
    std::string lowerName;
    std::vector<FieldInfo> fields;
};

std::vector<TableInfo> ReadCatalog(const CDbSchema& schema) {
    std::vector<TableInfo> tables(static_cast<std::size_t>(std::max(schema.GetTableCount(), 0)));
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        std::string name;
        const int count = schema.GetTable(t, name);
        TableInfo& table = tables[static_cast<std::size_t>(t)];
        table.lowerName = AsciiLower(name);
        for (int f = 0; f < count; ++f) {
            FieldInfo field;
            std::string type;
            schema.GetField(t, f, field.name, type, field.typeClass);
            field.lowerName = AsciiLower(field.name);
            table.fields.push_back(std::move(field));
        }
    }
    return tables;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The stems x that a lower-case field name x_id or xid names.
std::vector<std::string> Stems(const std::string& lowerName) {
    std::vector<std::string> stems;
    if (EndsWith(lowerName, "_id") && lowerName.size() > 3) {
        stems.push_back(lowerName.substr(0, lowerName.size() - 3));
    }
    if (EndsWith(lowerName, "id") && lowerName.size() > 2) {
        std::string stem = lowerName.substr(0, lowerName.size() - 2);
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) {
            stems.push_back(std::move(stem));
        }
    }
    return stems;
}

bool TableNameFitsStem(const std::string& lowerTable, const std::string& stem) {
    if (lowerTable == stem || lowerTable == stem + "s" || lowerTable == stem + "es") {
        return true;
    }
    return !stem.empty() && stem.back() == 'y' && lowerTable == stem.substr(0, stem.size() - 1) + "ies";
}

}  // namespace

std::vector<ScanCandidate> FindScanCandidates(const CDbSchema& schema, FieldRef onlyFrom) {
    const std::vector<TableInfo> tables = ReadCatalog(schema);
    std::vector<ScanCandidate> found;

    for (std::size_t t1 = 0; t1 < tables.size(); ++t1) {
        for (std::size_t f1 = 0; f1 < tables[t1].fields.size(); ++f1) {
            const FieldRef from = MakeFieldRef(static_cast<int>(t1), static_cast<int>(f1));
            if (onlyFrom != NO_FIELD && from != onlyFrom) {
                continue;
            }
            const FieldInfo& field = tables[t1].fields[f1];
            // Collected per field and sorted, so that the listing follows catalog order whichever rule found
            // a pair, and a pair both rules find is listed once.
            std::vector<FieldRef> targets;
            auto consider = [&](std::size_t t2, std::size_t f2) {
                if (t2 == t1 && f2 == f1) {
                    return;
                }
                if (tables[t2].fields[f2].typeClass != field.typeClass) {
                    return;
                }
                targets.push_back(MakeFieldRef(static_cast<int>(t2), static_cast<int>(f2)));
            };

            for (const std::string& stem : Stems(field.lowerName)) {
                for (std::size_t t2 = 0; t2 < tables.size(); ++t2) {
                    if (!TableNameFitsStem(tables[t2].lowerName, stem)) {
                        continue;
                    }
                    for (std::size_t f2 = 0; f2 < tables[t2].fields.size(); ++f2) {
                        const std::string& target = tables[t2].fields[f2].lowerName;
                        if (target == "id" || target == stem + "_id") {
                            consider(t2, f2);
                        }
                    }
                }
            }

            if (f1 != 0) {
                for (std::size_t t2 = 0; t2 < tables.size(); ++t2) {
                    if (t2 != t1 && !tables[t2].fields.empty() &&
                        tables[t2].fields[0].lowerName == field.lowerName) {
                        consider(t2, 0);
                    }
                }
            }

            std::sort(targets.begin(), targets.end(), [](FieldRef a, FieldRef b) {
                const int ta = FieldRefTable(a), tb = FieldRefTable(b);
                return ta != tb ? ta < tb : FieldRefField(a) < FieldRefField(b);
            });
            targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
            for (FieldRef to : targets) {
                found.push_back({from, to});
            }
        }
    }
    return found;
}

std::string BuildOrphanCountQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2) {
    std::string table1, table2, key1Name, key2Name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(key1), table1);
    schema.GetTable(FieldRefTable(key2), table2);
    schema.GetField(FieldRefTable(key1), FieldRefField(key1), key1Name, type, typeClass);
    schema.GetField(FieldRefTable(key2), FieldRefField(key2), key2Name, type, typeClass);

    const std::string k1 = SqlIdentifier(key1Name);
    const std::string k2 = SqlIdentifier(key2Name);
    return "select count(*) from " + SqlIdentifier(table1) + " a left join " + SqlIdentifier(table2) +
           " b on a." + k1 + " = b." + k2 + " where b." + k2 + " is null";
}
