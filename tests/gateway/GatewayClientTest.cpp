#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "support/QueryRows.h"
#include "support/ScriptedGateway.h"

namespace {

enum class Kind { Query, Execute };

void Send(CDbQuery& query, Kind kind, const std::string& sql) {
    if (kind == Kind::Query) {
        query.Query(sql);
    } else {
        query.Execute(sql);
    }
}

const char* KindName(Kind kind) {
    return kind == Kind::Query ? "Query" : "Execute";
}

struct CCollectingSinkForStatus final : CRowSink {
    bool OnColumns(const CResultSet&) override {
        columns = true;
        return true;
    }
    bool OnRow(const CResultSet&) override {
        ++rows;
        return true;
    }
    bool columns = false;
    int rows = 0;
};

// Every test starts from a result already held, with the cursor on its second row, so that any
// change a failed request makes to it shows.
class GatewayClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gateway.server.SetScript({ScriptedResponse::Http(OkReply({"id", "name"}, {{"1", "x"}, {"2", "y"}}))});
        gateway.query.Query("select id, name from t");
        ASSERT_EQ(gateway.query.GetError(), "");
        ASSERT_TRUE(gateway.query.SeekRow(1));
        gateway.reports.clear();
    }

    void ExpectPreviousResultWhole() {
        CDbQuery& query = gateway.query;
        EXPECT_EQ(query.GetRowNumber(), 1) << "cursor moved";
        EXPECT_EQ(query.GetValue(1), "y");
        EXPECT_EQ(ColumnsOf(query), (std::vector<std::string>{"id", "name"}));
        EXPECT_EQ(query.GetRowCount(), 2);
        EXPECT_EQ(RowsOf(query), (Rows{{"1", "x"}, {"2", "y"}}));
        ASSERT_TRUE(query.SeekRow(1));
    }

    // Sends sql with the next scripted reply.
    void SendWith(Kind kind, ScriptedResponse reply, const std::string& sql = "select 1") {
        gateway.server.SetScript({std::move(reply)});
        Send(gateway.query, kind, sql);
    }

    ScriptedGateway gateway;
};

struct FailureReplyCase {
    std::string body;
    std::string errorText;
};

TEST_F(GatewayClientTest, AnyFirstLineButOkMakesTheWholeReplyTheError) {
    const FailureReplyCase cases[] = {
        {"OK!\n", "OK!\n"},
        {"ok! \n", "ok! \n"},
        {" ok!\n", " ok!\n"},
        {"Ok!\r\nok!\r\n", "Ok!\nok!\n"},
        {"", "\n"},
        {"\r\n", "\n"},
        {"A\n\nB\n", "A\n\nB\n"},
        {"A\r\n\r\nB", "A\n\nB\n"},
        {"Error: Table 'shop.x' doesn't exist\n", "Error: Table 'shop.x' doesn't exist\n"},
        {"<html>\r\n<body>Not Found</body>\r\n</html>", "<html>\n<body>Not Found</body>\n</html>\n"},
    };
    for (Kind kind : {Kind::Query, Kind::Execute}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " reply \"" + c.body + "\"");
            SendWith(kind, ScriptedResponse::Http(c.body));
            EXPECT_EQ(gateway.query.GetError(), c.errorText);
            EXPECT_TRUE(gateway.reports.empty());
            ExpectPreviousResultWhole();
        }
    }
}

struct QueryReplyCase {
    std::string body;
    std::vector<std::string> columns;
    Rows rows;
};

