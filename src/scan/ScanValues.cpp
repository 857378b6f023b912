/*
 * Proposes references between tables from the stored values, for fields that the named candidates
 * handed in do not already pair. Sources and single-column keys are picked from the schema, the
 * server gives each field's range and distinct count, pairs whose ranges cannot nest are dropped
 * in memory, and the rest are probed with a sample of values. The stages share no state but the
 * vectors passed along: stats match the asked fields by index, and the last stage needs the pairs
 * of one source to stand together. 0 and empty text are left out on the source side throughout.
 * Both querying stages clear the error text first and return an empty vector when they set it.
 */
#include "scan/ScanValues.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "gateway/DbQuery.h"
#include "schema/LoadCommon.h"
#include "schema/SchemaTypes.h"
#include "schema/SqlIdentifier.h"

namespace {

// One field as the schema describes it, read once per table so that the key and type checks need
// no further lookups.
struct FieldOf {
    std::string name;
    TypeClass typeClass = TYPE_OTHER;
    // Compared with "PRI" and "UNI" in KeysOf; any other text counts as no key.
    std::string key;
    bool shortText = false;  // char or varchar of at most MAX_SAMPLED_TEXT characters
};

// char(n) or varchar(n) with n up to MAX_SAMPLED_TEXT, in any character set or collation.
bool IsShortText(const std::string& type) {
    // Lowered first so that VARCHAR(20) and varchar(20) read alike. Each head is compared at the
    // start of the text only, so "varchar(" is not taken for "char(".
    const std::string lower = AsciiLower(type);
    for (std::string_view head : {std::string_view("char("), std::string_view("varchar(")}) {
        if (lower.compare(0, head.size(), head) == 0) {
            int length = 0;
            const char* begin = lower.data() + head.size();
            const auto [end, error] = std::from_chars(begin, lower.data() + lower.size(), length);
            // The number must be followed directly by the closing parenthesis, and whatever comes
            // after that is ignored. A length too large for an int makes from_chars report an
            // error, so the type counts as not short.
            return error == std::errc() && end < lower.data() + lower.size() && *end == ')' && length > 0 &&
                   length <= MAX_SAMPLED_TEXT;
        }
    }
    return false;
}

// A name that says what a text is rather than what it refers to.
bool DescribesItself(std::string_view lower) {
    // Compares endings, so "username" and "user_email" match as well as "name" and "email". The
    // words are lower case, so the caller has to lower the name first.
    for (std::string_view word : {"name", "title", "label", "description", "comment", "note", "notes", "email",
                                  "url", "phone", "text", "address", "password", "hash", "token"}) {
        if (lower.size() >= word.size() && lower.substr(lower.size() - word.size()) == word) {
            return true;
        }
    }
    return false;
}

// An integer or a short text: what the values pass samples.
bool Sampled(const FieldOf& field) {
    // Sources and targets both pass through this test, which lets the later SQL treat every field
    // that is not an integer as text.
    return field.typeClass == TYPE_INTEGER || field.shortText;
}

std::vector<FieldOf> FieldsOf(const CDbSchema& schema, int t) {
    std::string name, type;
    const int count = schema.GetTable(t, name);
    // A negative field count becomes an empty vector rather than a huge size; the loop below then
    // does not run either.
    std::vector<FieldOf> fields(static_cast<std::size_t>(std::max(count, 0)));
    for (int f = 0; f < count; ++f) {
        FieldOf& field = fields[static_cast<std::size_t>(f)];
        schema.GetField(t, f, field.name, type, field.typeClass);
        field.key = schema.GetKey(t, f);
        field.shortText = field.typeClass == TYPE_OTHER && IsShortText(type);
    }
    return fields;
}

// The single-column keys of a table, as the naming rules read them: its primary key where that is one
// field, else each unique key; and every field that is a key of its own at all.
struct TableKeys {
    // Indexes into the table's fields. Empty when the table has neither a one-field primary key
    // nor a unique key.
    std::vector<int> targets;
    // One flag per field. It is wider than targets: a unique field beside a one-field primary key
    // is flagged but is no target.
    std::vector<bool> isKey;
};
TableKeys KeysOf(const std::vector<FieldOf>& fields) {
    TableKeys keys;
    keys.isKey.assign(fields.size(), false);
    std::vector<int> primary, unique;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f].key == "PRI") {
            primary.push_back(static_cast<int>(f));
        } else if (fields[f].key == "UNI") {
            unique.push_back(static_cast<int>(f));
            keys.isKey[f] = true;
        }
    }
    // The size can be judged only after all fields are seen. With a primary key of two fields,
    // neither is flagged, so each may still be a source, as the fields of a link table often are
    // references.
    if (primary.size() == 1) {
        keys.isKey[static_cast<std::size_t>(primary[0])] = true;
    }
    keys.targets = primary.size() == 1 ? primary : unique;
    return keys;
}

