#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "support/QueryRows.h"
#include "support/ScriptedGateway.h"

// The extended reply against a scripted server: what a gateway that marks it sends, what one that does
// not sends, and replies that end early or are damaged.
namespace {

using Nulls = std::vector<std::vector<bool>>;

const std::string EXTENDED = "X-Keelwick-Reply: 2";

ScriptedResponse Extended(const std::string& body) {
    return ScriptedResponse::Http(body, "200 OK", {EXTENDED});
}

Nulls NullsOf(CDbQuery& query) {
    Nulls nulls;
    for (int n = 0; query.SeekRow(n); ++n) {
        std::vector<bool> row;
        for (int i = 0; i < query.GetColumnCount(); ++i) {
            row.push_back(query.IsNull(i));
        }
        nulls.push_back(row);
    }
    return nulls;
}

class ExtendedReplyTest : public ::testing::Test {
  protected:
    void SetUp() override { FillPrevious(); }

    // The result that a failed request must leave whole.
    void FillPrevious() {
        gateway.server.SetScript({Extended("ok!\nid\tname\t\n1\t\\N\t\n2\ty\t\nend! 2\n")});
        gateway.query.Query("select id, name from t");
        ASSERT_EQ(gateway.query.GetError(), "");
        ASSERT_TRUE(gateway.query.SeekRow(1));
    }

    void ExpectPreviousResultWhole() {
        CDbQuery& query = gateway.query;
        EXPECT_EQ(query.GetRowNumber(), 1) << "cursor moved";
        EXPECT_EQ(ColumnsOf(query), (std::vector<std::string>{"id", "name"}));
        EXPECT_EQ(RowsOf(query), (Rows{{"1", ""}, {"2", "y"}}));
        EXPECT_EQ(NullsOf(query), (Nulls{{false, true}, {false, false}}));
        EXPECT_TRUE(query.KnowsNulls());
        ASSERT_TRUE(query.SeekRow(1));
    }

