#include "scan/ScanCounts.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <map>
#include <numeric>
#include <utility>

#include "gateway/DbQuery.h"
#include "schema/SchemaLoader.h"
#include "schema/SqlIdentifier.h"

namespace {

std::string TableName(const CDbSchema& schema, FieldRef ref) {
    std::string name;
    schema.GetTable(FieldRefTable(ref), name);
    return name;
}

std::string FieldName(const CDbSchema& schema, FieldRef ref) {
    std::string name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetField(FieldRefTable(ref), FieldRefField(ref), name, type, typeClass);
    return name;
}

// The value that stands for "no reference" in a field of this type: 0 in a number, empty text in a text;
// empty for types that have neither (a date's zero is a date, and a blob's bytes are not text).
std::string_view NoneLiteral(const CDbSchema& schema, FieldRef ref) {
    std::string name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetField(FieldRefTable(ref), FieldRefField(ref), name, type, typeClass);
    if (typeClass == TYPE_INTEGER || typeClass == TYPE_REAL) {
        return "0";
    }
    const std::string lower = AsciiLower(type);
    for (std::string_view text : {"char", "varchar", "tinytext", "text", "mediumtext", "longtext", "enum", "set"}) {
        if (lower.compare(0, text.size(), text) == 0 &&
            (lower.size() == text.size() || lower[text.size()] == '(' || lower[text.size()] == ' ')) {
            return "''";
        }
    }
    return {};
}

// A target whose value names at most one row: a single-column primary or unique key. Left-joined, it
// keeps the referencing table's rows as they are; any other target would multiply them.
bool IsUniqueTarget(const CDbSchema& schema, FieldRef ref) {
    const int t = FieldRefTable(ref);
    const std::string key = schema.GetKey(t, FieldRefField(ref));
    if (key == "UNI") {
        return true;
    }
    if (key != "PRI") {
        return false;
    }
    std::string name;
    const int count = schema.GetTable(t, name);
    int primary = 0;
    for (int f = 0; f < count; ++f) {
        primary += schema.GetKey(t, f) == "PRI";
    }
    return primary == 1;
}

// The server joins at most 61 tables in one select: a referencing table with up to this many targets in
// one pass, and this many passes in one request (each pass is one table of the request's own join).
constexpr int MAX_JOINS_PER_PASS = 30;
constexpr std::size_t MAX_PASSES_PER_REQUEST = 30;

// Builds one select a candidate at a time, so that the caller can stop before a limit is passed. The rows
// of a table and the values of a field are counted once however many candidates share them.
//
// In the joined form every referencing table is read once: a pass over it left-joins each unique target
// of its candidates and reads the field counts and each candidate's orphans as conditional aggregates;
// the passes, each a one-row derived table, are cross-joined into the request's one row. Candidates of a
// target that is not unique keep their own subquery, as in the plain form, which has a subquery for
// every count. Each pass also counts the rows of its join: where a comparison under some collation finds
// two rows of a unique target, that count exceeds the table's rows, and the reader counts those
// candidates again in the plain form.
class CCountSelect {
  public:
    CCountSelect(const CDbSchema& schema, bool joined) : m_schema(schema), m_joined(joined) {}

    struct Cost {
        std::size_t counts = 0, bytes = 0, passes = 0;
    };

    // The counts, the text and the passes that adding the candidate would add.
    Cost CostOf(const ScanCandidate& c) const {
        Cost cost;
        const int table = FieldRefTable(c.from);
        const Placement place = PlaceOf(c);
        if (!m_tableColumns.count(table)) {
            ++cost.counts;
            cost.bytes += Subquery(RowsQuery(c.from)).size();
        }
        if (place.newPass) {
            ++cost.passes;
            ++cost.counts;  // the pass's own count of joined rows
            cost.bytes += PassFrameBytes(table);
        }
        if (place.fieldCounts) {
            ++cost.counts;
            cost.bytes += (place.pass >= 0 ? Aggregate(ValuesAggregate(c.from)) : Subquery(ValuesQuery(c.from))).size();
            if (const std::string test = NoneTest(c.from, "a."); !test.empty()) {
                ++cost.counts;
                cost.bytes += (place.pass >= 0 ? Aggregate(CountWhen(test)) : Subquery(NonesQuery(c.from))).size();
            }
        }
        if (!m_targetColumns.count(c.to)) {
            if (const std::string sql = NonesQuery(c.to); !sql.empty()) {
                ++cost.counts;
                cost.bytes += Subquery(sql).size();
            }
        }
        ++cost.counts;
        if (place.joins) {
            cost.bytes += Aggregate(CountWhen(JoinedNoPartner(c, "b99"))).size() + JoinText(c, "b99").size();
        } else {
            cost.bytes += Subquery(BuildOrphanCountQuery(m_schema, c.from, c.to)).size();
        }
        return cost;
    }