// The fields asked, grouped by table in the order of their first field.
std::vector<std::pair<int, std::vector<std::size_t>>> ByTable(const std::vector<FieldRef>& fields) {
    std::vector<std::pair<int, std::vector<std::size_t>>> tables;
    std::map<int, std::size_t> at;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int t = FieldRefTable(fields[i]);
        // The size before the insertion is the index the new entry will get. For a table already
        // seen, emplace changes nothing and returns the existing index.
        auto [found, added] = at.emplace(t, tables.size());
        if (added) {
            tables.push_back({t, {}});
        }
        tables[found->second].second.push_back(i);
    }
    return tables;
}

// Builds a select that yields one row: the table's index, then three columns for each asked field,
// then padding up to width fields. The leading index lets ReadValueStats assign a row whatever
// order the union returns.
std::string TableSelect(const CDbSchema& schema, const std::vector<FieldRef>& fields, int t,
                        const std::vector<std::size_t>& asked, std::size_t width) {
    std::string table, name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(t, table);
    std::string sql = "select " + std::to_string(t);
    for (std::size_t i : asked) {
        schema.GetField(t, FieldRefField(fields[i]), name, type, typeClass);
        if (typeClass == TYPE_INTEGER) {
            // nullif turns 0 into NULL, which the aggregates skip. Values 0, 0, 5 and 9 give min
            // 5, max 9 and 2 distinct; a field of zeros alone gives NULL, NULL and 0.
            const std::string value = "nullif(" + SqlIdentifier(name) + ", 0)";
            sql += ", min(" + value + "), max(" + value + "), count(distinct " + value + ")";
        } else {
            const std::string value = "nullif(" + SqlIdentifier(name) + ", '')";
            // For text the range is that of the character lengths, which stay numbers and can be
            // compared like integer ranges. The distinct count is still that of the texts
            // themselves.
            sql += ", min(char_length(" + value + ")), max(char_length(" + value + ")), count(distinct " +
                   value + ")";
        }
    }
    // The selects of a union must have equally many columns. With width 3, a table with one asked
    // field gets two pads, so its row has 1 + 9 = 10 columns like the others.
    for (std::size_t pad = asked.size(); pad < width; ++pad) {
        sql += ", null, null, null";
    }
    return sql + " from " + SqlIdentifier(table);
}

// The requests: runs of tables, each request a union of one select per table.
struct StatsRequest {
    std::string sql;
    std::size_t tables = 0;
};
std::vector<StatsRequest> Plan(const CDbSchema& schema, const std::vector<FieldRef>& fields,
                               ValueStatsLimits limits) {
    const auto tables = ByTable(fields);
    std::vector<StatsRequest> requests;
    std::size_t begin = 0;
    while (begin < tables.size()) {
        // As many tables as the limits allow, padded to the widest of them.
        std::size_t end = begin, width = 0, bytes = 0;
        while (end < tables.size() && end - begin < std::max<std::size_t>(limits.maxTables, 1)) {
            const std::size_t wider = std::max(width, tables[end].second.size());
            // Each select costs about its own text and the padding it may need.
            const std::size_t cost =
                TableSelect(schema, fields, tables[end].first, tables[end].second, wider).size() + 11;
            // The 18 is the length of one pad and the 11 above that of " union all ". If two
            // selects of width 1 are in and a table with 3 fields comes, widening them costs (3 -
            // 1) * 18 * 2 = 72 bytes more. The first table is taken whatever its size, so each
            // round advances and a very long select goes alone.
            if (end > begin && (bytes + cost + (wider - width) * 18 * (end - begin) > limits.maxSqlBytes)) {
                break;
            }
            bytes += cost + (wider - width) * 18 * (end - begin);
            width = wider;
            ++end;
        }
        StatsRequest request;
        for (std::size_t i = begin; i < end; ++i) {
            request.sql += i == begin ? "" : " union all ";
            // Built anew here because the final width is known only once the run of tables is
            // fixed.
            request.sql += TableSelect(schema, fields, tables[i].first, tables[i].second, width);
        }
        request.tables = end - begin;
        requests.push_back(std::move(request));
        begin = end;
    }
    return requests;
}