TEST_F(GatewayClientTest, QueryRepliesBecomeTheResult) {
    const QueryReplyCase cases[] = {
        {"ok!\na\tb\t\n1\tx\t\n", {"a", "b"}, {{"1", "x"}}},
        {"ok!\r\na\tb\t\r\n1\tx\t\r\n", {"a", "b"}, {{"1", "x"}}},
        {"ok!\na\tb\t\n", {"a", "b"}, {}},
        {"ok!\na\tb\t", {"a", "b"}, {}},
        {"ok!\na\tb\t\n1\tx\t", {"a", "b"}, {{"1", "x"}}},
        {"ok!\na\tb\t\n\t\t\n", {"a", "b"}, {{"", ""}}},
        {"ok!\na\tb\t\n1\tx\ty\t\n", {"a", "b"}, {{"1", "x"}}},
        {"ok!\na\r\tb\t\n1\r\t\rx\t\r\n", {"a", "b"}, {{"1", "x"}}},
        {"ok!\n\t\n\t\n", {""}, {{""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("reply \"" + c.body + "\"");
        SendWith(Kind::Query, ScriptedResponse::Http(c.body));
        EXPECT_EQ(gateway.query.GetError(), "");
        EXPECT_EQ(gateway.query.GetRowNumber(), -1) << "the cursor must start on no row";
        EXPECT_EQ(ColumnsOf(gateway.query), c.columns);
        EXPECT_EQ(gateway.query.GetRowCount(), static_cast<int>(c.rows.size()));
        EXPECT_EQ(RowsOf(gateway.query), c.rows);
        EXPECT_TRUE(gateway.reports.empty());
    }
}

TEST_F(GatewayClientTest, QueryWithoutAUsableHeaderKeepsThePreviousResult) {
    for (const std::string body : {"ok!", "ok!\n", "ok!\r\n", "ok!\nno tab here\n1\tx\t\n"}) {
        SCOPED_TRACE("reply \"" + body + "\"");
        SendWith(Kind::Query, ScriptedResponse::Http(body));
        EXPECT_EQ(gateway.query.GetError(), "Field list is bad");
        ExpectPreviousResultWhole();
    }
}

// The plain reply has no last line: a row short of fields, or a reply without Content-Length that ends
// inside a line, can only be a damaged or cut-off result, and a part of a list of orphan rows must never
// pass for the whole of it.
TEST_F(GatewayClientTest, APlainReplyThatCannotBeWholeIsRefused) {
    const std::string open = "HTTP/1.0 200 OK\r\n\r\n";
    const struct {
        const char* what;
        ScriptedResponse reply;
        std::string error;
    } cases[] = {
        {"a row without a TAB", ScriptedResponse::Http("ok!\na\tb\t\n1\tx\t\nno tab\n"),
         "Error: The reply is damaged: row 2 holds 0 of the 2 fields of its header."},
        {"a row short of a field", ScriptedResponse::Http("ok!\na\tb\t\n1\t\n2\tx\t\n"),
         "Error: The reply is damaged: row 1 holds 1 of the 2 fields of its header."},
        {"an empty line", ScriptedResponse::Http("ok!\na\tb\t\n1\tx\t\n\n"),
         "Error: The reply is damaged: row 2 holds 0 of the 2 fields of its header."},
        {"no length, ends inside a row", ScriptedResponse::Raw({open + "ok!\na\tb\t\n1\tx\t\n2\ty\t"}),
         "Error: The reply was cut off inside row 2 (it ended without a line feed, and no Content-Length "
         "said where it ends); the result is incomplete."},
        {"no length, ends inside the header", ScriptedResponse::Raw({open + "ok!\na\tb\t"}),
         "Error: The reply was cut off inside its header (it ended without a line feed, and no "
         "Content-Length said where it ends); the result is incomplete."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendWith(Kind::Query, c.reply);
        EXPECT_EQ(gateway.query.GetError(), c.error);
        EXPECT_TRUE(gateway.reports.empty());
        ExpectPreviousResultWhole();
    }
    // Without a length, a reply that ends at the end of a line is all there is to go by.
    SendWith(Kind::Query, ScriptedResponse::Raw({open + "ok!\na\tb\t\n1\tx\t\n"}));
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"1", "x"}}));
}

