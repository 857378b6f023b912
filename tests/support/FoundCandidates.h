#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"

// The candidates of a catalog that stays well inside the scan's limit: a refusal fails the test.
inline std::vector<ScanCandidate> FoundCandidates(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD) {
    std::string error;
    std::vector<ScanCandidate> candidates = FindScanCandidates(schema, onlyFrom, error);
    if (!error.empty()) {
        ADD_FAILURE() << error;
    }
    return candidates;
}

// "table.field" of a field of the catalog, as the scan's output names it.
inline std::string Title(const CDbSchema& schema, FieldRef ref) {
    std::string table, field, type;
    TypeClass typeClass = 0;
    schema.GetTable(FieldRefTable(ref), table);
    schema.GetField(FieldRefTable(ref), FieldRefField(ref), field, type, typeClass);
    return table + "." + field;
}

// "from -> to (rule)" of a candidate, "(rule, tier N)" for one behind the field's first rule.
inline std::string PairText(const CDbSchema& schema, const ScanCandidate& c) {
    return Title(schema, c.from) + " -> " + Title(schema, c.to) + " (" + std::string(ScanRuleName(c.rule)) +
           (c.tier > 0 ? ", tier " + std::to_string(c.tier) : std::string()) + ")";
}

// PairText of every candidate, in the order found.
inline std::vector<std::string> PairTexts(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD) {
    std::vector<std::string> pairs;
    for (const ScanCandidate& c : FoundCandidates(schema, onlyFrom)) {
        pairs.push_back(PairText(schema, c));
    }
    return pairs;
}
