#pragma once

// The plain reply grammar written out plainly, for the fuzz targets of the reply reader to hold it to.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "gateway/ReplyReader.h"

// Lines of a body: LF ends a line, every CR is dropped, an unfinished last line counts unless it is empty.
inline std::vector<std::string> ReferenceLines(std::string_view body) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : body) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// Fields of a line: each ended by a TAB; text after the last TAB is no field.
inline std::vector<std::string> ReferenceFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return fields;
}

// Whether the body ends where a line ends (nothing but CRs after its last LF): without a length, the plain
// reply's only sign that it was not cut inside its header or a row.
inline bool EndsAtALineEnd(std::string_view body) {
    const std::size_t lastLf = body.rfind('\n');
    const std::size_t tail = lastLf == std::string_view::npos ? 0 : lastLf + 1;
    return body.substr(tail).find_first_not_of('\r') == std::string_view::npos;
}

template <typename Feed>
void InChunks(std::string_view body, std::size_t chunk, Feed&& feed) {
    while (!body.empty()) {
        const std::size_t n = std::min(chunk, body.size());
        if (!feed(body.substr(0, n))) {
            return;
        }
        body.remove_prefix(n);
    }
}

// The error text of a failure reply of these lines: all of it, each line ended by LF, up to ERROR_TEXT_MAX
// bytes; past them the first ERROR_TEXT_MAX bytes and a line that counts the rest.
inline std::string ReferenceFailureText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    if (lines.empty()) {
        return "\n";
    }
    if (text.size() < ERROR_TEXT_MAX) {
        return text;
    }
    std::string kept = text.substr(0, ERROR_TEXT_MAX);
    if (kept.back() != '\n') {
        kept += '\n';
    }
    return kept + "(" + std::to_string(text.size() - ERROR_TEXT_MAX) + " more bytes of the reply are left out here.)\n";
}

// Holds a reader that has read body (plain grammar, no length told) to what the grammar says of it.
inline void CheckPlainReply(CReplyReader& reader, bool isQuery, std::string_view body,
                            const std::vector<std::string>& lines) {
    const std::string first = lines.empty() ? std::string() : lines[0];
    if (first != "ok!") {
        FUZZ_CHECK(reader.Outcome() == ReplyOutcome::FailureText);
        FUZZ_CHECK(reader.ErrorText() == ReferenceFailureText(lines));
        return;
    }
    if (!isQuery) {
        FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Success);
        return;
    }
    // No length was told, so a body that ends inside a line after "ok!" was cut off there: the header or
    // the last row. Lines before it are read as they come, so their own faults are told first.
    const bool cut = body.find('\n') != std::string_view::npos && !EndsAtALineEnd(body);
    const std::size_t whole = cut ? lines.size() - 1 : lines.size();
    const auto expectCut = [&reader] {
        FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Broken);
        FUZZ_CHECK(reader.ErrorText().starts_with("Error: The reply was cut off inside "));
    };
    if (whole < 2) {
        if (cut) {
            expectCut();
        } else {
            FUZZ_CHECK(reader.Outcome() == ReplyOutcome::BadFieldList);
        }
        return;
    }
    const std::vector<std::string> names = ReferenceFields(lines[1]);
    if (names.empty()) {
        FUZZ_CHECK(reader.Outcome() == ReplyOutcome::BadFieldList);
        FUZZ_CHECK(reader.ErrorText() == "Field list is bad");
        return;
    }
    // A row with fewer fields than the header is damaged.
    for (std::size_t r = 2; r < whole; ++r) {
        if (ReferenceFields(lines[r]).size() < names.size()) {
            FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Broken);
            FUZZ_CHECK(reader.ErrorText() == "Error: The reply is damaged: row " + std::to_string(r - 1) +
                                                 " holds " + std::to_string(ReferenceFields(lines[r]).size()) +
                                                 " of the " + std::to_string(names.size()) +
                                                 " fields of its header.");
            return;
        }
    }
    if (cut) {
        expectCut();
        return;
    }
    FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Success);
    CResultSet& result = reader.Result();
    FUZZ_CHECK(result.GetColumnCount() == static_cast<int>(names.size()));
    FUZZ_CHECK(result.GetRowCount() == static_cast<int>(lines.size() - 2));
    for (std::size_t r = 2; r < lines.size(); ++r) {
        FUZZ_CHECK(result.SeekRow(static_cast<int>(r - 2)));
        const std::vector<std::string> fields = ReferenceFields(lines[r]);
        for (std::size_t i = 0; i < names.size(); ++i) {
            FUZZ_CHECK(result.GetValue(static_cast<int>(i)) == fields[i]);
        }
        FUZZ_CHECK(result.GetValue(static_cast<int>(names.size())).empty());
    }
}