    void Add(const ScanCandidate& c) {
        ScanCountQuery::Columns columns;
        const int table = FieldRefTable(c.from);
        const Placement place = PlaceOf(c);
        if (auto found = m_tableColumns.find(table); found != m_tableColumns.end()) {
            columns.rowsColumn = found->second;
        } else {
            columns.rowsColumn = m_tableColumns[table] = Scalar(RowsQuery(c.from));
        }
        if (place.newPass) {
            OpenPass(table);
        }
        if (place.fieldCounts) {
            FieldColumns field;
            field.pass = place.pass;
            if (place.pass >= 0) {
                field.values = InPass(place.pass, ValuesAggregate(c.from));
                const std::string test = NoneTest(c.from, "a.");
                field.nones = test.empty() ? -1 : InPass(place.pass, CountWhen(test));
            } else {
                field.values = Scalar(ValuesQuery(c.from));
                field.nones = OptionalScalar(NonesQuery(c.from));
            }
            m_fieldColumns[c.from] = field;
        }
        const FieldColumns& field = m_fieldColumns.at(c.from);
        columns.valuesColumn = field.values;
        columns.nonesColumn = field.nones;
        if (field.pass >= 0) {
            columns.joinedRowsColumn = m_passes[static_cast<std::size_t>(field.pass)].joinedRowsColumn;
        }
        if (auto found = m_targetColumns.find(c.to); found != m_targetColumns.end()) {
            columns.targetNonesColumn = found->second;
        } else {
            columns.targetNonesColumn = m_targetColumns[c.to] = OptionalScalar(NonesQuery(c.to));
        }
        // Both sides hold a "no reference" value, or neither is looked at.
        if (columns.nonesColumn < 0 || columns.targetNonesColumn < 0) {
            columns.nonesColumn = columns.targetNonesColumn = -1;
        }
        if (place.joins) {
            Pass& pass = m_passes[static_cast<std::size_t>(place.pass)];
            const std::string alias = "b" + std::to_string(++pass.joins);
            pass.from += JoinText(c, alias);
            columns.orphansColumn = InPass(place.pass, CountWhen(JoinedNoPartner(c, alias)));
        } else {
            columns.orphansColumn = Scalar(BuildOrphanCountQuery(m_schema, c.from, c.to));
        }
        m_query.columns.push_back(columns);
    }

    std::size_t Counts() const { return static_cast<std::size_t>(m_next); }
    std::size_t Bytes() const {
        std::size_t bytes = m_outer.size() + 16;
        for (const Pass& pass : m_passes) {
            bytes += pass.select.size() + pass.from.size() + 32;
        }
        return bytes;
    }
    std::size_t Passes() const { return m_passes.size(); }
    bool Empty() const { return m_next == 0; }

    ScanCountQuery Take() {
        m_query.sql = "select " + m_outer;
        for (std::size_t i = 0; i < m_passes.size(); ++i) {
            const Pass& pass = m_passes[i];
            m_query.sql += (i == 0 ? " from (" : " cross join (") + pass.select + pass.from + ") d" +
                           std::to_string(i);
        }
        return std::move(m_query);
    }

  private:
    struct Pass {
        int joins = 0;
        int joinedRowsColumn = -1;
        std::string select;  // "select count(*) as cN, ..."
        std::string from;    // " from T a left join ..."
    };
    // Where a field's counts are: in a pass (its index), or subqueries of their own (-1).
    struct FieldColumns {
        int values = -1, nones = -1, pass = -1;
    };
    // Where a candidate's counts go. All of one candidate's counts of its table come from one pass, so
    // that the pass's count of joined rows vouches for all of them: a field counted in another pass is
    // counted again in the pass of the join.
    struct Placement {
        bool joins = false;        // its orphans an aggregate of the pass
        bool newPass = false;      // the pass is opened for it
        int pass = -1;             // the pass of its field counts and orphans
        bool fieldCounts = false;  // its field's counts are added
    };

