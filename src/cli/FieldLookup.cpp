/*
 * Turns a TABLE.FIELD text into a field reference of the catalog, or into an error sentence that
 * suggests similar names. FindField tries the possible splits, gets the indexes from FindTable and
 * FindFieldOfTable, and on a miss hands the known names to CloseNames, which compares them without
 * letter case and by EditDistance. The lookups are exact; only the suggestions are lenient.
 */
#include "cli/FieldLookup.h"

#include <algorithm>
#include <vector>

namespace {

// Counts the single-byte inserts, deletions and replacements that turn a into b, keeping one row
// of the usual table: before cell j is overwritten, row[j] is the value above, row[j - 1] the one
// to the left and diagonal the one above left. Swapped neighbours cost 2, so "odrer" is 2 away
// from "order".
std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> TableNames(const CDbSchema& schema) {
    std::vector<std::string> names;
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        std::string name;
        schema.GetTable(t, name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> FieldNames(const CDbSchema& schema, int table) {
    std::vector<std::string> names;
    std::string tableName;
    // The return value of GetTable serves as the field count; zero or less leaves the list empty.
    const int count = schema.GetTable(table, tableName);
    for (int f = 0; f < count; ++f) {
        std::string name, type;
        TypeClass typeClass = TYPE_OTHER;
        schema.GetField(table, f, name, type, typeClass);
        names.push_back(name);
    }
    return names;
}

std::string Ending(const std::string& closeNames) {
    return closeNames.empty() ? "." : closeNames;
}

}  // namespace

std::string CloseNames(const std::vector<std::string>& known, const std::string& wanted) {
    std::vector<std::string> close;
    const std::string lowerWanted = AsciiLower(wanted);
    for (const std::string& name : known) {
        // A difference in case alone counts at any length, but the distance test needs more than
        // two bytes: two edits turn "id" into any other two-letter name.
        if (AsciiLower(name) == lowerWanted || (wanted.size() > 2 && EditDistance(name, wanted) <= 2)) {
            close.push_back("\"" + name + "\"");
        }
        // Takes the first five hits in the order of known, not the five nearest.
        if (close.size() == 5) {
            break;
        }
    }
    if (close.empty()) {
        return "";
    }
    std::string text = "; did you mean ";
    for (std::size_t i = 0; i < close.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + close[i];
    }
    return text + "?";
}

int FindTable(const CDbSchema& schema, const std::string& name) {
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        std::string tableName;
        schema.GetTable(t, tableName);
        if (tableName == name) {
            return t;
        }
    }
    return -1;
}

int FindFieldOfTable(const CDbSchema& schema, int table, const std::string& name) {
    const std::vector<std::string> names = FieldNames(schema, table);
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

FieldLookup FindField(const CDbSchema& schema, const std::string& tableDotField) {
    FieldLookup lookup;
    const std::size_t lastDot = tableDotField.rfind('.');
    if (lastDot == std::string::npos || lastDot == 0 || lastDot + 1 == tableDotField.size()) {
        lookup.error = "\"" + tableDotField + "\" is not TABLE.FIELD.";
        return lookup;
    }
    // For "a.b.c" this tries table "a.b" with field "c", then table "a" with field "b.c". The
    // first table that exists decides: a field missing there is an error, and no shorter table
    // name is tried. The test dot > 0 also keeps dot - 1 from wrapping.
    for (std::size_t dot = lastDot; dot != std::string::npos && dot > 0;
         dot = tableDotField.rfind('.', dot - 1)) {
        const int table = FindTable(schema, tableDotField.substr(0, dot));
        if (table < 0) {
            continue;
        }
        const std::string fieldName = tableDotField.substr(dot + 1);
        const int field = FindFieldOfTable(schema, table, fieldName);
        if (field < 0) {
            lookup.error = "No field \"" + fieldName + "\" in table \"" + tableDotField.substr(0, dot) +
                           "\"" + Ending(CloseNames(FieldNames(schema, table), fieldName));
            return lookup;
        }
        lookup.field = MakeFieldRef(table, field);
        return lookup;
    }
    const std::string tableName = tableDotField.substr(0, lastDot);
    lookup.error = "No table \"" + tableName + "\"" + Ending(CloseNames(TableNames(schema), tableName));
    return lookup;
}
