// The reply reader on replies of long lines, which a short input spells out: the input is a list of
// pieces, each a count and a pattern repeated that many KiB-lengths, so that an input of a few bytes makes
// a line of megabytes without a line feed. However long a line, the reader holds no more than its memory
// limit (a failure text no more than its first ERROR_TEXT_MAX bytes) while the line arrives, and what it
// makes of the reply is what the grammar says, or, for a reply past the limit, that it is too large.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ReplyReference.h"
#include "gateway/ReplyReader.h"

namespace {

constexpr std::size_t kMemoryLimit = std::size_t{2} << 20;
constexpr std::size_t kLongestBody = std::size_t{6} << 20;

// Parts between 0xFF bytes: the first byte of a part is a count, the rest a pattern written out
// count * 1024 + 1 times (a part without a pattern is one LF); the body stops at kLongestBody.
std::string SpelledOutBody(const std::vector<std::string>& parts) {
    std::string body;
    for (const std::string& part : parts) {
        if (part.empty()) {
            continue;
        }
        const std::string pattern = part.size() > 1 ? part.substr(1) : std::string("\n");
        const std::size_t times = static_cast<unsigned char>(part[0]) * std::size_t{1024} + 1;
        for (std::size_t i = 0; i < times && body.size() < kLongestBody; ++i) {
            body += pattern;
        }
    }
    return body.substr(0, std::min(body.size(), kLongestBody));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Chunks of 4 to 64 KiB, as the network hands them over; the short chunks have the other target.
    const std::size_t chunk = (1 + data[0] % 16) * std::size_t{4096};
    const bool isQuery = (data[1] & 1) == 0;
    const bool extended = (data[1] & 2) != 0;
    const std::string body = SpelledOutBody(FuzzParts(data + 2, size - 2));

    CReplyReader reader(isQuery);
    reader.SetExtended(extended);
    reader.SetMemoryLimit(kMemoryLimit);
    std::size_t mostHeld = 0;
    InChunks(body, chunk, [&](std::string_view piece) {
        const bool goOn = reader.Feed(piece);
        mostHeld = std::max(mostHeld, reader.HeldBytes());
        return goOn;
    });
    reader.Finish();
    // A chunk's rows are added before the sum is checked (a row of a few bytes costs some 40 held); nothing
    // else may pass the limit.
    FUZZ_CHECK(mostHeld <= kMemoryLimit + 8 * chunk + 64 * 1024);
    if (reader.Outcome() == ReplyOutcome::FailureText) {
        FUZZ_CHECK(reader.ErrorText().size() <= ERROR_TEXT_MAX + 100);
    }
    // A failure reply is held to its error text, however long its lines.
    if (!body.starts_with("ok!")) {
        FUZZ_CHECK(mostHeld <= 4 * ERROR_TEXT_MAX);
    }
    if (extended) {
        return 0;  // the escaped grammar has a target of its own; here only the bounds count
    }
    if (reader.Outcome() == ReplyOutcome::TooLarge) {
        // Only a reply whose result could pass the limit may be refused as too large; a row costs some 40
        // bytes besides its values, so a body of many tiny rows may.
        FUZZ_CHECK(body.size() * 32 > kMemoryLimit);
        return 0;
    }
    CheckPlainReply(reader, isQuery, body, ReferenceLines(body));
    return 0;
}