// Holds for fields that Sampled accepts, where anything but an integer is a short text.
bool IsText(const CDbSchema& schema, FieldRef field) {
    std::string name, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
    return typeClass != TYPE_INTEGER;
}

// Accepts only a text that is a number from end to end. Empty text, "12a" and values outside the
// signed 64-bit range, such as large unsigned keys, give nullopt.
std::optional<std::int64_t> ReadNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::vector<FieldRef> ValueScanSources(const CDbSchema& schema, const std::vector<ScanCandidate>& named,
                                       FieldRef onlyFrom) {
    std::vector<FieldRef> paired;
    paired.reserve(named.size());
    for (const ScanCandidate& c : named) {
        paired.push_back(c.from);
    }
    // The binary_search below needs this order.
    std::sort(paired.begin(), paired.end());
    std::vector<FieldRef> sources;
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        const std::vector<FieldOf> fields = FieldsOf(schema, t);
        const TableKeys keys = KeysOf(fields);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            const FieldRef ref = MakeFieldRef(t, static_cast<int>(f));
            // A source is a sampled field that is no key of its own, is not already the source of
            // a named candidate and, if text, does not describe itself. An onlyFrom other than
            // NO_FIELD narrows the result to that one field.
            if (Sampled(fields[f]) && !keys.isKey[f] && (onlyFrom == NO_FIELD || ref == onlyFrom) &&
                !(fields[f].shortText && DescribesItself(AsciiLower(fields[f].name))) &&
                !std::binary_search(paired.begin(), paired.end(), ref)) {
                sources.push_back(ref);
            }
        }
    }
    return sources;
}

std::vector<FieldRef> ValueScanTargets(const CDbSchema& schema) {
    std::vector<FieldRef> targets;
    for (int t = 0; t < schema.GetTableCount(); ++t) {
        const std::vector<FieldOf> fields = FieldsOf(schema, t);
        for (int key : KeysOf(fields).targets) {
            if (Sampled(fields[static_cast<std::size_t>(key)])) {
                targets.push_back(MakeFieldRef(t, key));
            }
        }
    }
    return targets;
}

// Uses the same Plan as ReadValueStats, so with equal limits these are the texts that it sends, in
// the same order.
std::vector<std::string> PlanValueStatsQueries(const CDbSchema& schema, const std::vector<FieldRef>& fields,
                                               ValueStatsLimits limits) {
    std::vector<std::string> texts;
    for (StatsRequest& request : Plan(schema, fields, limits)) {
        texts.push_back(std::move(request.sql));
    }
    return texts;
}