// A status other than 2xx is a failure whatever the body says, and its message names the status and what
// it usually means on a web host; the gateway's own first line, where there is one, is kept.
TEST_F(GatewayClientTest, AStatusOtherThan2xxIsAFailureThatNamesIt) {
    const std::string page = "<html><body><h1>Something</h1></body></html>\n";
    const std::string at = gateway.server.HostSetting();
    const struct {
        const char* status;
        std::string body;
        std::vector<std::string> headers;
        std::string error;
    } cases[] = {
        {"500 Internal Server Error", "ok!\n", {},
         "Error: The gateway failed on the host (HTTP 500 Internal Server Error); its error log says why."},
        {"500 Internal Server Error", "", {},
         "Error: The gateway failed on the host (HTTP 500 Internal Server Error); its error log says why."},
        {"404 Not Found", page, {},
         "Error: There is no gateway at this address (HTTP 404 Not Found): the web server at " + at +
             " has no database/query.php3."},
        {"504 Gateway Time-out", page, {},
         "Error: The web server stopped waiting for the gateway (HTTP 504 Gateway Time-out); a long query "
         "needs a longer time-out on the host (nginx's fastcgi_read_timeout, PHP's max_execution_time) and "
         "in any proxy in front of it."},
        {"502 Bad Gateway", page, {},
         "Error: The web server got no usable answer from the gateway (HTTP 502 Bad Gateway): PHP stopped "
         "or does not run there; the web server's error log says why."},
        {"413 Request Entity Too Large", page, {},
         "Error: The request was larger than the web server accepts (HTTP 413 Request Entity Too Large); "
         "raise its limit on a request body (nginx's client_max_body_size, Apache's LimitRequestBody)."},
        {"429 Too Many Requests", page, {},
         "Error: The web server limits how often the gateway may be asked, and refused this request (HTTP "
         "429 Too Many Requests); try again in a moment."},
        {"418 I'm a teapot", page, {}, "Error: The web server refused the request (HTTP 418 I'm a teapot)."},
        {"503 Service Unavailable", page, {},
         "Error: The web server cannot answer now (HTTP 503 Service Unavailable); try again later."},
        {"301 Moved Permanently", page, {"Location: https://www.example.org/database/query.php3"},
         "Error: The web server sends the gateway's requests elsewhere (HTTP 301 Moved Permanently, to "
         "https://www.example.org/database/query.php3); give that address's scheme and host as the Host."},
        {"403 Forbidden", "Error: This client address may not use the gateway.\n", {},
         "Error: This client address may not use the gateway. (HTTP 403 Forbidden)\n"},
        {"500 Internal Server Error", "Error: The gateway stopped: out of memory\nmore\n", {},
         "Error: The gateway stopped: out of memory (HTTP 500 Internal Server Error)\nmore\n"},
    };
    for (Kind kind : {Kind::Query, Kind::Execute}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(KindName(kind)) + " " + c.status + " \"" + c.body + "\"");
            gateway.server.SetScript({ScriptedResponse::Http(c.body, c.status, c.headers)});
            Send(gateway.query, kind, "select 1");
            EXPECT_EQ(gateway.query.GetError(), c.error);
            EXPECT_TRUE(gateway.reports.empty());
            ExpectPreviousResultWhole();
        }
    }
    // A 2xx that is not 200 is read as the reply it carries.
    SendWith(Kind::Query, ScriptedResponse::Http("ok!\na\t\n1\t\n", "203 Non-Authoritative Information"));
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"1"}}));
}

// Rows of a reply whose status says it failed never reach a reader that takes them as they come.
TEST_F(GatewayClientTest, RowsUnderAFailedStatusAreNotHandedOn) {
    gateway.server.SetScript(
        {ScriptedResponse::Http("ok!\na\t\n1\t\n", "500 Internal Server Error")});
    CCollectingSinkForStatus sink;
    gateway.query.QueryRows("select a from t", sink);
    EXPECT_EQ(gateway.query.GetError(),
              "Error: The gateway failed on the host (HTTP 500 Internal Server Error); its error log says why.");
    EXPECT_TRUE(sink.rows == 0 && !sink.columns);
}

