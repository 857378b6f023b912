#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"

class CDbQuery;

// What the values of an integer field span, 0 (no reference) left out: the least and greatest value and
// how many distinct ones there are. distinct is 0 when the field holds no value.
struct ValueStats {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t distinct = 0;
};

// The fields a scan of the values pairs: integer fields that no naming candidate starts from and that are
// no key of their own table (a table's key names its own rows); with onlyFrom set, that field alone.
std::vector<FieldRef> ValueScanSources(const CDbSchema& schema, const std::vector<ScanCandidate>& named,
                                       FieldRef onlyFrom);
// What they are paired against: each table's single-column integer key.
std::vector<FieldRef> ValueScanTargets(const CDbSchema& schema);

// How much one request of the values pass may carry: tables (each read once, by one select of the union)
// and text.
struct ValueStatsLimits {
    std::size_t maxTables = 200;
    std::size_t maxSqlBytes = 256 * 1024;
};

// The selects that read the stats of the fields: per table one select of min, max and count(distinct) of
// each of its fields asked (0 as NULL), so that each table is read once; several tables in one request by
// union all, each row led by its table's index and padded with NULLs to the widest.
std::vector<std::string> PlanValueStatsQueries(const CDbSchema& schema, const std::vector<FieldRef>& fields,
                                               ValueStatsLimits limits = {});

// Reads the stats of the fields (in the order given) through the gateway. A field whose values do not fit
// a signed 64-bit number (a large unsigned bigint) gets distinct 0, as one no candidate can come from. On
// failure, error holds the gateway's error text and the result is empty.
using ValueStatsProgress = std::function<void(std::size_t done, std::size_t total)>;
std::vector<ValueStats> ReadValueStats(const CDbSchema& schema, CDbQuery& query,
                                       const std::vector<FieldRef>& fields, std::string& error,
                                       const ValueStatsProgress& onProgress = {}, ValueStatsLimits limits = {},
                                       const ScanCountSent& onSent = {});

// More keys than this that could hold all of a field's values say nothing of which one it refers to (small
// numbers lie within nearly every key): such a field is paired with none.
inline constexpr std::size_t MAX_VALUE_TARGETS = 3;

// The values candidates: each source against each target of another field whose range holds the
// source's range and that has at least as many distinct values, where at most MAX_VALUE_TARGETS do.
// Sources and targets with their stats in the same order as given.
std::vector<ScanCandidate> FindValueCandidates(const std::vector<FieldRef>& sources,
                                               const std::vector<ValueStats>& sourceStats,
                                               const std::vector<FieldRef>& targets,
                                               const std::vector<ValueStats>& targetStats);

// True when the exact counts bear a values candidate out: at least REFUTING_ROWS rows hold a value and at
// least nine in ten of them find a partner. Only a name could justify listing less.
bool IsConfirmedByValues(const ScanCount& count);