    ScriptedGateway gateway;
};

TEST_F(ExtendedReplyTest, EveryRequestOffersTheExtendedReply) {
    gateway.server.SetScript({ScriptedResponse::Http("ok!\n")});
    gateway.query.Execute("delete from t");
    for (const RecordedRequest& request : gateway.server.Requests()) {
        EXPECT_EQ(request.Header("X-Keelwick-Reply"), "2");
        EXPECT_EQ(request.Header("X-Keelwick-Reply-Max"), "3");
    }
}

// A statement that changes data asks for keep-alive lines close together, so that the gateway hears a
// Cancel at once; a query keeps the gateway's own interval. The connection the gateway names is kept for
// the statement, also when the request was cut off, and a header of the wrong shape names none.
TEST_F(ExtendedReplyTest, StatementsAskForAQuickKeepAliveAndLearnTheirConnection) {
    const ScriptedResponse keepAlive = ScriptedResponse::Http("wait!\nok!\n1\n", "200 OK",
                                                              {"X-Keelwick-Reply: 3", "X-Keelwick-Connection: 4711"});
    gateway.server.SetScript({keepAlive, keepAlive});
    gateway.query.Query("select 1");
    gateway.query.Execute("delete from t");
    ASSERT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(gateway.query.GetConnectionId(), 4711);
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_GE(requests.size(), 2U);
    EXPECT_EQ(requests[requests.size() - 2].Header("X-Keelwick-Keep-Alive-Ms"), std::nullopt);
    EXPECT_EQ(requests.back().Header("X-Keelwick-Keep-Alive-Ms"), "250");

    const std::pair<const char*, long long> named[] = {
        {"X-Keelwick-Connection: 12", 12},      {"x-keelwick-connection:  99 ", 99},
        {"X-Keelwick-Connection: 12; drop", 0}, {"X-Keelwick-Connection: -3", 0},
        {"X-Keelwick-Connection: ", 0},         {"X-Keelwick-Connection: 99999999999999999999", 0},
    };
    for (const auto& [header, id] : named) {
        SCOPED_TRACE(header);
        gateway.server.SetScript({ScriptedResponse::Http("ok!\n1\n", "200 OK", {EXTENDED, header})});
        gateway.query.Execute("delete from t");
        EXPECT_EQ(gateway.query.GetConnectionId(), id);
    }
    // A gateway that names none leaves none from an earlier request.
    gateway.server.SetScript({Extended("ok!\n0\n")});
    gateway.query.Execute("delete from t");
    EXPECT_EQ(gateway.query.GetConnectionId(), 0);
}

struct ReadCase {
    const char* what;
    ScriptedResponse reply;
    std::vector<std::string> columns;
    Rows rows;
    Nulls nulls;
    bool knowsNulls;
};

TEST_F(ExtendedReplyTest, MarkedRepliesAreDecodedAndUnmarkedOnesReadAsBefore) {
    const ReadCase cases[] = {
        {"marked: escapes, NULL and empty apart",
         Extended("ok!\na\\tb\tc\t\n\\N\t\t\nx\\ny\\r\\\\z\\0\tA\\\\N\t\nend! 2\n"),
         {"a\tb", "c"},
         {{"", ""}, {std::string("x\ny\r\\z\0", 7), "A\\N"}},
         {{true, false}, {false, false}},
         true},
        {"marked, no rows", Extended("ok!\na\t\nend! 0\n"), {"a"}, {}, {}, true},
        {"marked, CR LF line ends",
         Extended("ok!\r\na\t\r\n\\N\t\r\nend! 1\r\n"),
         {"a"},
         {{""}},
         {{true}},
         true},
        {"marked in another letter case",
         ScriptedResponse::Http("ok!\na\t\n\\N\t\nend! 1\n", "200 OK", {"x-keelwick-reply:   2 "}),
         {"a"},
         {{""}},
         {{true}},
         true},
        // A gateway that does not know the header: the plain grammar, a backslash is a backslash.
        {"unmarked",
         ScriptedResponse::Http("ok!\na\tb\t\n\\N\t\\t\t\n\t\t\nend! 7\t\t\n"),
         {"a", "b"},
         {{"\\N", "\\t"}, {"", ""}, {"end! 7", ""}},
         {{false, false}, {false, false}, {false, false}},
         false},
        {"another version",
         ScriptedResponse::Http("ok!\na\t\n\\N\t\n", "200 OK", {"X-Keelwick-Reply: 4"}),
         {"a"},
         {{"\\N"}},
         {{false}},
         false},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.server.SetScript({c.reply});
        gateway.query.Query("select 1");
        ASSERT_EQ(gateway.query.GetError(), "");
        EXPECT_EQ(gateway.query.GetRowNumber(), -1);
        EXPECT_EQ(ColumnsOf(gateway.query), c.columns);
        EXPECT_EQ(RowsOf(gateway.query), c.rows);
        EXPECT_EQ(NullsOf(gateway.query), c.nulls);
        EXPECT_EQ(gateway.query.KnowsNulls(), c.knowsNulls);
        EXPECT_EQ(gateway.query.GetAffectedRows(), -1);
    }
}

// The mark belongs to the answer that carries the body: the 401 before the credentials is another one.
TEST_F(ExtendedReplyTest, OnlyTheLastAnswersMarkCounts) {
    const ScriptedResponse challenge = ScriptedResponse::Http(
        "Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\"", EXTENDED});
    gateway.server.SetScript({challenge, ScriptedResponse::Http("ok!\na\t\n\\N\t\n")});
    gateway.query.Query("select 1");
    ASSERT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"\\N"}}));
    EXPECT_FALSE(gateway.query.KnowsNulls());

    const ScriptedResponse plainChallenge =
        ScriptedResponse::Http("Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""});
    gateway.server.SetScript({plainChallenge, Extended("ok!\na\t\n\\N\t\nend! 1\n")});
    // A client that was not asked before, so that this request is challenged too instead of offering
    // the credentials at once.
    gateway.query.SetTransport(MakeCurlTransport());
    gateway.query.Query("select 1");
    ASSERT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(NullsOf(gateway.query), (Nulls{{true}}));
}