TEST_F(GatewayClientTest, ExecuteSucceedsOnOkAndLeavesTheResultAlone) {
    for (const std::string body : {"ok!\n", "ok!", "ok!\r\nc\td\t\n3\tz\t\n", "ok!\nError: ignored\n"}) {
        SCOPED_TRACE("reply \"" + body + "\"");
        SendWith(Kind::Execute, ScriptedResponse::Http(body), "delete from t where id in (  1 )");
        EXPECT_EQ(gateway.query.GetError(), "");
        ExpectPreviousResultWhole();
    }
}

// Execute stops at "ok!": the connection then closing under a long rest of the reply is no failure.
TEST_F(GatewayClientTest, ExecuteDoesNotReadPastOk) {
    ScriptedResponse reply = ScriptedResponse::Raw(
        {"HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\nok!\n", std::string(5000, 'z')},
        ConnectionEnd::Reset);
    SendWith(Kind::Execute, reply);
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_TRUE(gateway.reports.empty());
    ExpectPreviousResultWhole();
}

TEST_F(GatewayClientTest, RowsSplitAcrossChunksReadTheSame) {
    const std::vector<std::string> pieces = {
        "HTTP/1.0 200 OK\r\n\r\no", "k!\r", "\nid\t", "na", "me\t\r\n1\tx", "\t\r", "\n2\t", "y\t", "\n"};
    SendWith(Kind::Query, ScriptedResponse::Raw(pieces));
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(ColumnsOf(gateway.query), (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"1", "x"}, {"2", "y"}}));
}

TEST_F(GatewayClientTest, LargeReplyIsReadWhole) {
    std::string body = "ok!\nn\tv\t\n";
    const int rowCount = 100000;
    for (int i = 0; i < rowCount; ++i) {
        body += std::to_string(i) + "\tvalue " + std::to_string(i) + "\t\n";
    }
    SendWith(Kind::Query, ScriptedResponse::Http(body));
    ASSERT_EQ(gateway.query.GetError(), "");
    ASSERT_EQ(gateway.query.GetRowCount(), rowCount);
    ASSERT_TRUE(gateway.query.SeekRow(rowCount - 1));
    EXPECT_EQ(gateway.query.GetValue(0), std::to_string(rowCount - 1));
    EXPECT_EQ(gateway.query.GetValue(1), "value " + std::to_string(rowCount - 1));
}

TEST_F(GatewayClientTest, RequestOnTheWire) {
    gateway.settings.database = "shop&co";
    SendWith(Kind::Query, ScriptedResponse::Http(OkReply({"a"}, {})), "a&b+c%d e");
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.requestLine, "POST /database/query.php3 HTTP/1.0");
    EXPECT_EQ(request.body, "strsql=a%26b%2Bc%25d+e&databasename=shop%26co");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_EQ(request.Header("User-Agent"), "Keelwick");
    EXPECT_EQ(request.Header("Host"), gateway.server.HostSetting());
    EXPECT_EQ(request.Header("Authorization"), std::nullopt) << "credentials offered before the server asked";
    EXPECT_EQ(request.Header("Expect"), std::nullopt);
    EXPECT_EQ(request.Header("Referer"), std::nullopt);
}

TEST_F(GatewayClientTest, SettingsAreReadForEveryRequest) {
    gateway.settings.database = "first";
    SendWith(Kind::Execute, ScriptedResponse::Http("ok!\n"), "x");
    gateway.settings.database = "second";
    SendWith(Kind::Execute, ScriptedResponse::Http("ok!\n"), "x");
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].body, FormBody("x", "first"));
    EXPECT_EQ(requests[2].body, FormBody("x", "second"));
}

