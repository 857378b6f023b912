#pragma once

#include <string>
#include <vector>

#include "gateway/DbQuery.h"

using Rows = std::vector<std::vector<std::string>>;

inline std::vector<std::string> ColumnsOf(const CDbQuery& query) {
    std::vector<std::string> names;
    for (int i = 0; i < query.GetColumnCount(); ++i) {
        std::string name;
        query.GetColumnName(i, name);
        names.push_back(name);
    }
    return names;
}

// Reads every row (this moves the cursor, so callers that care about it check it first).
inline Rows RowsOf(CDbQuery& query) {
    Rows rows;
    for (int n = 0; query.SeekRow(n); ++n) {
        std::vector<std::string> row;
        for (int i = 0; i < query.GetColumnCount(); ++i) {
            row.push_back(query.GetValue(i));
        }
        rows.push_back(row);
    }
    return rows;
}