struct BrokenCase {
    const char* what;
    std::string body;
    std::string error;
};

// A marked reply that ends early or holds a line of the wrong shape is refused whole: a cut-off list of
// orphan rows must never pass for the complete one, or for "no orphan rows".
TEST_F(ExtendedReplyTest, ACutOffOrDamagedReplyIsRefused) {
    const BrokenCase cases[] = {
        {"no last line", "ok!\na\t\n1\t\n2\t\n",
         "Error: The reply was cut off before its last line (rows read: 2); the result is incomplete."},
        {"no rows and no last line", "ok!\na\t\n",
         "Error: The reply was cut off before its last line (rows read: 0); the result is incomplete."},
        {"cut inside a row", "ok!\na\tb\t\n1\tx\t\n2\t",
         "Error: The reply is damaged: row 2 does not hold one escaped value for each of its 2 columns."},
        {"last line counts other rows", "ok!\na\t\n1\t\nend! 2\n",
         "Error: The reply is damaged: its last line \"end! 2\" does not match the 1 rows read."},
        {"last line without a count", "ok!\na\t\n1\t\nend! \n",
         "Error: The reply is damaged: its last line \"end! \" does not match the 1 rows read."},
        {"too few fields", "ok!\na\tb\t\n1\t\nend! 1\n",
         "Error: The reply is damaged: row 1 does not hold one escaped value for each of its 2 columns."},
        {"too many fields", "ok!\na\t\n1\t2\t\nend! 1\n",
         "Error: The reply is damaged: row 1 does not hold one escaped value for each of its 1 columns."},
        {"an empty line", "ok!\na\t\n1\t\n\nend! 2\n",
         "Error: The reply is damaged: row 2 does not hold one escaped value for each of its 1 columns."},
        {"an unknown escape", "ok!\na\t\n\\q\t\nend! 1\n",
         "Error: The reply is damaged: row 1 does not hold one escaped value for each of its 1 columns."},
        {"a failure after rows", "ok!\na\t\n1\t\nError: Query execution was interrupted\nmore\n",
         "Error: Query execution was interrupted\nmore\n"},
        {"header with a bad escape", "ok!\na\\\t\nend! 0\n", "Field list is bad"},
        // The gateway escapes a CR as \r; a raw one was put there by something else, and once it was
        // dropped "a\rb" read as "ab".
        {"a raw CR inside a value", "ok!\na\t\nx\ry\t\nend! 1\n",
         "Error: The reply is damaged: row 1 holds a raw carriage return, which the gateway never sends."},
        {"a raw CR inside a name", "ok!\na\rb\t\nend! 0\n",
         "Error: The reply is damaged: the header holds a raw carriage return, which the gateway never "
         "sends."},
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.server.SetScript({Extended(c.body)});
        gateway.query.Query("select a from t");
        EXPECT_EQ(gateway.query.GetError(), c.error);
        EXPECT_TRUE(gateway.reports.empty());
        ExpectPreviousResultWhole();
    }
}

struct AffectedCase {
    const char* what;
    ScriptedResponse reply;
    long long affected;
};

