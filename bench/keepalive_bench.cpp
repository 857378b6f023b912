// What the keep-alive reply costs a large streamed result: the same query read in reply 2 and in reply 3,
// taken in turn, through the real transport and reply reader with a row sink that keeps nothing.
//   KEELWICK_SANDBOX_* from the sandbox's env file; build/bench/keepalive_bench "select ..." [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/ReplyReader.h"

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Counts the rows without storing them, so that the time measured belongs to the transport and the
// reader. The count later shows whether both replies brought the same result.
class CCountingSink final : public CRowSink {
  public:
    bool OnColumns(const CResultSet&) override { return true; }
    bool OnRow(const CResultSet&) override {
        ++rows;
        return true;
    }
    long long rows = 0;
};

// A version of 0 means that no header line announced an extended reply; an empty error means that
// the reading succeeded.
struct Reading {
    double seconds = 0;
    long long rows = 0;
    int version = 0;
    std::string error;
};

Reading Read(CHttpTransport& transport, const std::string& sql, bool offerKeepAlive) {
    HttpPost post;
    post.host = Env("KEELWICK_SANDBOX_HOST");
    post.user = Env("KEELWICK_SANDBOX_USER");
    post.password = Env("KEELWICK_SANDBOX_PASSWORD");
    post.userAgent = APPLICATION_NAME;
    // Both values are form-encoded, so an & or = inside the SQL cannot end its field early.
    post.body = "strsql=" + FormEncode(sql) + "&databasename=" + FormEncode(Env("KEELWICK_SANDBOX_DATABASE"));
    // This header goes out with both kinds of reading. Only the second header, added below,
    // separates them, so the request is otherwise the same.
    post.headers = {std::string(EXTENDED_REPLY_HEADER) + ": " + std::string(EXTENDED_REPLY_VERSION)};
    if (offerKeepAlive) {
        post.headers.push_back(std::string(NEWEST_REPLY_HEADER) + ": " + std::string(KEEP_ALIVE_REPLY_VERSION));
    }
    CCountingSink sink;
    CReplyReader reader(true, &sink);
    Reading reading;
    // The reader is set up from what the gateway answers, not from what was offered. Lines that
    // yield version 0 are other headers and change nothing. This relies on the header lines
    // arriving before the body is fed to the reader.
    post.onReplyHeader = [&](std::string_view line) {
        if (const int version = ExtendedReplyVersion(line); version != 0) {
            reading.version = version;
            reader.SetExtended(true);
            reader.SetKeepAliveLines(version == 3);
        }
    };
    const auto start = std::chrono::steady_clock::now();
    const TransportOutcome outcome = transport.Post(post, [&](std::string_view chunk) { return reader.Feed(chunk); });
    // Finish tells the reader that the reply has ended, and comes before its outcome is asked for
    // below. It is inside the timed part.
    reader.Finish();
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reading.rows = sink.rows;
    // A transport failure is reported first, as it would explain an incomplete reply better than
    // the reader's own error.
    if (!outcome.ok) {
        reading.error = outcome.description;
    } else if (reader.Outcome() != ReplyOutcome::Success) {
        reading.error = reader.ErrorText();
    }
    return reading;
}

// Takes a copy, so sorting leaves the caller's order alone. Nine values give the one at index 4;
// of four, index 2 is taken, the upper of the middle two. An empty vector is not allowed.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || Env("KEELWICK_SANDBOX_HOST").empty()) {
        std::fprintf(stderr, "usage: (source the sandbox env file) keelwick_bench \"SQL\" [rounds]\n");
        return 2;
    }
    // At least one round is kept, even for a word atoi reads as 0, because Median and min_element
    // below need a value.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const auto transport = MakeCurlTransport();
    Read(*transport, argv[1], true);  // warms the server's caches and the gateway's opcache
    std::vector<double> reply2, reply3, ratios;
    long long rows = -1;
    for (int round = 0; round < rounds; ++round) {
        // In turn, and each round in the other order, so that drift of the machine falls on both.
        const bool threeFirst = round % 2 == 1;
        // Round 0 reads reply 2 and then reply 3, round 1 the other way about. The two references
        // below undo the swap, so two and three name the right reading in either order.
        const Reading first = Read(*transport, argv[1], threeFirst);
        const Reading second = Read(*transport, argv[1], !threeFirst);
        const Reading& two = threeFirst ? second : first;
        const Reading& three = threeFirst ? first : second;
        for (const Reading* r : {&two, &three}) {
            if (!r->error.empty()) {
                std::fprintf(stderr, "keepalive_bench: the query failed: %s\n", r->error.c_str());
                return 1;
            }
        }
        // A gateway without reply 3 would answer both requests alike, and the ratio would compare
        // reply 2 with itself. Different row counts would mean that the two times cover different
        // work.
        if (two.version != 2 || three.version != 3 || two.rows != three.rows) {
            std::fprintf(stderr, "keepalive_bench: replies %d and %d, rows %lld and %lld\n", two.version,
                         three.version, two.rows, three.rows);
            return 1;
        }
        rows = two.rows;
        reply2.push_back(two.seconds);
        reply3.push_back(three.seconds);
        // The ratio is taken within a round, where both readings met similar conditions: 2.0 s and
        // 2.1 s give 1.05. The median of these need not equal the ratio of the two medians.
        ratios.push_back(three.seconds / two.seconds);
    }
    std::printf("rows %lld  rounds %d  reply 2 median %.3f s  reply 3 median %.3f s  "
                "reply 3 / reply 2: median of rounds %.3f (min %.3f, max %.3f)\n",
                rows, rounds, Median(reply2), Median(reply3), Median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    return 0;
}
