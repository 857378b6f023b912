/*
 * Joins scan candidates with their counts into report lines, and writes such lines as a table or
 * as JSON. A line is in one of three states that the writer tells apart: no count at all, a count
 * that failed, or a measured one. Lines point into the caller's counts instead of copying them, so
 * that vector must stay alive and unchanged until the report is written.
 */
#include "cli/ScanReport.h"

#include <algorithm>
#include <string_view>

namespace {

// The temporary string behind the view lives until the Append call has returned, so no copy is
// needed.
void AppendNumber(COutputBuffer& out, bool known, std::int64_t value) {
    out.Append(known ? std::string_view(std::to_string(value)) : std::string_view("null"));
}

}  // namespace

// candidates and counts run in parallel: one index picks a candidate and its own count, so both
// must have the same length and order.
std::vector<ScanReportLine> MakeScanReport(const CDbSchema& schema,
                                           const std::vector<ScanCandidate>& candidates,
                                           const std::vector<ScanCount>& counts,
                                           std::optional<double> minMatch, NullKeys nullKeys) {
    std::vector<ScanReportLine> lines;
    std::vector<std::size_t> order = RankScanCounts(candidates, counts);
    // A stable partition keeps the ranking inside each part: if the rank is 2, 0, 1 and only
    // candidate 1 is declared, the order becomes 1, 2, 0.
    std::stable_partition(order.begin(), order.end(),
                          [&candidates](std::size_t i) { return candidates[i].rule == ScanRule::Declared; });
    for (std::size_t i : order) {
        const ScanCandidate& c = candidates[i];
        ScanReportLine line;
        line.count = &counts[i];
        line.share = MatchedShareOf(counts[i]);
        // A declared key is a relationship whatever its data says: its orphans are what to look at.
        line.refuted = c.rule != ScanRule::Declared && IsRefuted(counts[i]);
        line.unconfirmed = IsUnconfirmed(c, counts[i]);
        // These two are filled for a failed count as well; check measured before using them, as
        // WriteScanReport does.
        line.orphans = ShownOrphans(counts[i], nullKeys);
        line.checked = CheckedRows(counts[i], nullKeys);
        // A measured candidate without a share has nothing to hold against the minimum, so it is
        // dropped too.
        if (minMatch && c.rule != ScanRule::Declared && counts[i].measured &&
            !(line.share && MeetsMinimum(*line.share, *minMatch))) {
            continue;
        }
        // The type texts are filled in through the last argument, so both calls must come before
        // fromType and toType are compared.
        line.from = FieldTitle(schema, c.from, line.fromType);
        line.to = FieldTitle(schema, c.to, line.toType);
        line.rule = ScanRuleName(c.rule);
        // The same test the main window makes: type texts compared byte for byte.
        line.types = line.fromType == line.toType ? "" : "Different Types.";
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<ScanReportLine> CompositeKeyLines(const CDbSchema& schema, FieldRef onlyFrom) {
    std::vector<ScanReportLine> lines;
    for (const DeclaredKey* key : CompositeDeclaredKeys(schema, onlyFrom)) {
        ScanReportLine line;
        line.from = CompositeKeyTitle(key->table, key->fields);
        line.to = CompositeKeyTitle(key->refTable, key->refFields);
        line.rule = ScanRuleName(ScanRule::Declared);
        // count stays null, and that is what makes WriteScanReport show this note.
        line.note = COMPOSITE_NOT_CHECKED;
        lines.push_back(std::move(line));
    }
    return lines;
}

void WriteScanReport(COutputBuffer& out, OutputFormat format, const std::vector<ScanReportLine>& lines) {
    // Stands in for a null count so that n can be read without a test each time; the code below
    // relies on its measured being false.
    static const ScanCount NOT_COUNTED;
    if (format != OutputFormat::Json) {
        CRowWriter writer(format, out);
        // The columns that came later stand at the end, so that a reader that takes them by place still
        // finds the others where they were.
        writer.Begin({"from", "to", "rule", "from_type", "to_type", "types", "rows", "nulls", "orphans",
                      "matched", "none", "refuted", "unconfirmed"});
        for (const ScanReportLine& line : lines) {
            const ScanCount& n = line.count ? *line.count : NOT_COUNTED;
            // An empty cell means not measured, while a measured zero is written as "0".
            const std::string rows = n.measured ? std::to_string(n.rows) : "";
            const std::string nulls = n.measured ? std::to_string(n.nulls) : "";
            // Taken from line.orphans, not from the raw count, because the number depends on how
            // NULL keys are treated.
            const std::string orphans = n.measured  ? std::to_string(line.orphans)
                                        : line.count ? std::string("error")
                                                     : line.note;
            const std::string matched = line.share ? MatchedPercentText(*line.share) : "";
            const std::string none = n.measured ? std::to_string(n.nones) : "";
            const std::string_view refuted = line.refuted ? "refuted" : "";
            const std::string_view unconfirmed = line.unconfirmed ? "unconfirmed" : "";
            // The cells must keep the order of the titles given to Begin. They are views, so the
            // strings they show are held in named variables until Row has run.
            const std::string_view row[] = {line.from,   line.to,    line.rule, line.fromType, line.toType,
                                            line.types,  rows,       nulls,     orphans,       matched,
                                            none,        refuted,    unconfirmed};
            writer.Row(row);
        }
        writer.End();
        return;
    }

    out.Append('[');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScanReportLine& line = lines[i];
        const ScanCount& n = line.count ? *line.count : NOT_COUNTED;
        // The comma goes before every object but the first, so none trails: two lines give "[",
        // "{...},", "{...}", "]" on lines of their own, and an empty report gives "[]".
        out.Append(i == 0 ? "\n{" : ",\n{");
        const std::pair<std::string_view, const std::string*> texts[] = {
            {"from", &line.from},          {"to", &line.to},          {"rule", &line.rule},
            {"from_type", &line.fromType}, {"to_type", &line.toType}, {"types", &line.types}};
        // The comma after each text is valid even for the last one, since "rows" always follows.
        for (const auto& [key, value] : texts) {
            AppendJsonString(out, key);
            out.Append(':');
            AppendJsonString(out, *value);
            out.Append(',');
        }
        out.Append("\"rows\":");
        AppendNumber(out, n.measured, n.rows);
        out.Append(",\"nulls\":");
        AppendNumber(out, n.measured, n.nulls);
        out.Append(",\"orphans\":");
        AppendNumber(out, n.measured, line.orphans);
        out.Append(",\"matched\":");
        // Written without quotes, so the percent text must itself be a valid JSON number.
        out.Append(line.share ? std::string_view(MatchedPercentText(*line.share)) : std::string_view("null"));
        out.Append(",\"none\":");
        AppendNumber(out, n.measured, n.nones);
        out.Append(line.refuted ? ",\"refuted\":true" : ",\"refuted\":false");
        out.Append(line.unconfirmed ? ",\"unconfirmed\":true" : ",\"unconfirmed\":false");
        // The null count is tested first because NOT_COUNTED is unmeasured too: the other way
        // round, a composite key would be reported as an error.
        if (!line.count) {
            out.Append(",\"note\":");
            AppendJsonString(out, line.note);
        } else if (!n.measured) {
            out.Append(",\"error\":");
            AppendJsonString(out, line.error);
        }
        out.Append('}');
    }
    out.Append(lines.empty() ? "]\n" : "\n]\n");
}
