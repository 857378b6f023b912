#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"

class CDbQuery;

// What the data says of one candidate.
struct ScanCount {
    bool measured = false;
    std::int64_t rows = 0;     // rows of the referencing table
    std::int64_t nulls = 0;    // of them, rows whose referencing field is NULL
    // Of them, rows whose referencing field holds 0 (a number) or empty text: what many schemas write
    // for "no reference". They are orphans unless the target holds that value too (noneMatches).
    std::int64_t nones = 0;
    bool noneMatches = false;
    std::int64_t orphans = 0;  // the orphan rows that the check of the pair lists, NULLs included
    std::string error;         // the error text of the request, when not measured
};

// How much one request may carry. The defaults keep a request well inside what MySQL and PHP accept
// (max_allowed_packet, post_max_size) on any host.
struct ScanCountLimits {
    std::size_t maxCounts = 1000;          // counts in one select
    std::size_t maxSqlBytes = 256 * 1024;  // length of its text
    // Each referencing table read once, its unique targets left-joined (see BuildScanCountQuery); false
    // asks every count by a subquery of its own.
    bool joinTargets = true;
};

// One select that yields every count of the candidates as a column of its one row: per table its row
// count, per field its non-NULL count and its count of 0 or empty text, per target the same count of its
// own, per candidate the number of rows the check of the pair lists. The two of 0 or empty text are -1
// for a type that holds neither (dates, blobs).
//
// Joined (the default), each referencing table is read in one pass that left-joins every single-column
// primary or unique target of its candidates and counts the field values and each candidate's orphans by
// conditional aggregates, at most 30 targets a pass and 30 passes a select, within the server's 61
// tables of a join. A candidate whose target is not unique keeps the orphan count query of the check as
// a subquery of its own, as every count is in the plain form. A joined candidate's joinedRowsColumn is
// the count of its pass's joined rows: more than the table's rows means that its target matched twice
// under the comparison's collation, and its counts are not to be taken (CountScanCandidates asks them
// again in the plain form).
struct ScanCountQuery {
    struct Columns {
        int rowsColumn = -1;
        int valuesColumn = -1;
        int nonesColumn = -1;
        int targetNonesColumn = -1;
        int orphansColumn = -1;
        int joinedRowsColumn = -1;
    };
    std::string sql;
    std::vector<Columns> columns;  // one per candidate, in order
};
ScanCountQuery BuildScanCountQuery(const CDbSchema& schema, std::span<const ScanCandidate> candidates,
                                   bool joinTargets = true);

// Told how many candidates are counted so far, of how many.
using ScanCountProgress = std::function<void(std::size_t done, std::size_t total)>;
// Told the SQL of every request before it is sent.
using ScanCountSent = std::function<void(const std::string& sql)>;

// Counts every candidate in as few requests as the limits allow. A request that fails is sent again in two
// halves, down to single candidates, so that one pair the server refuses (say, an illegal mix of
// collations) costs the others nothing; a gateway that cannot be reached ends the counting, and every
// candidate not yet counted carries that error.
std::vector<ScanCount> CountScanCandidates(const CDbSchema& schema, CDbQuery& query,
                                           const std::vector<ScanCandidate>& candidates,
                                           const ScanCountProgress& onProgress = {},
                                           ScanCountLimits limits = {}, const ScanCountSent& onSent = {});

// The batches CountScanCandidates would send first, for --print-sql: the candidates packed in order.
std::vector<std::string> PlanScanCountQueries(const CDbSchema& schema,
                                              const std::vector<ScanCandidate>& candidates,
                                              ScanCountLimits limits = {});

// Of the rows whose referencing field holds a value, those that found their partner. A NULL refers to
// nothing, so it counts neither way: an optional reference is not ranked down for being optional. Nor do
// 0 and empty text, which older schemas write for NULL: they would make a text field matched wherever
// both tables hold an empty text, and a flag of zeros unmatched.
struct MatchedShare {
    std::int64_t matched = 0;
    std::int64_t withValue = 0;
};
// nullopt when the candidate was not measured or no row holds a value.
std::optional<MatchedShare> MatchedShareOf(const ScanCount& count);
// The share in percent, cut (not rounded) to one decimal: "100.0" only when every row matched.
std::string MatchedPercentText(MatchedShare share);
// True when the share is at least `percent` percent.
bool MeetsMinimum(MatchedShare share, double percent);

// The rows with a value it takes for the data to refute a candidate, and the share below which it does.
inline constexpr std::int64_t REFUTING_ROWS = 20;
inline constexpr int REFUTING_PERCENT = 50;
// True when at least REFUTING_ROWS rows hold a value and less than REFUTING_PERCENT of them are matched:
// what the names say, the data then denies (a flag named like a table, a parent_id beside a table named
// parent).
bool IsRefuted(const ScanCount& count);

// True when at least REFUTING_ROWS rows hold a value and at least nine in ten of them find a partner:
// what it takes to list a name that says little by itself, or a pair that only the values suggest.
bool IsBorneOut(const ScanCount& count);

// True for a candidate that is listed for the reader but is no relationship that a tool may take for one:
// a weak name (ScanCandidate::weak) that the counts do not bear out (IsBorneOut), a flag, a reading the
// data could not tell from another. A refuted candidate is refuted rather than unconfirmed; a declared
// key, and a candidate that could not be counted, are neither.
bool IsUnconfirmed(const ScanCandidate& c, const ScanCount& count);

// The order in which a scan's results are shown: candidates of the naming rules by matched share, highest
// first (then by the rows with a value, more first); then those of the values rule alike; then the
// candidates that no row confirms or refutes, and the unconfirmed ones (IsUnconfirmed); then the refuted
// ones, by share; then those that could not be counted; within each, the order of the list.
std::vector<std::size_t> RankScanCounts(const std::vector<ScanCandidate>& candidates,
                                        const std::vector<ScanCount>& counts);

// The candidates of a scan with their counts, in the order of the candidates given.
struct ScanCounted {
    std::vector<ScanCandidate> candidates;
    std::vector<ScanCount> counts;
};
// Lets the data choose among the rules of each field: counts the candidates of every field's first tier,
// then, for each field whose counted candidates the data all refutes, those of its next tier, and so on.
// The result holds every candidate counted: those of the tier a field took, and the refuted ones before
// it. Candidates of one field that stand next to each other are judged together; where their first tier
// holds none (its pair was taken by a declared key listed before them), nothing further is asked.
// Progress counts the candidates of the tiers reached so far.
ScanCounted CountScanByTiers(const CDbSchema& schema, CDbQuery& query,
                             const std::vector<ScanCandidate>& candidates,
                             const ScanCountProgress& onProgress = {}, ScanCountLimits limits = {},
                             const ScanCountSent& onSent = {});
