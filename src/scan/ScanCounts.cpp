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
#include "scan/ScanVerdict.h"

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

// Builds one select a candidate at a time, so that the caller can stop before a limit is passed. The rows
// of a table and the values of a field are counted once however many candidates share them.
class CCountSelect {
  public:
    explicit CCountSelect(const CDbSchema& schema) : m_schema(schema) {}

    // The counts and the text that adding the candidate would add.
    std::pair<std::size_t, std::size_t> CostOf(const ScanCandidate& c) const {
        std::size_t counts = 1, bytes = 0;
        bytes += Subquery(BuildOrphanCountQuery(m_schema, c.from, c.to)).size();
        if (!m_tableColumns.count(FieldRefTable(c.from))) {
            ++counts;
            bytes += Subquery(RowsQuery(c.from)).size();
        }
        if (!m_fieldColumns.count(c.from)) {
            ++counts;
            bytes += Subquery(ValuesQuery(c.from)).size();
            if (const std::string sql = NonesQuery(c.from); !sql.empty()) {
                ++counts;
                bytes += Subquery(sql).size();
            }
        }
        if (!m_targetColumns.count(c.to)) {
            if (const std::string sql = NonesQuery(c.to); !sql.empty()) {
                ++counts;
                bytes += Subquery(sql).size();
            }
        }
        return {counts, bytes};
    }

    void Add(const ScanCandidate& c) {
        ScanCountQuery::Columns columns;
        const int table = FieldRefTable(c.from);
        if (auto found = m_tableColumns.find(table); found != m_tableColumns.end()) {
            columns.rowsColumn = found->second;
        } else {
            columns.rowsColumn = m_tableColumns[table] = Column(RowsQuery(c.from));
        }
        if (auto found = m_fieldColumns.find(c.from); found != m_fieldColumns.end()) {
            columns.valuesColumn = found->second.first;
            columns.nonesColumn = found->second.second;
        } else {
            columns.valuesColumn = Column(ValuesQuery(c.from));
            columns.nonesColumn = OptionalColumn(NonesQuery(c.from));
            m_fieldColumns[c.from] = {columns.valuesColumn, columns.nonesColumn};
        }
        if (auto found = m_targetColumns.find(c.to); found != m_targetColumns.end()) {
            columns.targetNonesColumn = found->second;
        } else {
            columns.targetNonesColumn = m_targetColumns[c.to] = OptionalColumn(NonesQuery(c.to));
        }
        // Both sides hold a "no reference" value, or neither is looked at.
        if (columns.nonesColumn < 0 || columns.targetNonesColumn < 0) {
            columns.nonesColumn = columns.targetNonesColumn = -1;
        }
        columns.orphansColumn = Column(BuildOrphanCountQuery(m_schema, c.from, c.to));
        m_query.columns.push_back(columns);
    }

    std::size_t Counts() const { return static_cast<std::size_t>(m_next); }
    std::size_t Bytes() const { return m_query.sql.size(); }
    bool Empty() const { return m_next == 0; }
    ScanCountQuery Take() { return std::move(m_query); }

  private:
    std::string RowsQuery(FieldRef field) const {
        return "select count(*) from " + SqlIdentifier(TableName(m_schema, field));
    }
    std::string ValuesQuery(FieldRef field) const {
        return "select count(" + SqlIdentifier(FieldName(m_schema, field)) + ") from " +
               SqlIdentifier(TableName(m_schema, field));
    }
    std::string NonesQuery(FieldRef field) const {
        const std::string_view none = NoneLiteral(m_schema, field);
        return none.empty() ? std::string()
                            : "select count(*) from " + SqlIdentifier(TableName(m_schema, field)) + " where " +
                                  SqlIdentifier(FieldName(m_schema, field)) + " = " + std::string(none);
    }
    // Worst case of what a subquery adds: the separator and an alias of ten digits.
    static std::string Subquery(const std::string& sql) { return ", (" + sql + ") as c0123456789"; }

    int OptionalColumn(const std::string& sql) { return sql.empty() ? -1 : Column(sql); }

    int Column(const std::string& sql) {
        m_query.sql += m_next == 0 ? "select (" : ", (";
        m_query.sql += sql;
        m_query.sql += ") as c" + std::to_string(m_next);
        return m_next++;
    }

    const CDbSchema& m_schema;
    ScanCountQuery m_query;
    std::map<int, int> m_tableColumns;
    std::map<FieldRef, std::pair<int, int>> m_fieldColumns;  // values, nones
    std::map<FieldRef, int> m_targetColumns;                 // the target's nones
    int m_next = 0;
};