TEST_F(GatewayClientTest, CredentialsAnswerTheServersChallenge) {
    gateway.server.SetScript({
        ScriptedResponse::Http("Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""}),
        ScriptedResponse::Http(OkReply({"a"}, {{"7"}})),
    });
    gateway.query.Query("select 7");
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"7"}}));
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].Header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[2].Header("Authorization"), "Basic cmVhZGVyOnB3LXRlc3Q=");  // reader:pw-test
    EXPECT_EQ(requests[2].requestLine, "POST /database/query.php3 HTTP/1.0");
    EXPECT_EQ(requests[2].body, FormBody("select 7"));
}

const ScriptedResponse BASIC_CHALLENGE =
    ScriptedResponse::Http("Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""});
const std::string READER_BASIC = "Basic cmVhZGVyOnB3LXRlc3Q=";  // reader:pw-test

// Once a gateway has asked for Basic, later requests to it carry the credentials on their first try:
// one connection and one upload of the SQL each, instead of two. Another host still has to ask.
TEST_F(GatewayClientTest, CredentialsGoAtOnceToTheGatewayThatAskedForBasic) {
    gateway.server.SetScript({BASIC_CHALLENGE, ScriptedResponse::Http(OkReply({"a"}, {{"1"}})),
                              ScriptedResponse::Http(OkReply({"a"}, {{"2"}})), ScriptedResponse::Http("ok!\n")});
    gateway.query.Query("select 1");
    ASSERT_EQ(gateway.query.GetError(), "");
    const int connectionsBefore = gateway.server.ConnectionCount();
    gateway.query.Query("select 2");
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(RowsOf(gateway.query), (Rows{{"2"}}));
    gateway.query.Execute("delete from t");
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(gateway.server.ConnectionCount() - connectionsBefore, 2) << "one connection a request";
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].Header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[3].Header("Authorization"), READER_BASIC);
    EXPECT_EQ(requests[3].body, FormBody("select 2"));
    EXPECT_EQ(requests[4].Header("Authorization"), READER_BASIC);
    EXPECT_EQ(requests[4].body, FormBody("delete from t"));

    ScriptedHttpServer other({BASIC_CHALLENGE, ScriptedResponse::Http(OkReply({"a"}, {{"3"}}))});
    gateway.settings.host = other.HostSetting();
    gateway.query.Query("select 3");
    EXPECT_EQ(gateway.query.GetError(), "");
    const std::vector<RecordedRequest> elsewhere = other.Requests();
    ASSERT_EQ(elsewhere.size(), 2u);
    EXPECT_EQ(elsewhere[0].Header("Authorization"), std::nullopt) << "credentials sent to a host that never asked";
    EXPECT_EQ(elsewhere[1].Header("Authorization"), READER_BASIC);
}

// Where Basic is not all that the gateway asked for, the next request waits to be asked again.
TEST_F(GatewayClientTest, CredentialsWaitForTheAskUnlessBasicWasAllThatWasAsked) {
    const ScriptedResponse digestOrBasic = ScriptedResponse::Http(
        "Unauthorized\n", "401 Unauthorized",
        {"WWW-Authenticate: Digest realm=\"x\", nonce=\"n0\", qop=\"auth\"", "WWW-Authenticate: Basic realm=\"x\""});
    const ScriptedResponse digestOnly = ScriptedResponse::Http(
        "Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Digest realm=\"x\", nonce=\"n1\", qop=\"auth\""});
    const ScriptedResponse ok = ScriptedResponse::Http("ok!\n");
    const struct {
        const char* what;
        std::vector<ScriptedResponse> before;  // the earlier requests' answers
    } cases[] = {
        {"the gateway offered Digest too", {digestOrBasic, ok}},
        {"the gateway has since turned to Digest", {BASIC_CHALLENGE, ok, digestOnly, ok}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedGateway fresh;
        std::vector<ScriptedResponse> script = c.before;
        script.push_back(BASIC_CHALLENGE);
        script.push_back(ok);
        fresh.server.SetScript(script);
        for (std::size_t answered = 0; answered < c.before.size();) {
            fresh.query.Execute("x");
            answered = fresh.server.Requests().size();
        }
        fresh.query.Execute("last");
        EXPECT_EQ(fresh.query.GetError(), "");
        const std::vector<RecordedRequest> requests = fresh.server.Requests();
        ASSERT_EQ(requests.size(), c.before.size() + 2);
        EXPECT_EQ(requests[c.before.size()].Header("Authorization"), std::nullopt);
        EXPECT_EQ(requests.back().Header("Authorization"), READER_BASIC);
    }
}

