// The reply reader and its line assembler against the reply grammar, written out plainly here: the body is
// fed in chunks of a size the input picks, and the lines, the outcome, the error text and every value must
// be what the grammar says of the whole body.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "gateway/ReplyReader.h"

namespace {

// Lines of a body: LF ends a line, every CR is dropped, an unfinished last line counts unless it is empty.
std::vector<std::string> ReferenceLines(std::string_view body) {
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
std::vector<std::string> ReferenceFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return fields;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 97;
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string> expected = ReferenceLines(body);

    std::vector<std::string> lines;
    CLineAssembler assembler;
    auto collect = [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    InChunks(body, chunk, [&](std::string_view piece) { return assembler.Feed(piece, collect); });
    assembler.Finish(collect);
    FUZZ_CHECK(lines == expected);

    for (const bool isQuery : {true, false}) {
        CReplyReader reader(isQuery);
        InChunks(body, chunk, [&](std::string_view piece) { return reader.Feed(piece); });
        reader.Finish();
        const std::string first = expected.empty() ? std::string() : expected[0];
        if (first != "ok!") {
            std::string text;
            for (const std::string& line : expected) {
                text += line + "\n";
            }
            FUZZ_CHECK(reader.Outcome() == ReplyOutcome::FailureText);
            FUZZ_CHECK(reader.ErrorText() == (expected.empty() ? std::string("\n") : text));
            continue;
        }
        if (!isQuery) {
            FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Success);
            continue;
        }
        const std::string header = expected.size() > 1 ? expected[1] : std::string();
        const std::vector<std::string> names = ReferenceFields(header);
        if (names.empty()) {
            FUZZ_CHECK(reader.Outcome() == ReplyOutcome::BadFieldList);
            FUZZ_CHECK(reader.ErrorText() == "Field list is bad");
            continue;
        }
        FUZZ_CHECK(reader.Outcome() == ReplyOutcome::Success);
        CResultSet& result = reader.Result();
        FUZZ_CHECK(result.GetColumnCount() == static_cast<int>(names.size()));
        FUZZ_CHECK(result.GetRowCount() == static_cast<int>(expected.size() - 2));
        for (std::size_t r = 2; r < expected.size(); ++r) {
            FUZZ_CHECK(result.SeekRow(static_cast<int>(r - 2)));
            const std::vector<std::string> fields = ReferenceFields(expected[r]);
            for (std::size_t i = 0; i < names.size(); ++i) {
                FUZZ_CHECK(result.GetValue(static_cast<int>(i)) == (i < fields.size() ? fields[i] : ""));
            }
            FUZZ_CHECK(result.GetValue(static_cast<int>(names.size())).empty());
        }
    }
    return 0;
}
