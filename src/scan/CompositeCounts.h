#pragma once

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/ScanCounts.h"
#include "statements/Statements.h"

class CDbQuery;

// The fields of a declared key as the catalog's fields, paired in the key's order; both sides empty when
// the catalog lacks one of them.
KeyPairs PairsOf(const CDbSchema& schema, const DeclaredKey& key);

// select count(*) and the rows of OrphanRowsClause: the number of orphan rows the check of the pairs
// lists. With one pair each, the single field's count query as it stands.
std::string BuildOrphanCountQuery(const CDbSchema& schema, const KeyPairs& pairs,
                                  NullKeys nullKeys = NullKeys::Listed);

// One select of three counts of a composite key: the rows of table 1, those with a NULL in any field of
// the key, and the orphan rows the check lists with NULL keys (which a NULL in any field makes one).
std::string BuildCompositeCountQuery(const CDbSchema& schema, const KeyPairs& pairs);

// The counts of a composite key as a scan gives them for one field: rows, nulls and orphans (no row is
// told apart as holding 0 or empty text, since a key of several fields has no one value for "none").
ScanCount CountCompositeKey(const CDbSchema& schema, CDbQuery& query, const KeyPairs& pairs);

// The text of a key's type texts, one per field, joined by ", ".
std::string KeyTypes(const CDbSchema& schema, const std::vector<FieldRef>& fields);