TEST_F(GatewayClientTest, ARefusedLoginIsTheServersPage) {
    const ScriptedResponse refused =
        ScriptedResponse::Http("Unauthorized\n", "401 Unauthorized", {"WWW-Authenticate: Basic realm=\"x\""});
    gateway.server.SetScript({refused, refused});
    gateway.query.Query("select 1");
    EXPECT_EQ(gateway.query.GetError(),
              "Error: The web server refused the login (HTTP 401 Unauthorized); check User and Password in the "
              "settings.");
    EXPECT_TRUE(gateway.reports.empty());
    ExpectPreviousResultWhole();
}

// Following a redirect would carry the credentials and the SQL to wherever the answer points.
TEST_F(GatewayClientTest, RedirectsAreAnswersNotFollowed) {
    const std::string elsewhere = "Location: http://" + gateway.server.HostSetting() + "/elsewhere.php";
    for (const char* status : {"301 Moved Permanently", "302 Found", "307 Temporary Redirect"}) {
        SCOPED_TRACE(status);
        const std::size_t before = gateway.server.Requests().size();
        SendWith(Kind::Query, ScriptedResponse::Http("Moved\n", status, {elsewhere}));
        EXPECT_EQ(gateway.query.GetError(),
                  "Error: The web server sends the gateway's requests elsewhere (HTTP " + std::string(status) +
                      ", to http://" + gateway.server.HostSetting() +
                      "/elsewhere.php); give that address's scheme and host as the Host.");
        EXPECT_TRUE(gateway.reports.empty());
        EXPECT_EQ(gateway.server.Requests().size(), before + 1) << "the redirect was followed";
        ExpectPreviousResultWhole();
    }
}

// Sets a variable for the life of the object and puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST_F(GatewayClientTest, ProxyVariablesAreIgnored) {
    const std::string deadProxy = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    ScopedEnv a("http_proxy", deadProxy), b("HTTP_PROXY", deadProxy), c("https_proxy", deadProxy),
        d("HTTPS_PROXY", deadProxy), e("ALL_PROXY", deadProxy), f("all_proxy", deadProxy), g("no_proxy", ""),
        h("NO_PROXY", "");
    SendWith(Kind::Query, ScriptedResponse::Http(OkReply({"a"}, {{"1"}})));
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_TRUE(gateway.reports.empty());
    const std::vector<RecordedRequest> requests = gateway.server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/database/query.php3") << "a proxy request names the whole URL";
}

TEST_F(GatewayClientTest, UnreachableHostIsReportedOnce) {
    gateway.settings.host = "127.0.0.1:" + std::to_string(UnusedLoopbackPort());
    for (Kind kind : {Kind::Query, Kind::Execute}) {
        SCOPED_TRACE(KindName(kind));
        gateway.reports.clear();
        Send(gateway.query, kind, "select 1");
        EXPECT_EQ(gateway.query.GetError(), "Error:");
        ASSERT_EQ(gateway.reports.size(), 1u);
        EXPECT_NE(gateway.reports[0].find(gateway.settings.host), std::string::npos) << gateway.reports[0];
        ExpectPreviousResultWhole();
    }
}

struct BrokenReplyCase {
    const char* what;
    Kind kind;
    ScriptedResponse reply;
};

