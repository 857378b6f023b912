#pragma once

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"

struct FieldLookup {
    FieldRef field = NO_FIELD;
    std::string error;  // set when field is NO_FIELD
};

// Finds TABLE.FIELD in the catalog. Names match exactly, letter case included, as MySQL compares them on
// Linux. A table name may itself hold dots, so the text is split at the last dot that leaves a table of
// the catalog.
FieldLookup FindField(const CDbSchema& schema, const std::string& tableDotField);

int FindTable(const CDbSchema& schema, const std::string& name);
int FindFieldOfTable(const CDbSchema& schema, int table, const std::string& name);

// ", did you mean ..." with names that differ only in letter case or by a slip of two characters; empty when
// there are none.
std::string CloseNames(const std::vector<std::string>& known, const std::string& wanted);