std::vector<ValueStats> ReadValueStats(const CDbSchema& schema, CDbQuery& query,
                                       const std::vector<FieldRef>& fields, std::string& error,
                                       const ValueStatsProgress& onProgress, ValueStatsLimits limits,
                                       const ScanCountSent& onSent) {
    error.clear();
    std::vector<ValueStats> stats(fields.size());
    // Keyed by table index to look up a row by its first column; the values are positions in
    // fields, and so in stats.
    std::map<int, std::vector<std::size_t>> asked;
    for (auto& [t, indexes] : ByTable(fields)) {
        asked[t] = std::move(indexes);
    }
    const std::vector<StatsRequest> requests = Plan(schema, fields, limits);
    std::size_t done = 0;
    if (onProgress) {
        onProgress(done, asked.size());
    }
    for (const StatsRequest& request : requests) {
        if (onSent) {
            onSent(request.sql);
        }
        query.Query(request.sql);
        error = query.GetError();
        std::size_t rows = 0;
        while (error.empty() && query.NextRow()) {
            const std::optional<std::int64_t> t = ReadNumber(query.ValueView(0));
            const auto found = t ? asked.find(static_cast<int>(*t)) : asked.end();
            // A row may be wider than its own fields need because of the padding, so only too few
            // columns are an error.
            if (found == asked.end() ||
                query.GetColumnCount() < static_cast<int>(1 + 3 * found->second.size())) {
                error = "Error: The gateway's reply to the value ranges is not a row of ranges.";
                break;
            }
            for (std::size_t k = 0; k < found->second.size(); ++k) {
                // Column 0 is the table index, so field k = 2 has its min, max and distinct count
                // in columns 7, 8 and 9.
                const int column = static_cast<int>(1 + 3 * k);
                const auto min = ReadNumber(query.ValueView(column));
                const auto max = ReadNumber(query.ValueView(column + 1));
                const auto distinct = ReadNumber(query.ValueView(column + 2));
                // No value at all, or values past what a signed 64-bit number holds: nothing to pair by.
                if (min && max && distinct && *distinct > 0) {
                    stats[found->second[k]] = ValueStats{*min, *max, *distinct, IsText(schema, fields[found->second[k]])};
                }
            }
            ++rows;
        }
        // Every select aggregates without grouping and so gives one row even for an empty table;
        // another number of rows means the reply is incomplete or not the one asked for.
        if (error.empty() && rows != request.tables) {
            error = "Error: The gateway's reply to the value ranges does not hold a row for each table.";
        }
        if (!error.empty()) {
            return {};
        }
        done += request.tables;
        if (onProgress) {
            onProgress(done, asked.size());
        }
    }
    return stats;
}

std::vector<ScanCandidate> FindValueCandidates(const std::vector<FieldRef>& sources,
                                               const std::vector<ValueStats>& sourceStats,
                                               const std::vector<FieldRef>& targets,
                                               const std::vector<ValueStats>& targetStats) {
    std::vector<ScanCandidate> found;
    std::vector<FieldRef> holding;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        const ValueStats& from = sourceStats[s];
        if (from.distinct == 0) {
            continue;
        }
        holding.clear();
        // Stops at one target more than MAX_VALUE_PROBES, which is enough to know that there are
        // too many.
        for (std::size_t k = 0; k < targets.size() && holding.size() <= MAX_VALUE_PROBES; ++k) {
            const ValueStats& to = targetStats[k];
            // Necessary conditions for every source value to be in the key, checked without a
            // query. A source of 40 distinct values from 3 to 90 fits a key of 95 values from 1 to
            // 100, but not one of 30 values, which cannot hold 40 different ones.
            if (targets[k] != sources[s] && to.text == from.text && to.distinct >= from.distinct &&
                to.min <= from.min && from.max <= to.max) {
                holding.push_back(targets[k]);
            }
        }
        // A source that fits too many keys is dropped whole rather than cut to the first few: its
        // range says too little to choose by.
        if (holding.size() <= MAX_VALUE_PROBES) {
            for (FieldRef to : holding) {
                found.push_back({sources[s], to, ScanRule::Values, 0});
            }
        }
    }
    return found;
}


// Yields the number of sampled values that the target lacks, so 0 means that all were found. The
// sample is up to VALUE_SAMPLE distinct values, with no set order, so a 0 supports the pair
// without proving it for the whole table.
std::string BuildValueProbe(const CDbSchema& schema, const ScanCandidate& candidate) {
    std::string table1, table2, field1, field2, type;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(candidate.from), table1);
    schema.GetTable(FieldRefTable(candidate.to), table2);
    schema.GetField(FieldRefTable(candidate.from), FieldRefField(candidate.from), field1, type, typeClass);
    // Has to be settled before the next GetField, which overwrites typeClass with that of the
    // target.
    const std::string none = typeClass == TYPE_INTEGER ? "0" : "''";
    schema.GetField(FieldRefTable(candidate.to), FieldRefField(candidate.to), field2, type, typeClass);
    const std::string f1 = SqlIdentifier(field1);
    return "select count(*) from (select distinct a." + f1 + " as v from " + SqlIdentifier(table1) + " a where a." +
           f1 + " is not null and a." + f1 + " <> " + none + " limit " + std::to_string(VALUE_SAMPLE) +
           ") s where not exists (select 1 from " + SqlIdentifier(table2) + " b where b." + SqlIdentifier(field2) +
           " = s.v)";
}

