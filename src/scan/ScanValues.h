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

// What the values of a field span, 0 or empty text (no reference) left out: of an integer field the least
// and greatest value, of a short text field (text) the least and greatest length in characters; and how
// many distinct values there are. distinct is 0 when the field holds no value.
struct ValueStats {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t distinct = 0;
    bool text = false;
};

// The longest char or varchar whose values the scan of the values samples: codes, logins, keys of text.
inline constexpr int MAX_SAMPLED_TEXT = 64;

// The fields a scan of the values pairs: integer and short text fields that no naming candidate starts
// from, that are no key of their own table (a table's key names its own rows), and whose name is no word
// that describes rather than refers (name, title, label, description, comment, note, email, url, phone,
// text, address); with onlyFrom set, that field alone.
std::vector<FieldRef> ValueScanSources(const CDbSchema& schema, const std::vector<ScanCandidate>& named,
                                       FieldRef onlyFrom);
// What they are paired against: each table's single-column integer or short text key.
std::vector<FieldRef> ValueScanTargets(const CDbSchema& schema);

// How much one request of the values pass may carry: tables (each read once, by one select of the union)
// and text.
struct ValueStatsLimits {
    std::size_t maxTables = 200;
    std::size_t maxSqlBytes = 256 * 1024;
};

// The selects that read the stats of the fields: per table one select of min, max and count(distinct) of
// each of its fields asked (0 as NULL; of a text its lengths, empty text as NULL), so that each table is
// read once; several tables in one request by union all, each row led by its table's index and padded
// with NULLs to the widest.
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

// More keys than this that hold a sample of a field's values say nothing of which one it refers to (small
// numbers lie within nearly every key): such a field is paired with none.
inline constexpr std::size_t MAX_VALUE_TARGETS = 3;
// The keys whose range could hold a field's values that are probed with a sample of them; a field that
// more keys could serve is paired with none, unprobed.
inline constexpr std::size_t MAX_VALUE_PROBES = 6;
// The distinct values of a field that a probe samples.
inline constexpr int VALUE_SAMPLE = 300;

// The keys to probe: each source against each target of its kind (integer or text) of another field whose
// range (of text: of lengths) holds the source's and that has at least as many distinct values, where at
// most MAX_VALUE_PROBES do. Sources and targets with their stats in the same order as given.
std::vector<ScanCandidate> FindValueCandidates(const std::vector<FieldRef>& sources,
                                               const std::vector<ValueStats>& sourceStats,
                                               const std::vector<FieldRef>& targets,
                                               const std::vector<ValueStats>& targetStats);

// select count(*) of up to VALUE_SAMPLE distinct values of the candidate's field (no 0, no empty text)
// that its key does not hold: 0 when the whole sample lies in the key.
std::string BuildValueProbe(const CDbSchema& schema, const ScanCandidate& candidate);

// How many probes one request carries (each a scalar subquery of one select) and its text's length.
struct ValueProbeLimits {
    std::size_t maxProbes = 200;
    std::size_t maxSqlBytes = 256 * 1024;
};

// Probes the candidates (in order, so that the probes of one table go together) and returns those whose
// sample lies wholly in the key, where no more than MAX_VALUE_TARGETS keys of a field hold it (marked alike
// where several do, for the counts to choose between: SettleAlikeReadings). A probe that
// the server refuses (two collations it will not compare) pairs nothing; on a failure of the gateway, error
// holds its text and the result is empty.
std::vector<ScanCandidate> ProbeValueCandidates(const CDbSchema& schema, CDbQuery& query,
                                                const std::vector<ScanCandidate>& candidates, std::string& error,
                                                ValueProbeLimits limits = {}, const ScanCountSent& onSent = {});

