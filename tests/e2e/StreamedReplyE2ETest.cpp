#include <gtest/gtest.h>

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

}  // namespace
