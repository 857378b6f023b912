#include "scan/ScanVerdict.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "scan/ScanValues.h"

namespace {

// The matched share as a fraction, or -1 where no row holds a value (or nothing was counted): below any
// share that data gives.
long double Support(const ScanCount& count) {
    const std::optional<MatchedShare> share = MatchedShareOf(count);
    return share ? static_cast<long double>(share->matched) / static_cast<long double>(share->withValue) : -1;
}

}  // namespace

void SettleAlikeReadings(ScanCounted& counted) {
    std::vector<ScanCandidate>& candidates = counted.candidates;
    const std::vector<ScanCount>& counts = counted.counts;
    std::map<std::pair<FieldRef, FieldRef>, std::size_t> pairs;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        pairs.emplace(std::make_pair(candidates[i].from, candidates[i].to), i);
    }
    // The support of a -> b, or nullopt where that pair was not counted.
    auto supportOf = [&](FieldRef a, FieldRef b) -> std::optional<long double> {
        const auto found = pairs.find({a, b});
        if (found == pairs.end() || !counts[found->second].measured) {
            return std::nullopt;
        }
        return Support(counts[found->second]);
    };
    // True when the rows of b's key hold those of a's (a -> b better supported than b -> a).
    auto holds = [&](FieldRef b, FieldRef a) {
        const std::optional<long double> in = supportOf(a, b), out = supportOf(b, a);
        return in && out && *in > *out;
    };

    std::map<std::pair<FieldRef, int>, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].alike && counts[i].measured) {
            groups[{candidates[i].from, candidates[i].tier}].push_back(i);
        }
    }
    std::vector<bool> dropped(candidates.size(), false);
    for (const auto& [field, members] : groups) {
        std::vector<std::size_t> standing;
        for (std::size_t i : members) {
            // A key against a key of one name: where the other way round is better supported, this way is
            // the wrong one; where both are as well supported, the data cannot tell.
            const std::optional<long double> mirror = supportOf(candidates[i].to, candidates[i].from);
            const long double own = Support(counts[i]);
            if (mirror && *mirror > own) {
                dropped[i] = true;
                continue;
            }
            if (mirror && *mirror == own) {
                candidates[i].undecided = true;
            }
            standing.push_back(i);
        }
        if (standing.size() < 2) {
            continue;
        }
        long double best = -1;
        for (std::size_t i : standing) {
            best = std::max(best, Support(counts[i]));
        }
        std::vector<std::size_t> top;
        for (std::size_t i : standing) {
            if (Support(counts[i]) == best) {
                top.push_back(i);
            } else {
                dropped[i] = true;
            }
        }
        if (best < 0) {
            // No row to judge by: every reading stays, none of them a claim.
            for (std::size_t i : top) {
                candidates[i].undecided = true;
            }
            continue;
        }
        // Equal shares: the table that holds the others' rows is the parent of their one-to-one extensions.
        std::vector<std::size_t> parents;
        for (std::size_t i : top) {
            bool holdsAll = true;
            for (std::size_t j : top) {
                holdsAll = holdsAll && (i == j || holds(candidates[i].to, candidates[j].to));
            }
            if (holdsAll) {
                parents.push_back(i);
            }
        }
        if (top.size() > 1 && parents.size() == 1) {
            for (std::size_t i : top) {
                dropped[i] = i != parents[0];
            }
        } else if (top.size() > 1) {
            for (std::size_t i : top) {
                candidates[i].undecided = true;
            }
        }
    }

    ScanCounted kept;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!dropped[i] || IsRefuted(counts[i])) {
            kept.candidates.push_back(std::move(candidates[i]));
            kept.counts.push_back(std::move(counted.counts[i]));
        }
    }
    counted = std::move(kept);
}

std::string MarkFlagsByValues(const CDbSchema& schema, CDbQuery& query, ScanCounted& counted,
                              const ScanCountSent& onSent) {
    std::vector<FieldRef> fields;
    for (std::size_t i = 0; i < counted.candidates.size(); ++i) {
        const ScanCandidate& c = counted.candidates[i];
        std::string name, type;
        TypeClass typeClass = TYPE_OTHER;
        schema.GetField(FieldRefTable(c.from), FieldRefField(c.from), name, type, typeClass);
        // Only where the counts would bear the name out does it matter whether it is a flag.
        if (c.weak && !c.flag && typeClass == TYPE_INTEGER && IsBorneOut(counted.counts[i])) {
            fields.push_back(c.from);
        }
    }
    std::sort(fields.begin(), fields.end());
    fields.erase(std::unique(fields.begin(), fields.end()), fields.end());
    if (fields.empty()) {
        return {};
    }
    std::string error;
    const std::vector<ValueStats> stats = ReadValueStats(schema, query, fields, error, {}, {}, onSent);
    if (!error.empty()) {
        return error;
    }
    for (ScanCandidate& c : counted.candidates) {
        const auto found = std::lower_bound(fields.begin(), fields.end(), c.from);
        if (c.weak && found != fields.end() && *found == c.from) {
            const ValueStats& s = stats[static_cast<std::size_t>(found - fields.begin())];
            c.flag = c.flag || (s.distinct == 1 && s.min == 1 && s.max == 1);
        }
    }
    return {};
}

std::string SettleScan(const CDbSchema& schema, CDbQuery& query, ScanCounted& counted,
                       const ScanCountSent& onSent) {
    std::string error = MarkFlagsByValues(schema, query, counted, onSent);
    SettleAlikeReadings(counted);
    return error;
}
