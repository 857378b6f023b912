#pragma once

#include <optional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "output/OutputFormat.h"
#include "scan/Relationships.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"

// One line of a scan's report, all of it text except where JSON wants numbers.
struct ScanReportLine {
    std::string from, to, rule, fromType, toType, types;
    const ScanCount* count = nullptr;  // null for a line that was not to be counted
    std::optional<MatchedShare> share;
    bool refuted = false;  // the data denies what the names say
    bool unconfirmed = false;  // listed for the reader; too little data bears it out to be a relationship
    std::int64_t orphans = 0;  // as the check would list them: with or without the NULL keys
    std::int64_t checked = 0;  // the rows the check looks at
    std::string error;  // what to tell of a candidate that could not be counted, set by the caller
    std::string note;   // what stands in the counts' place of a line that was not to be counted
};

// The lines of the declared keys first, then the others, each part in the order RankScanCounts gives,
// less the candidates of a naming rule below minMatch (which keeps the candidates that could not be
// counted: a failure is never hidden). A declared key is listed whatever its share.
std::vector<ScanReportLine> MakeScanReport(const CDbSchema& schema,
                                           const std::vector<ScanCandidate>& candidates,
                                           const std::vector<ScanCount>& counts,
                                           std::optional<double> minMatch,
                                           NullKeys nullKeys = NullKeys::Listed);

// One line for each declared key of several fields, with the rule "declared" and the note
// COMPOSITE_NOT_CHECKED: listed, so that no declared key goes unmentioned.
std::vector<ScanReportLine> CompositeKeyLines(const CDbSchema& schema, FieldRef onlyFrom);

// TSV or CSV with a header line (from, to, rule, from_type, to_type, types, rows, nulls, orphans, matched,
// none, refuted, unconfirmed), or a JSON array of one object per line with those keys, the counts as
// numbers, the share as a number of percent (null where no row holds a value) and refuted and unconfirmed
// as true or false; in TSV and CSV refuted is the word "refuted" or empty, unconfirmed likewise. A candidate that could not be counted has the text "error" in
// its orphans column, and in JSON null counts and an "error" key with the line's error; a line that was
// not to be counted has its note in the orphans column, and in JSON a "note" key.
void WriteScanReport(COutputBuffer& out, OutputFormat format, const std::vector<ScanReportLine>& lines);