    Placement PlaceOf(const ScanCandidate& c) const {
        Placement place;
        const int table = FieldRefTable(c.from);
        place.joins = m_joined && IsUniqueTarget(m_schema, c.to);
        const auto counted = m_fieldColumns.find(c.from);
        if (m_joined && (place.joins || counted == m_fieldColumns.end())) {
            const auto open = m_openPass.find(table);
            const bool room = open != m_openPass.end() &&
                              (!place.joins || m_passes[open->second].joins < MAX_JOINS_PER_PASS);
            place.newPass = !room;
            place.pass = static_cast<int>(room ? open->second : m_passes.size());
        }
        place.fieldCounts = counted == m_fieldColumns.end() || (place.joins && counted->second.pass != place.pass);
        if (!place.fieldCounts && !place.joins) {
            place.pass = counted->second.pass;
        }
        return place;
    }

    void OpenPass(int table) {
        m_openPass[table] = m_passes.size();
        m_passes.emplace_back();
        Pass& pass = m_passes.back();
        pass.from = " from " + SqlIdentifier(TableName(m_schema, MakeFieldRef(table, 0))) + " a";
        pass.joinedRowsColumn = InPass(static_cast<int>(m_passes.size() - 1), "count(*)");
    }

    std::size_t PassFrameBytes(int table) const {
        return TableName(m_schema, MakeFieldRef(table, 0)).size() + 64 + Aggregate("count(*)").size();
    }

    std::string RowsQuery(FieldRef field) const {
        return "select count(*) from " + SqlIdentifier(TableName(m_schema, field));
    }
    std::string ValuesQuery(FieldRef field) const {
        return "select count(" + SqlIdentifier(FieldName(m_schema, field)) + ") from " +
               SqlIdentifier(TableName(m_schema, field));
    }
    std::string ValuesAggregate(FieldRef field) const {
        return "count(a." + SqlIdentifier(FieldName(m_schema, field)) + ")";
    }
    // The field holds the value that stands for "no reference" in its type; empty for a type without one.
    std::string NoneTest(FieldRef field, std::string_view qualifier) const {
        const std::string_view none = NoneLiteral(m_schema, field);
        return none.empty() ? std::string()
                            : std::string(qualifier) + SqlIdentifier(FieldName(m_schema, field)) + " = " +
                                  std::string(none);
    }
    std::string NonesQuery(FieldRef field) const {
        const std::string test = NoneTest(field, "");
        return test.empty() ? std::string()
                            : "select count(*) from " + SqlIdentifier(TableName(m_schema, field)) + " where " + test;
    }
    std::string JoinText(const ScanCandidate& c, const std::string& alias) const {
        return " left join " + SqlIdentifier(TableName(m_schema, c.to)) + " " + alias + " on a." +
               SqlIdentifier(FieldName(m_schema, c.from)) + " = " + alias + "." +
               SqlIdentifier(FieldName(m_schema, c.to));
    }
    // The check's own test of no partner, the same as in the orphan count's where clause.
    std::string JoinedNoPartner(const ScanCandidate& c, const std::string& alias) const {
        std::string name, type;
        TypeClass typeClass = TYPE_OTHER;
        m_schema.GetField(FieldRefTable(c.to), FieldRefField(c.to), name, type, typeClass);
        return NoPartnerTest("a." + SqlIdentifier(FieldName(m_schema, c.from)), alias + "." + SqlIdentifier(name),
                             type);
    }
    // count() of the rows that pass the test: 0, not NULL, over no rows.
    static std::string CountWhen(const std::string& test) { return "count(case when " + test + " then 1 end)"; }
    // Worst case of what a column adds: the separator and an alias of ten digits, in the pass and in the
    // outer list.
    static std::string Subquery(const std::string& sql) { return ", (" + sql + ") as c0123456789"; }
    static std::string Aggregate(const std::string& sql) { return ", " + sql + " as c0123456789, c0123456789"; }

    int OptionalScalar(const std::string& sql) { return sql.empty() ? -1 : Scalar(sql); }

    int Scalar(const std::string& sql) {
        const int column = m_next++;
        m_outer += column == 0 ? "(" : ", (";
        m_outer += sql;
        m_outer += ") as c" + std::to_string(column);
        return column;
    }

    int InPass(int passIndex, const std::string& aggregate) {
        Pass& pass = m_passes[static_cast<std::size_t>(passIndex)];
        const int column = m_next++;
        const std::string name = "c" + std::to_string(column);
        pass.select += pass.select.empty() ? "select " : ", ";
        pass.select += aggregate + " as " + name;
        m_outer += column == 0 ? name : ", " + name;
        return column;
    }

