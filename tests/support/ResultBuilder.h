#pragma once

#include <string>
#include <vector>

#include "gateway/ResultSet.h"

// A result set as the plain reply would fill it: the column names, then one row per vector of values.
inline CResultSet MakeResult(const std::vector<std::string>& columns,
                             const std::vector<std::vector<std::string>>& rows) {
    CResultSet result;
    std::string header;
    for (const std::string& column : columns) {
        header += column + "\t";
    }
    result.ParseHeader(header);
    for (const auto& row : rows) {
        std::string line;
        for (const std::string& value : row) {
            line += value + "\t";
        }
        result.AddRow(line);
    }
    return result;
}
