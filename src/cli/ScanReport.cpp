#include "cli/ScanReport.h"

#include <string_view>

namespace {

std::string Title(const CDbSchema& schema, FieldRef ref, std::string& type) {
    std::string table, field;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(ref), table);
    schema.GetField(FieldRefTable(ref), FieldRefField(ref), field, type, typeClass);
    return table + "." + field;
}

void AppendNumber(COutputBuffer& out, bool known, std::int64_t value) {
    out.Append(known ? std::string_view(std::to_string(value)) : std::string_view("null"));
}

}  // namespace

std::vector<ScanReportLine> MakeScanReport(const CDbSchema& schema,
                                           const std::vector<ScanCandidate>& candidates,
                                           const std::vector<ScanCount>& counts,
                                           std::optional<double> minMatch) {
    std::vector<ScanReportLine> lines;
    for (std::size_t i : RankScanCounts(candidates, counts)) {
        const ScanCandidate& c = candidates[i];
        ScanReportLine line;
        line.count = &counts[i];
        line.share = MatchedShareOf(counts[i]);
        line.refuted = IsRefuted(counts[i]);
        if (minMatch && counts[i].measured && !(line.share && MeetsMinimum(*line.share, *minMatch))) {
            continue;
        }
        line.from = Title(schema, c.from, line.fromType);
        line.to = Title(schema, c.to, line.toType);
        line.rule = ScanRuleName(c.rule);
        // The same test the main window makes: type texts compared byte for byte.
        line.types = line.fromType == line.toType ? "" : "Different Types.";
        lines.push_back(std::move(line));
    }
    return lines;
}

void WriteScanReport(COutputBuffer& out, OutputFormat format, const std::vector<ScanReportLine>& lines) {
    if (format != OutputFormat::Json) {
        CRowWriter writer(format, out);
        // The columns that came later stand at the end, so that a reader that takes them by place still
        // finds the others where they were.
        writer.Begin({"from", "to", "rule", "from_type", "to_type", "types", "rows", "nulls", "orphans",
                      "matched", "none", "refuted"});
        for (const ScanReportLine& line : lines) {
            const ScanCount& n = *line.count;
            const std::string rows = n.measured ? std::to_string(n.rows) : "";
            const std::string nulls = n.measured ? std::to_string(n.nulls) : "";
            const std::string orphans = n.measured ? std::to_string(n.orphans) : "error";
            const std::string matched = line.share ? MatchedPercentText(*line.share) : "";
            const std::string none = n.measured ? std::to_string(n.nones) : "";
            const std::string_view refuted = line.refuted ? "refuted" : "";
            const std::string_view row[] = {line.from, line.to, line.rule,    line.fromType,
                                            line.toType, line.types, rows,    nulls,
                                            orphans,   matched,  none,        refuted};
            writer.Row(row);
        }
        writer.End();
        return;
    }

    out.Append('[');
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScanReportLine& line = lines[i];
        const ScanCount& n = *line.count;
        out.Append(i == 0 ? "\n{" : ",\n{");
        const std::pair<std::string_view, const std::string*> texts[] = {
            {"from", &line.from},          {"to", &line.to},          {"rule", &line.rule},
            {"from_type", &line.fromType}, {"to_type", &line.toType}, {"types", &line.types}};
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
        AppendNumber(out, n.measured, n.orphans);
        out.Append(",\"matched\":");
        out.Append(line.share ? std::string_view(MatchedPercentText(*line.share)) : std::string_view("null"));
        out.Append(",\"none\":");
        AppendNumber(out, n.measured, n.nones);
        out.Append(line.refuted ? ",\"refuted\":true" : ",\"refuted\":false");
        if (!n.measured) {
            out.Append(",\"error\":");
            AppendJsonString(out, line.error);
        }
        out.Append('}');
    }
    out.Append(lines.empty() ? "]\n" : "\n]\n");
}