    const CDbSchema& m_schema;
    const bool m_joined;
    ScanCountQuery m_query;
    std::string m_outer;
    std::vector<Pass> m_passes;
    std::map<int, std::size_t> m_openPass;  // the last pass of each table
    std::map<int, int> m_tableColumns;
    std::map<FieldRef, FieldColumns> m_fieldColumns;
    std::map<FieldRef, int> m_targetColumns;                 // the target's nones
    int m_next = 0;
};

// The candidates [begin, end) packed into requests in order, each as full as the limits let it be.
std::vector<std::pair<std::size_t, std::size_t>> Pack(const CDbSchema& schema, std::span<const ScanCandidate> candidates,
                                                      ScanCountLimits limits) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t begin = 0;
    while (begin < candidates.size()) {
        CCountSelect select(schema, limits.joinTargets);
        std::size_t end = begin;
        while (end < candidates.size()) {
            const CCountSelect::Cost cost = select.CostOf(candidates[end]);
            if (!select.Empty() && (select.Counts() + cost.counts > limits.maxCounts ||
                                    select.Bytes() + cost.bytes > limits.maxSqlBytes ||
                                    select.Passes() + cost.passes > MAX_PASSES_PER_REQUEST)) {
                break;
            }
            select.Add(candidates[end++]);
        }
        ranges.emplace_back(begin, end);
        begin = end;
    }
    return ranges;
}

ScanCountQuery BuildCountQuery(const CDbSchema& schema, std::span<const ScanCandidate> candidates, bool joined) {
    CCountSelect select(schema, joined);
    for (const ScanCandidate& c : candidates) {
        select.Add(c);
    }
    return select.Take();
}

bool ReadCount(std::string_view text, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

ScanCountQuery BuildScanCountQuery(const CDbSchema& schema, std::span<const ScanCandidate> candidates,
                                   bool joinTargets) {
    return BuildCountQuery(schema, candidates, joinTargets);
}

std::vector<std::string> PlanScanCountQueries(const CDbSchema& schema,
                                              const std::vector<ScanCandidate>& candidates,
                                              ScanCountLimits limits) {
    std::vector<std::string> texts;
    for (const auto& [begin, end] : Pack(schema, candidates, limits)) {
        texts.push_back(
            BuildCountQuery(schema, std::span(candidates).subspan(begin, end - begin), limits.joinTargets).sql);
    }
    return texts;
}

namespace {

// One form's counts of every candidate; `again` marks those whose join found more rows than the table has,
// which the caller counts again in the plain form. `done` is told how many are counted so far.
std::vector<ScanCount> CountInForm(const CDbSchema& schema, CDbQuery& query, std::span<const ScanCandidate> candidates,
                                   const std::function<void(std::size_t)>& onDone, ScanCountLimits limits,
                                   const ScanCountSent& onSent, std::vector<bool>& again) {
    std::vector<ScanCount> counts(candidates.size());
    again.assign(candidates.size(), false);
    const auto packed = Pack(schema, candidates, limits);
    std::deque<std::pair<std::size_t, std::size_t>> work(packed.begin(), packed.end());
    std::size_t done = 0;
    while (!work.empty()) {
        const auto [begin, end] = work.front();
        work.pop_front();
        const ScanCountQuery select =
            BuildCountQuery(schema, candidates.subspan(begin, end - begin), limits.joinTargets);
        if (onSent) {
            onSent(select.sql);
        }
        query.Query(select.sql);
        std::string error = query.GetError();
        // A refusal by the server may be one pair's; a reply of the wrong shape is the gateway's, and
        // smaller requests would only get more of it.
        const bool refused = !error.empty();
        if (error.empty() && !query.NextRow()) {
            error = "Error: The gateway's reply to the counts holds no row.";
        }
        std::size_t counted = end - begin;
        if (error.empty()) {
            for (std::size_t i = begin; i < end && error.empty(); ++i) {
                const ScanCountQuery::Columns& columns = select.columns[i - begin];
                ScanCount& count = counts[i];
                std::int64_t values = 0, targetNones = 0, joinedRows = 0;
                if (!ReadCount(query.ValueView(columns.rowsColumn), count.rows) ||
                    !ReadCount(query.ValueView(columns.valuesColumn), values) ||
                    !ReadCount(query.ValueView(columns.orphansColumn), count.orphans) ||
                    (columns.nonesColumn >= 0 &&
                     !ReadCount(query.ValueView(columns.nonesColumn), count.nones)) ||
                    (columns.targetNonesColumn >= 0 &&
                     !ReadCount(query.ValueView(columns.targetNonesColumn), targetNones)) ||
                    (columns.joinedRowsColumn >= 0 &&
                     !ReadCount(query.ValueView(columns.joinedRowsColumn), joinedRows))) {
                    error = "Error: The gateway's reply to the counts is not a row of counts.";
                    break;
                }
                // A join that found more rows than its table has counted some of them twice.
                if (columns.joinedRowsColumn >= 0 && joinedRows != count.rows) {
                    count = ScanCount{};
                    again[i] = true;
                    --counted;
                    continue;
                }
                if (values > count.rows || count.nones > values) {
                    error = "Error: The gateway's reply to the counts is not a row of counts.";
                    break;
                }
                count.nulls = count.rows - values;
                count.noneMatches = targetNones > 0;
                count.measured = true;
            }
        }
        if (error.empty()) {
            done += counted;
        } else if (!LoadErrorMessage(error).has_value()) {
            // The gateway was not reached: nothing further would be either.
            for (std::size_t i = begin; i < candidates.size(); ++i) {
                if (!counts[i].measured) {
                    counts[i] = ScanCount{};
                    counts[i].error = error;
                    again[i] = false;
                }
            }
            done = candidates.size();
            work.clear();
        } else if (refused && end - begin > 1) {
            const std::size_t middle = begin + (end - begin) / 2;
            for (std::size_t i = begin; i < end; ++i) {
                counts[i] = ScanCount{};
                again[i] = false;
            }
            work.emplace_front(middle, end);
            work.emplace_front(begin, middle);
            continue;
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                counts[i] = ScanCount{};
                counts[i].error = error;
                again[i] = false;
            }
            done += end - begin;
        }
        if (onDone) {
            onDone(done);
        }
    }
    return counts;
}

}  // namespace