// Cuts a complete answer `intoBody` bytes after its headers.
ScriptedResponse CutInBody(ScriptedResponse reply, std::size_t intoBody) {
    reply.cutAfter = reply.pieces.at(0).find("\r\n\r\n") + 4 + intoBody;
    return reply;
}

TEST_F(GatewayClientTest, AConnectionThatBreaksMidReplyIsATransportFailure) {
    const std::string promised = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n";
    const std::string rows = "ok!\nid\tname\t\n5\tv\t\n6\tw\t\n";
    const BrokenReplyCase cases[] = {
        {"closed short of Content-Length", Kind::Query, ScriptedResponse::Raw({promised + rows})},
        {"reset after some rows", Kind::Query, ScriptedResponse::Raw({promised, rows}, ConnectionEnd::Reset)},
        {"cut inside a row", Kind::Query, CutInBody(ScriptedResponse::Http(rows), rows.size() - 3)},
        {"cut inside the header", Kind::Query, CutInBody(ScriptedResponse::Http(rows), 6)},
        {"cut inside a failure text", Kind::Query,
         ScriptedResponse::Raw({promised + "Error: You have an error in your SQL"})},
        {"reset inside a failure text", Kind::Execute,
         ScriptedResponse::Raw({promised, "Error: You have an"}, ConnectionEnd::Reset)},
        {"cut before ok! is whole", Kind::Execute, ScriptedResponse::Raw({promised + "ok"})},
#ifndef _WIN32
        // Wine's WinHTTP drops a header line that the close cut short and hands the rest on as a whole
        // answer with an empty body: nothing the client is told sets it apart.
        {"cut inside the headers", Kind::Query, ScriptedResponse::Raw({"HTTP/1.0 200 OK\r\nContent-Le"})},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gateway.reports.clear();
        SendWith(c.kind, c.reply);
        EXPECT_EQ(gateway.query.GetError(), "Error:");
        EXPECT_EQ(gateway.reports.size(), 1u);
        ExpectPreviousResultWhole();
    }
}

// A Host setting that is not a plain host (and port) must not lead to any request at all, wherever
// the rest of it would point.
// Keeps what a streamed query handed on, and stops after a given number of rows when told to.
class CCollectingSink final : public CRowSink {
  public:
    explicit CCollectingSink(std::optional<std::size_t> stopAfter = std::nullopt) : m_stopAfter(stopAfter) {}
    bool OnColumns(const CResultSet& rows) override {
        for (int i = 0; i < rows.GetColumnCount(); ++i) {
            std::string name;
            rows.GetColumnName(i, name);
            columns.push_back(name);
        }
        return true;
    }
    bool OnRow(const CResultSet& rows) override {
        std::vector<std::string> row;
        for (int i = 0; i < rows.GetColumnCount(); ++i) {
            row.push_back(rows.GetValue(i));
        }
        values.push_back(row);
        return !m_stopAfter || values.size() < *m_stopAfter;
    }
    std::vector<std::string> columns;
    Rows values;

  private:
    std::optional<std::size_t> m_stopAfter;
};

