#pragma once

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "schema/SchemaTypes.h"

// A relationship that the names of the structure imply: the values of `from` should all be found in `to`.
struct ScanCandidate {
    FieldRef from = NO_FIELD;
    FieldRef to = NO_FIELD;
};

// The implied relationships of a catalog, each pair once, in catalog order of `from`, then of `to`.
// Two rules find them; both want the two fields to have the same type class, and never pair a field
// with itself:
//  - a field named x_id or xid (ASCII case-insensitive, x not empty) against a table named x, xs, xes or,
//    where x ends in y, x less the y plus ies, and in it the field named id or x_id;
//  - a field whose name equals (ASCII case-insensitive) the first field of another table, unless the field
//    is the first of its own table as well: two first fields of one name (two "id" keys) say nothing about
//    which refers to which, and every such pair would be listed both ways.
// With onlyFrom set, only the candidates of that field.
std::vector<ScanCandidate> FindScanCandidates(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD);

// select count(*) from T1 a left join T2 b on a.k1 = b.k2 where b.k2 is null: the number of orphan rows
// that the orphan-row query of the same two keys lists.
std::string BuildOrphanCountQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2);
