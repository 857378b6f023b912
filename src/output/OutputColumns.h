#pragma once

#include <vector>

#include "output/OutputFormat.h"
#include "schema/SchemaTypes.h"

class CDbSchema;

// The output columns of the orphan-row query of key1 and key2, in the order the query lists them: the
// flagged fields of table 1, then those of table 2.
std::vector<OutputColumn> OutputColumnsOf(const CDbSchema& schema, FieldRef key1, FieldRef key2);