// A streamed query hands on every row in order, however the reply is cut into chunks, and leaves the
// held result alone; a failure, even one after rows went out, is still the request's error.
TEST_F(GatewayClientTest, StreamedRowsAreHandedOnAsTheyAreRead) {
    Rows many;
    for (int i = 0; i < 20000; ++i) {
        many.push_back({std::to_string(i), std::string(static_cast<std::size_t>(i % 300), 'v')});
    }
    many[10000][1].assign(std::size_t{2} << 20, 'w');  // a row longer than the client's ordinary block
    const std::string body = OkReply({"n", "v"}, many);
    ScriptedResponse chunked = ScriptedResponse::Http(body);
    const std::string whole = chunked.pieces.at(0);
    chunked.pieces = {whole.substr(0, 100), whole.substr(100, 70001), whole.substr(70101)};

    CCollectingSink sink;
    gateway.server.SetScript({chunked});
    gateway.query.QueryRows("select n, v from t", sink);
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(sink.columns, (std::vector<std::string>{"n", "v"}));
    EXPECT_EQ(sink.values, many);
    ExpectPreviousResultWhole();

    CCollectingSink stopping(3);
    gateway.server.SetScript({ScriptedResponse::Http(body)});
    gateway.query.QueryRows("select n, v from t", stopping);
    EXPECT_NE(gateway.query.GetError(), "");
    EXPECT_EQ(stopping.values.size(), 3u);
    ExpectPreviousResultWhole();

    ScriptedResponse cut = ScriptedResponse::Http(body);
    cut.cutAfter = cut.pieces.at(0).find("\r\n\r\n") + 4 + body.size() / 2;
    CCollectingSink broken;
    gateway.server.SetScript({cut});
    gateway.query.QueryRows("select n, v from t", broken);
    EXPECT_EQ(gateway.query.GetError(), "Error:");
    EXPECT_EQ(gateway.reports.size(), 1u);
    EXPECT_GT(broken.values.size(), 1000u) << "rows before the break were handed on";
    EXPECT_LT(broken.values.size(), many.size());
    ExpectPreviousResultWhole();

    CCollectingSink refused;
    gateway.server.SetScript({ScriptedResponse::Http("Error: no such table\n")});
    gateway.query.QueryRows("select n, v from t", refused);
    EXPECT_EQ(gateway.query.GetError(), "Error: no such table\n");
    EXPECT_TRUE(refused.columns.empty());
}

TEST_F(GatewayClientTest, AnUnusableHostSettingSendsNothing) {
    const std::string host = gateway.server.HostSetting();
    const std::string bad[] = {
        "",
        host + "/other",
        host + "?q=1",
        host + "#f",
        "reader@" + host,
        "http://x@" + host,
        " " + host,
        host + " ",
        "ftp://" + host,
        "http://http://" + host,
        "127.0.0.1:0",
        host + "x",
        "127.0.0.1:" + host,
    };
    const int connectionsBefore = gateway.server.ConnectionCount();
    for (const std::string& setting : bad) {
        SCOPED_TRACE("Host \"" + setting + "\"");
        gateway.settings.host = setting;
        gateway.reports.clear();
        gateway.query.Query("select 1");
        EXPECT_EQ(gateway.query.GetError(), "Error:");
        ASSERT_EQ(gateway.reports.size(), 1u);
        EXPECT_FALSE(gateway.reports[0].empty());
        ExpectPreviousResultWhole();
    }
    EXPECT_EQ(gateway.server.ConnectionCount(), connectionsBefore);
}

TEST_F(GatewayClientTest, EveryAcceptedHostFormReachesTheServer) {
    const std::string port = std::to_string(gateway.server.Port());
    for (const std::string& setting :
         {"127.0.0.1:" + port, "http://127.0.0.1:" + port, "HTTP://127.0.0.1:" + port, "localhost:" + port}) {
        SCOPED_TRACE("Host \"" + setting + "\"");
        gateway.settings.host = setting;
        SendWith(Kind::Query, ScriptedResponse::Http(OkReply({"h"}, {{setting}})));
        EXPECT_EQ(gateway.query.GetError(), "");
        EXPECT_EQ(RowsOf(gateway.query), (Rows{{setting}}));
    }
}

// https:// must mean TLS: against a plain-text server the handshake fails instead of falling back.
TEST_F(GatewayClientTest, HttpsIsNotSentInClear) {
    gateway.settings.host = "https://" + gateway.server.HostSetting();
    SendWith(Kind::Query, ScriptedResponse::Http(OkReply({"a"}, {{"1"}})));
    EXPECT_EQ(gateway.query.GetError(), "Error:");
    EXPECT_EQ(gateway.reports.size(), 1u);
    EXPECT_EQ(gateway.server.Requests().size(), 1u) << "a plain HTTP request reached the server";
    ExpectPreviousResultWhole();
}

}  // namespace