TEST_F(ExtendedReplyTest, ExecuteTellsTheAffectedRowsWhenTheGatewaySaysThem) {
    const AffectedCase cases[] = {
        {"marked", Extended("ok!\n3\n"), 3},
        {"marked, none", Extended("ok!\n0\n"), 0},
        {"marked, without line end", Extended("ok!\n12"), 12},
        {"marked, nothing after ok!", Extended("ok!\n"), -1},
        {"marked, not a number", Extended("ok!\n3 rows\n"), -1},
        {"marked, a result's header", Extended("ok!\na\t\n1\t\nend! 1\n"), -1},
        {"unmarked", ScriptedResponse::Http("ok!\n3\n"), -1},
    };
    for (const AffectedCase& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.server.SetScript({c.reply});
        gateway.query.Execute("delete from t");
        EXPECT_EQ(gateway.query.GetError(), "");
        EXPECT_EQ(gateway.query.GetAffectedRows(), c.affected);
        ExpectPreviousResultWhole();
    }
    gateway.server.SetScript({Extended("ok!\n3\n"), Extended("Error: Table 't' doesn't exist\n")});
    gateway.query.Execute("delete from t");
    gateway.query.Execute("delete from t");
    EXPECT_EQ(gateway.query.GetError(), "Error: Table 't' doesn't exist\n");
    EXPECT_EQ(gateway.query.GetAffectedRows(), -1) << "a failed statement changed nothing that we know of";
}

// Reply 3 is reply 2 with the gateway's keep-alive lines "wait!" before the first line and among the
// rows. They are skipped only where the gateway marked reply 3: elsewhere such a line means what it
// always meant.
struct KeepAliveCase {
    const char* what;
    ScriptedResponse reply;
    std::string error;
    Rows rows;
};

ScriptedResponse Reply3(const std::string& body) {
    return ScriptedResponse::Http(body, "200 OK", {"X-Keelwick-Reply: 3"});
}

TEST_F(ExtendedReplyTest, KeepAliveLinesAreSkippedInReply3Only) {
    const KeepAliveCase cases[] = {
        {"before the reply and among the rows",
         Reply3("wait!\nwait!\nok!\na\t\n\\N\t\nwait!\nwait!\n1\t\nend! 2\n"), "", {{""}, {"1"}}},
        {"with words after it, CR LF line ends", Reply3("wait! 10 s\r\nok!\r\na\t\r\nend! 0\r\n"), "", {}},
        {"a failure after waiting", Reply3("wait!\nwait!\nError: Lock wait timeout exceeded\n"),
         "Error: Lock wait timeout exceeded\n", {}},
        {"a failure among the rows", Reply3("ok!\na\t\n1\t\nwait!\nError: Query execution was interrupted\n"),
         "Error: Query execution was interrupted\n", {}},
        {"waiting, then cut off", Reply3("wait!\nok!\na\t\n1\t\nwait!\n"),
         "Error: The reply was cut off before its last line (rows read: 1); the result is incomplete.", {}},
        {"nothing but waiting", Reply3("wait!\nwait!\n"),
         "Error: The gateway sent keep-alive lines while MySQL worked, then its reply ended without an "
         "answer: the web server or PHP stopped the request (a time limit such as PHP's max_execution_time, "
         "or the web server's own), or the connection was cut. Whether the statement has run is not known.",
         {}},
        {"a row that only looks like one", Reply3("ok!\na\t\nwait!\t\nend! 1\n"), "", {{"wait!"}}},
        {"reply 2 knows no keep-alive", Extended("wait!\nok!\na\t\nend! 0\n"), "wait!\nok!\na\t\nend! 0\n", {}},
        {"nor does the plain reply", ScriptedResponse::Http("wait!\nok!\n"), "wait!\nok!\n", {}},
    };
    for (const KeepAliveCase& c : cases) {
        SCOPED_TRACE(c.what);
        FillPrevious();
        gateway.server.SetScript({c.reply});
        gateway.query.Query("select a from t");
        EXPECT_EQ(gateway.query.GetError(), c.error);
        if (c.error.empty()) {
            EXPECT_EQ(RowsOf(gateway.query), c.rows);
            EXPECT_TRUE(gateway.query.KnowsNulls());
        } else {
            ExpectPreviousResultWhole();
        }
    }
    gateway.server.SetScript({Reply3("wait!\nwait!\nok!\n7\n")});
    gateway.query.Execute("delete from t");
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(gateway.query.GetAffectedRows(), 7);
}