// The candidates [begin, end) packed into requests in order, each as full as the limits let it be.
std::vector<std::pair<std::size_t, std::size_t>> Pack(const CDbSchema& schema,
                                                      const std::vector<ScanCandidate>& candidates,
                                                      ScanCountLimits limits) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t begin = 0;
    while (begin < candidates.size()) {
        CCountSelect select(schema);
        std::size_t end = begin;
        while (end < candidates.size()) {
            const auto [counts, bytes] = select.CostOf(candidates[end]);
            if (!select.Empty() && (select.Counts() + counts > limits.maxCounts ||
                                    select.Bytes() + bytes > limits.maxSqlBytes)) {
                break;
            }
            select.Add(candidates[end++]);
        }
        ranges.emplace_back(begin, end);
        begin = end;
    }
    return ranges;
}

bool ReadCount(std::string_view text, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

}  // namespace

ScanCountQuery BuildScanCountQuery(const CDbSchema& schema, std::span<const ScanCandidate> candidates) {
    CCountSelect select(schema);
    for (const ScanCandidate& c : candidates) {
        select.Add(c);
    }
    return select.Take();
}

std::vector<std::string> PlanScanCountQueries(const CDbSchema& schema,
                                              const std::vector<ScanCandidate>& candidates,
                                              ScanCountLimits limits) {
    std::vector<std::string> texts;
    for (const auto& [begin, end] : Pack(schema, candidates, limits)) {
        texts.push_back(BuildScanCountQuery(schema, std::span(candidates).subspan(begin, end - begin)).sql);
    }
    return texts;
}

std::vector<ScanCount> CountScanCandidates(const CDbSchema& schema, CDbQuery& query,
                                           const std::vector<ScanCandidate>& candidates,
                                           const ScanCountProgress& onProgress, ScanCountLimits limits,
                                           const ScanCountSent& onSent) {
    std::vector<ScanCount> counts(candidates.size());
    const auto packed = Pack(schema, candidates, limits);
    std::deque<std::pair<std::size_t, std::size_t>> work(packed.begin(), packed.end());
    std::size_t done = 0;
    if (onProgress) {
        onProgress(done, candidates.size());
    }
    while (!work.empty()) {
        const auto [begin, end] = work.front();
        work.pop_front();
        const ScanCountQuery select =
            BuildScanCountQuery(schema, std::span(candidates).subspan(begin, end - begin));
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
        if (error.empty()) {
            for (std::size_t i = begin; i < end && error.empty(); ++i) {
                const ScanCountQuery::Columns& columns = select.columns[i - begin];
                ScanCount& count = counts[i];
                std::int64_t values = 0, targetNones = 0;
                if (!ReadCount(query.ValueView(columns.rowsColumn), count.rows) ||
                    !ReadCount(query.ValueView(columns.valuesColumn), values) ||
                    !ReadCount(query.ValueView(columns.orphansColumn), count.orphans) ||
                    (columns.nonesColumn >= 0 &&
                     !ReadCount(query.ValueView(columns.nonesColumn), count.nones)) ||
                    (columns.targetNonesColumn >= 0 &&
                     !ReadCount(query.ValueView(columns.targetNonesColumn), targetNones)) ||
                    values > count.rows || count.nones > values) {
                    error = "Error: The gateway's reply to the counts is not a row of counts.";
                    break;
                }
                count.nulls = count.rows - values;
                count.noneMatches = targetNones > 0;
                count.measured = true;
            }
        }
        if (error.empty()) {
            done += end - begin;
        } else if (!LoadErrorMessage(error).has_value()) {
            // The gateway was not reached: nothing further would be either.
            for (std::size_t i = begin; i < candidates.size(); ++i) {
                if (!counts[i].measured) {
                    counts[i] = ScanCount{};
                    counts[i].error = error;
                }
            }
            done = candidates.size();
            work.clear();
        } else if (refused && end - begin > 1) {
            const std::size_t middle = begin + (end - begin) / 2;
            for (std::size_t i = begin; i < end; ++i) {
                counts[i] = ScanCount{};
            }
            work.emplace_front(middle, end);
            work.emplace_front(begin, middle);
            continue;
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                counts[i] = ScanCount{};
                counts[i].error = error;
            }
            done += end - begin;
        }
        if (onProgress) {
            onProgress(done, candidates.size());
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
