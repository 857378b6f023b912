#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "output/OutputFormat.h"
#include "statements/Scan.h"
#include "statements/ScanCounts.h"

// One line of a scan's report, all of it text except where JSON wants numbers.
struct ScanReportLine {
    std::string from, to, rule, fromType, toType, types;
    const ScanCount* count = nullptr;
    std::optional<MatchedShare> share;
    bool refuted = false;  // the data denies what the names say
    std::string error;  // what to tell of a candidate that could not be counted, set by the caller
};

// The lines in the order RankScanCounts gives, less those below minMatch (which keeps the candidates that
// could not be counted: a failure is never hidden).
std::vector<ScanReportLine> MakeScanReport(const CDbSchema& schema,
                                           const std::vector<ScanCandidate>& candidates,
                                           const std::vector<ScanCount>& counts,
                                           std::optional<double> minMatch);

// TSV or CSV with a header line (from, to, rule, from_type, to_type, types, rows, nulls, orphans, matched,
// none, refuted), or a JSON array of one object per line with those keys, the counts as numbers, the share
// as a number of percent (null where no row holds a value) and refuted as true or false; in TSV and CSV
// refuted is the word "refuted" or empty. A candidate that could not be counted has the text "error" in
// its orphans column, and in JSON null counts and an "error" key with the line's error.
void WriteScanReport(COutputBuffer& out, OutputFormat format, const std::vector<ScanReportLine>& lines);