// The client's own time-out counts from the last byte: keep-alive lines 400 ms apart carry a reply past a
// limit of 1 s, and the same limit ends a gateway that stops sending, however long it sent before.
TEST(KeepAliveTimeoutTest, TheTimeOutCountsFromTheLastByte) {
    ScriptedResponse alive = ScriptedResponse::Raw(
        {"HTTP/1.0 200 OK\r\nX-Keelwick-Reply: 3\r\n\r\n", "wait!\n", "wait!\n", "wait!\n", "wait!\n",
         "ok!\nn\t\n42\t\nend! 1\n"});
    alive.pause = std::chrono::milliseconds(400);
    ScriptedResponse stopped = ScriptedResponse::Raw(
        {"HTTP/1.0 200 OK\r\nX-Keelwick-Reply: 3\r\n\r\n", "wait!\n", "wait!\n", "wait!\n"}, ConnectionEnd::Hold);
    stopped.pause = std::chrono::milliseconds(400);
    ScriptedGateway gateway({alive, stopped});
    TransportLimits limits;
    limits.stallSeconds = 1;
    gateway.query.SetTransport(MakeCurlTransport(limits));

    gateway.query.Query("select sum(n) as n from big");
    ASSERT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"42"}}));

    gateway.query.Query("select sum(n) as n from big");
    EXPECT_EQ(gateway.query.GetError(), "Error:");
    ASSERT_EQ(gateway.reports.size(), 1u);
    EXPECT_NE(gateway.reports[0].find("timed out: the gateway sent nothing for 1 second"), std::string::npos)
        << gateway.reports[0];
}

// Keep-alive lines keep a request under the time-out for as long as they come; the limit on them bounds
// a gateway that sends nothing else. It counts from the last line of the answer, so rows that keep coming
// between keep-alive lines are never cut off.
TEST(KeepAliveTimeoutTest, TheKeepAliveLimitEndsAGatewayThatOnlyWaits) {
    std::vector<std::string> waiting = {"HTTP/1.0 200 OK\r\nX-Keelwick-Reply: 3\r\n\r\n"};
    std::vector<std::string> rowsBetween = waiting;
    rowsBetween.push_back("ok!\nn\t\n");
    // Twenty keep-alive lines 150 ms apart, 3 s in all, are well past the limit of 1 s; a gateway that then
    // ended its reply would be told as one that ended without an answer.
    for (int i = 0; i < 20; ++i) {
        waiting.push_back("wait!\n");
    }
    // Two keep-alive lines, then a row, four times: never 1 s without a row.
    for (int i = 0; i < 4; ++i) {
        rowsBetween.push_back("wait!\n");
        rowsBetween.push_back("wait!\n");
        rowsBetween.push_back(std::to_string(i) + "\t\n");
    }
    rowsBetween.push_back("end! 4\n");
    ScriptedResponse onlyWaits = ScriptedResponse::Raw(waiting);
    onlyWaits.pause = std::chrono::milliseconds(150);
    ScriptedResponse working = ScriptedResponse::Raw(rowsBetween);
    working.pause = std::chrono::milliseconds(200);
    ScriptedGateway gateway({onlyWaits, onlyWaits, working});
    gateway.query.SetKeepAliveLimit(std::chrono::seconds(1));

    gateway.query.Execute("delete from big where id < 1000000");
    EXPECT_EQ(gateway.query.GetError(),
              "Error: The gateway has sent only keep-alive lines for 1 second, and no answer yet: MySQL is still "
              "at work on the statement (or waits for a lock), and the wait was ended; whether the statement "
              "has run is not known.");
    gateway.query.Query("select n from big");
    EXPECT_NE(gateway.query.GetError().find("only keep-alive lines for 1 second, and no answer yet"),
              std::string::npos);
    gateway.query.Query("select n from big");
    ASSERT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"0"}, {"1"}, {"2"}, {"3"}}));
    EXPECT_TRUE(gateway.reports.empty());
}

}  // namespace
