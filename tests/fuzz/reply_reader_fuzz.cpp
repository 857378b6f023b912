// The reply reader and its line assembler against the reply grammar, written out plainly in
// ReplyReference.h: the body is fed in chunks of a size the input picks, and the lines, the outcome, the
// error text and every value must be what the grammar says of the whole body.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ReplyReference.h"
#include "gateway/ReplyReader.h"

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
        CheckPlainReply(reader, isQuery, body, expected);
    }
    return 0;
}
