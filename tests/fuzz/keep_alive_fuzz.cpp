// Reply 3 against reply 2: keep-alive lines before a reply change nothing of what it says (but that a
// reply of nothing else ended while the gateway was at work), and a reply
// without a line that looks like one reads the same whether the gateway marked it 3 or 2. The first
// byte picks the chunk size, the second how many keep-alive lines go first and whether it is a query.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "ReplyReference.h"
#include "gateway/ReplyReader.h"

namespace {

struct Read {
    ReplyOutcome outcome;
    std::string error;
    long long affected;
    std::vector<std::string> values;  // every value of every row, NULL as a marker of its own
};

Read ReadReply(std::string_view body, std::size_t chunk, bool isQuery, bool keepAlive) {
    CReplyReader reader(isQuery);
    reader.SetExtended(true);
    reader.SetKeepAliveLines(keepAlive);
    InChunks(body, chunk, [&](std::string_view piece) { return reader.Feed(piece); });
    reader.Finish();
    Read read{reader.Outcome(), reader.ErrorText(), reader.AffectedRows(), {}};
    if (read.outcome == ReplyOutcome::Success && isQuery) {
        CResultSet& result = reader.Result();
        read.values.push_back(std::to_string(result.GetColumnCount()));
        for (int row = 0; result.SeekRow(row); ++row) {
            for (int i = 0; i < result.GetColumnCount(); ++i) {
                read.values.push_back(result.IsNull(i) ? std::string("\x01NULL") : result.GetValue(i));
            }
        }
    }
    return read;
}

bool Same(const Read& a, const Read& b) {
    return a.outcome == b.outcome && a.error == b.error && a.affected == b.affected && a.values == b.values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t chunk = 1 + data[0] % 97;
    const int waits = data[1] % 8;
    const bool isQuery = (data[1] & 8) == 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    std::string waited;
    for (int i = 0; i < waits; ++i) {
        waited += i % 2 == 0 ? "wait!\n" : "wait! 10 s\r\n";
    }
    waited += body;
    const Read alone = ReadReply(body, chunk, isQuery, true);
    const Read afterWaiting = ReadReply(waited, chunk, isQuery, true);
    if (waits > 0 && body.empty()) {
        // Keep-alive lines and then nothing: the reply ended while the gateway was at work, which is said
        // as such rather than as the empty reply's blank error.
        FUZZ_CHECK(afterWaiting.outcome == ReplyOutcome::Broken && afterWaiting.error.find("keep-alive") != std::string::npos);
    } else {
        FUZZ_CHECK(Same(afterWaiting, alone));
    }

    bool looksLikeKeepAlive = false;
    for (const std::string& line : ReferenceLines(body)) {
        looksLikeKeepAlive = looksLikeKeepAlive || line.starts_with("wait!");
    }
    if (!looksLikeKeepAlive) {
        FUZZ_CHECK(Same(alone, ReadReply(body, chunk, isQuery, false)));
    }
    return 0;
}
