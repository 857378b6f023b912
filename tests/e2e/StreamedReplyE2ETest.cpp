#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "gateway/ReplyReader.h"
#include "support/SandboxGateway.h"

// The extended reply as the sandbox's gateway streams it: rows go out as MySQL produces them, and a
// failure met after rows went out is told in the reply itself.
namespace {

// Row n of the result fails: its subquery returns two rows, so MySQL stops with an error after it has
// sent the rows before it.
std::string FailingAtRow(int n) {
    return "select a.seq, (select b.seq from seq_1_to_2 b where b.seq + " + std::to_string(n - 2) +
           " <= a.seq) as late from seq_1_to_" + std::to_string(n + 10) + " a";
}

struct RawReply {
    std::string body;
    std::optional<std::string> contentLength;
    bool marked = false;
};

RawReply Post(const ConnectionSettings& settings, const std::string& sql, bool offerExtended) {
    HttpPost post = SandboxPost(settings, sql);
    if (offerExtended) {
        post.headers.push_back(std::string(EXTENDED_REPLY_HEADER) + ": " + std::string(EXTENDED_REPLY_VERSION));
    }
    RawReply reply;
    post.onReplyHeader = [&reply](std::string_view line) {
        if (line.starts_with("HTTP/")) {
            reply = RawReply{};
        } else if (IsExtendedReplyHeader(line)) {
            reply.marked = true;
        } else if (line.size() > 15 && (line.starts_with("Content-Length:") || line.starts_with("content-length:"))) {
            reply.contentLength = std::string(line.substr(15));
        }
    };
    const bool reached = MakeCurlTransport()
                             ->Post(post,
                                    [&reply](std::string_view chunk) {
                                        reply.body.append(chunk);
                                        return true;
                                    })
                             .ok;
    EXPECT_TRUE(reached);
    return reply;
}

class CCountingSink final : public CRowSink {
  public:
    bool OnColumns(const CResultSet& rows) override {
        columns = rows.GetColumnCount();
        return true;
    }
    bool OnRow(const CResultSet& rows) override {
        lastSeq = rows.GetValue(0);
        ++count;
        return true;
    }
    int columns = 0;
    long long count = 0;
    std::string lastSeq;
};

class StreamedReplyE2ETest : public SandboxTest {};

// A spooled reply says its length up front; a streamed one cannot, and ends with its last line instead.
TEST_F(StreamedReplyE2ETest, AnExtendedResultIsStreamedAPlainOneSpooled) {
    const std::string sql = "select seq from seq_1_to_50000";
    const RawReply streamed = Post(settings, sql, true);
    EXPECT_TRUE(streamed.marked);
    EXPECT_EQ(streamed.contentLength, std::nullopt);
    EXPECT_TRUE(streamed.body.starts_with("ok!\nseq\t\n1\t\n2\t\n"));
    EXPECT_TRUE(streamed.body.ends_with("\n50000\t\nend! 50000\n"));

    const RawReply spooled = Post(settings, sql, false);
    EXPECT_FALSE(spooled.marked);
    ASSERT_NE(spooled.contentLength, std::nullopt);
    EXPECT_EQ(std::stoul(*spooled.contentLength), spooled.body.size());
}

TEST_F(StreamedReplyE2ETest, AFailureAfterRowsWentOutIsToldInTheReply) {
    const RawReply raw = Post(settings, FailingAtRow(30000), true);
    EXPECT_TRUE(raw.body.starts_with("ok!\nseq\tlate\t\n1\t\\N\t\n"));
    EXPECT_TRUE(raw.body.ends_with("\n29998\t\\N\t\n29999\t1\t\nError: Subquery returns more than 1 row\n"))
        << raw.body.substr(raw.body.size() > 80 ? raw.body.size() - 80 : 0);

    CDbQuery query(MakeCurlTransport(), nullptr, [this] { return settings; });
    CCountingSink sink;
    query.QueryRows(FailingAtRow(30000), sink);
    EXPECT_EQ(query.GetError(), "Error: Subquery returns more than 1 row\n");
    EXPECT_EQ(sink.columns, 2);
    EXPECT_EQ(sink.count, 29999);
    EXPECT_EQ(sink.lastSeq, "29999");

    // Held instead of streamed, the same reply leaves no partial result behind.
    query.Query("select 'before'");
    ASSERT_EQ(query.GetError(), "");
    query.Query(FailingAtRow(30000));
    EXPECT_EQ(query.GetError(), "Error: Subquery returns more than 1 row\n");
    ASSERT_EQ(query.GetRowCount(), 1);
    ASSERT_TRUE(query.SeekRow(0));
    EXPECT_EQ(query.GetValue(0), "before");
}

// The gateway writes a block of rows without looking at their values and escapes only a block that
// needs it; every row must come out as if each value had been escaped on its own. Each kind of byte to
// escape sits alone in a block of its own, among NULLs, so no other kind can give its block away; the
// other blocks hold NULLs, empty texts and plain values only, so both ways through the loop are taken.
TEST_F(StreamedReplyE2ETest, EveryBlockIsEscapedAsEachValueWouldBe) {
    const int rows = 40000;
    const std::string sql =
        "select seq, case when seq % 5000 = 1 then case seq div 5000"
        " when 0 then concat('t', char(9), seq) when 1 then concat('n', char(10), seq)"
        " when 2 then concat('r', char(13), seq) when 3 then concat('z', char(0), seq)"
        " when 4 then concat('b', char(92), seq) when 5 then concat(char(92), 'N') else seq end"
        " else case seq % 3 when 0 then null when 1 then '' else concat('v', seq) end end as v,"
        " if(seq % 7 = 0, null, 'some value') as w from seq_1_to_" +
        std::to_string(rows);
    std::string expected = "ok!\nseq\tv\tw\t\n";
    for (int seq = 1; seq <= rows; ++seq) {
        const std::string n = std::to_string(seq);
        std::string v = seq % 3 == 0 ? "\\N" : seq % 3 == 1 ? "" : "v" + n;
        if (seq % 5000 == 1) {
            // Rows 1, 5001, 10001, ...: one kind of escape each, 5,000 rows apart (a block holds about 3,000).
            const std::string kinds[] = {"t\\t" + n, "n\\n" + n, "r\\r" + n, "z\\0" + n, "b\\\\" + n, "\\\\N"};
            v = seq / 5000 < 6 ? kinds[seq / 5000] : n;
        }
        expected += n + "\t" + v + "\t" + (seq % 7 == 0 ? "\\N" : "some value") + "\t\n";
    }
    expected += "end! " + std::to_string(rows) + "\n";

    const RawReply raw = Post(settings, sql, true);
    ASSERT_GT(raw.body.size(), 4u * 65536u) << "the result should take several blocks";
    ASSERT_EQ(raw.body.size(), expected.size());
    // The first differing place, not two half-megabyte texts, when they differ.
    const auto at = std::mismatch(expected.begin(), expected.end(), raw.body.begin()).first;
    EXPECT_TRUE(at == expected.end()) << "from byte " << (at - expected.begin()) << ": "
                                      << std::string(at, expected.end()).substr(0, 80);
}

}  // namespace