std::vector<ScanCandidate> ProbeValueCandidates(const CDbSchema& schema, CDbQuery& query,
                                                const std::vector<ScanCandidate>& candidates, std::string& error,
                                                ValueProbeLimits limits, const ScanCountSent& onSent) {
    error.clear();
    // Whether each candidate's sample lies wholly in its key.
    std::vector<bool> held(candidates.size(), false);
    // Runs of candidates, each one request; a run the server refuses is probed again one by one.
    std::vector<std::pair<std::size_t, std::size_t>> work;
    for (std::size_t begin = 0; begin < candidates.size();) {
        std::size_t end = begin, bytes = 0;
        while (end < candidates.size() && end - begin < std::max<std::size_t>(limits.maxProbes, 1)) {
            // The 16 allows for the wrapping around each probe: "select (" or ", (", then ") as p"
            // and its number.
            const std::size_t cost = BuildValueProbe(schema, candidates[end]).size() + 16;
            if (end > begin && bytes + cost > limits.maxSqlBytes) {
                break;
            }
            bytes += cost;
            ++end;
        }
        work.emplace_back(begin, end);
        begin = end;
    }
    // Goes by index because the loop appends to work while it runs, and the new entries are
    // handled in the same pass.
    for (std::size_t w = 0; w < work.size(); ++w) {
        // A copy, not a reference: the emplace_back below may reallocate work while begin and end
        // are still in use.
        const auto [begin, end] = work[w];
        std::string sql;
        for (std::size_t i = begin; i < end; ++i) {
            sql += (i == begin ? "select (" : ", (") + BuildValueProbe(schema, candidates[i]) + ") as p" +
                   std::to_string(i - begin);
        }
        if (onSent) {
            onSent(sql);
        }
        query.Query(sql);
        const std::string failed = query.GetError();
        if (!failed.empty()) {
            // An error from which LoadErrorMessage gets no message ends the probing at once.
            // Otherwise the failure is taken as the server's refusal of this request, and the
            // other runs go on.
            if (!LoadErrorMessage(failed).has_value()) {
                error = failed;
                return {};
            }
            // If a run of 5 fails, 5 runs of one are appended. A single probe that fails is not
            // repeated, and its candidate stays unheld and so is left out of the result.
            if (end - begin > 1) {
                for (std::size_t i = begin; i < end; ++i) {
                    work.emplace_back(i, i + 1);
                }
            }
            continue;
        }
        if (!query.NextRow() || query.GetColumnCount() != static_cast<int>(end - begin)) {
            error = "Error: The gateway's reply to the value probes is not a row of counts.";
            return {};
        }
        for (std::size_t i = begin; i < end; ++i) {
            const std::optional<std::int64_t> missing = ReadNumber(query.ValueView(static_cast<int>(i - begin)));
            if (!missing) {
                error = "Error: The gateway's reply to the value probes is not a row of counts.";
                return {};
            }
            held[i] = *missing == 0;
        }
    }
    std::vector<ScanCandidate> found;
    for (std::size_t begin = 0; begin < candidates.size();) {
        std::size_t end = begin;
        std::size_t holding = 0;
        // Gathers the neighbours with the same source, as FindValueCandidates emits them. Were
        // they scattered, each part would be judged alone and the count of holding keys would come
        // out too low.
        while (end < candidates.size() && candidates[end].from == candidates[begin].from) {
            holding += held[end];
            ++end;
        }
        // When more than MAX_VALUE_TARGETS keys hold the sample, none of the source's pairs is
        // returned.
        for (std::size_t i = begin; i < end && holding <= MAX_VALUE_TARGETS; ++i) {
            if (held[i]) {
                found.push_back(candidates[i]);
                // Marks each survivor when the sample lies in several keys, since the values alone
                // cannot tell these pairs apart.
                found.back().alike = holding > 1;
            }
        }
        begin = end;
    }
    return found;
}