std::vector<ScanCount> CountScanCandidates(const CDbSchema& schema, CDbQuery& query,
                                           const std::vector<ScanCandidate>& candidates,
                                           const ScanCountProgress& onProgress, ScanCountLimits limits,
                                           const ScanCountSent& onSent) {
    const std::size_t total = candidates.size();
    if (onProgress) {
        onProgress(0, total);
    }
    std::vector<bool> again;
    std::size_t firstDone = 0;
    std::vector<ScanCount> counts = CountInForm(
        schema, query, candidates,
        [&](std::size_t done) {
            firstDone = done;
            if (onProgress) {
                onProgress(done, total);
            }
        },
        limits, onSent, again);

    std::vector<std::size_t> retried;
    std::vector<ScanCandidate> plain;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (again[i]) {
            retried.push_back(i);
            plain.push_back(candidates[i]);
        }
    }
    if (!plain.empty()) {
        ScanCountLimits plainLimits = limits;
        plainLimits.joinTargets = false;
        std::vector<bool> none;
        const std::vector<ScanCount> recounted = CountInForm(
            schema, query, plain,
            [&](std::size_t done) {
                if (onProgress) {
                    onProgress(firstDone + done, total);
                }
            },
            plainLimits, onSent, none);
        for (std::size_t k = 0; k < retried.size(); ++k) {
            counts[retried[k]] = recounted[k];
        }
    }
    return counts;
}

std::optional<MatchedShare> MatchedShareOf(const ScanCount& count) {
    if (!count.measured) {
        return std::nullopt;
    }
    MatchedShare share;
    share.withValue = count.rows - count.nulls - count.nones;
    // Rows that change between the subqueries of one select could make the counts disagree by a little.
    share.matched = std::clamp<std::int64_t>(count.rows - count.orphans - (count.noneMatches ? count.nones : 0),
                                             0, std::max<std::int64_t>(share.withValue, 0));
    if (share.withValue <= 0) {
        return std::nullopt;
    }
    return share;
}

std::string MatchedPercentText(MatchedShare share) {
    const long double tenths = static_cast<long double>(share.matched) * 1000 / share.withValue;
    const auto whole = static_cast<std::int64_t>(tenths);
    return std::to_string(whole / 10) + "." + std::to_string(whole % 10);
}

bool MeetsMinimum(MatchedShare share, double percent) {
    return static_cast<long double>(share.matched) * 100 >=
           static_cast<long double>(percent) * share.withValue;
}

bool IsRefuted(const ScanCount& count) {
    const std::optional<MatchedShare> share = MatchedShareOf(count);
    return share && share->withValue >= REFUTING_ROWS && share->matched * 100 < share->withValue * REFUTING_PERCENT;
}

