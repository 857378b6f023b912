#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "statements/Scan.h"

// The candidates of a catalog that stays well inside the scan's limit: a refusal fails the test.
inline std::vector<ScanCandidate> FoundCandidates(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD) {
    std::string error;
    std::vector<ScanCandidate> candidates = FindScanCandidates(schema, onlyFrom, error);
    if (!error.empty()) {
        ADD_FAILURE() << error;
    }
    return candidates;
}