bool IsBorneOut(const ScanCount& count) {
    const std::optional<MatchedShare> share = MatchedShareOf(count);
    return share && share->withValue >= REFUTING_ROWS && share->matched * 10 >= share->withValue * 9;
}

bool IsUnconfirmed(const ScanCandidate& c, const ScanCount& count) {
    if (c.rule == ScanRule::Declared || !count.measured || IsRefuted(count)) {
        return false;
    }
    if (c.flag || c.undecided) {
        return true;
    }
    return c.weak && !IsBorneOut(count);
}

std::vector<std::size_t> RankScanCounts(const std::vector<ScanCandidate>& candidates,
                                        const std::vector<ScanCount>& counts) {
    std::vector<std::size_t> order(counts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    auto group = [&](std::size_t i) {
        if (!counts[i].measured) {
            return 4;
        }
        if (!MatchedShareOf(counts[i])) {
            return 2;
        }
        if (IsRefuted(counts[i])) {
            return 3;
        }
        if (i < candidates.size() && IsUnconfirmed(candidates[i], counts[i])) {
            return 2;
        }
        return i < candidates.size() && candidates[i].rule == ScanRule::Values ? 1 : 0;
    };
    std::vector<int> groups(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        groups[i] = group(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int ga = groups[a], gb = groups[b];
        if (ga != gb || ga == 2 || ga == 4) {
            return ga < gb;
        }
        const MatchedShare sa = *MatchedShareOf(counts[a]), sb = *MatchedShareOf(counts[b]);
        const long double left = static_cast<long double>(sa.matched) * sb.withValue;
        const long double right = static_cast<long double>(sb.matched) * sa.withValue;
        if (left != right) {
            return left > right;
        }
        return sa.withValue > sb.withValue;
    });
    return order;
}

ScanCounted CountScanByTiers(const CDbSchema& schema, CDbQuery& query,
                             const std::vector<ScanCandidate>& candidates, const ScanCountProgress& onProgress,
                             ScanCountLimits limits, const ScanCountSent& onSent) {
    // The candidates of one field are next to each other, by tier; each field's run is [begin, end).
    struct Run {
        std::size_t begin, end;
        int tier = 0;
    };
    std::vector<Run> open;
    for (std::size_t i = 0; i < candidates.size();) {
        std::size_t end = i + 1;
        while (end < candidates.size() && candidates[end].from == candidates[i].from) {
            ++end;
        }
        open.push_back({i, end, 0});
        i = end;
    }
    std::vector<ScanCount> counts(candidates.size());
    std::vector<bool> counted(candidates.size(), false);
    std::size_t done = 0, total = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        total += candidates[i].tier == 0;
    }
    while (!open.empty()) {
        std::vector<std::size_t> picked;
        for (const Run& run : open) {
            for (std::size_t i = run.begin; i < run.end; ++i) {
                if (candidates[i].tier == run.tier) {
                    picked.push_back(i);
                }
            }
        }
        std::vector<ScanCandidate> round;
        round.reserve(picked.size());
        for (std::size_t i : picked) {
            round.push_back(candidates[i]);
        }
        const std::size_t before = done;
        const std::vector<ScanCount> roundCounts = CountScanCandidates(
            schema, query, round,
            [&](std::size_t n, std::size_t) {
                done = before + n;
                if (onProgress) {
                    onProgress(done, total);
                }
            },
            limits, onSent);
        for (std::size_t k = 0; k < picked.size(); ++k) {
            counts[picked[k]] = roundCounts[k];
            counted[picked[k]] = true;
        }

        std::vector<Run> next;
        for (Run run : open) {
            // A tier with no candidate left is one whose pairs were taken before the naming rules (a
            // declared key): nothing refutes it, and the field's later rules are not asked.
            bool refuted = true, any = false, more = false;
            for (std::size_t i = run.begin; i < run.end; ++i) {
                if (candidates[i].tier == run.tier) {
                    refuted = refuted && IsRefuted(counts[i]);
                    any = true;
                }
                more = more || candidates[i].tier > run.tier;
            }
            if (any && refuted && more) {
                ++run.tier;
                for (std::size_t i = run.begin; i < run.end; ++i) {
                    total += candidates[i].tier == run.tier;
                }
                next.push_back(run);
            }
        }
        open = std::move(next);
    }

    ScanCounted result;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (counted[i]) {
            result.candidates.push_back(candidates[i]);
            result.counts.push_back(std::move(counts[i]));
        }
    }
    return result;
}
