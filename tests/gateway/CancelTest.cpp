// Cancel of a request from another thread, as the wait box's "Cancel" does it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/ScriptedGateway.h"

namespace {

// Waits (bounded) until the scripted server has accepted count connections.
bool AwaitConnections(const ScriptedHttpServer& server, int count) {
    // Polls at most 1000 times with a 5 ms sleep, so a connection that never comes costs about
    // five seconds, not a hang.
    for (int i = 0; i < 1000 && server.ConnectionCount() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return server.ConnectionCount() >= count;
}

struct HeldReply {
    const char* name;
    std::vector<std::string> pieces;  // written before the server holds the connection
};

TEST(Cancel, AbortsAHeldRequestAsAnUnreportedTransportFailureAndKeepsTheResult) {
    // The cancel lands at three stages of a reply: before any byte, after the headers, and after
    // one whole row has arrived.
    const HeldReply cases[] = {
        {"no answer at all", {}},
        {"headers, no body", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n"}},
        {"part of the rows", {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nok!\nid\t\n1\t\n"}},
    };
    for (const HeldReply& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedGateway gateway({ScriptedResponse::Http(OkReply({"id"}, {{"7"}, {"8"}})),
                                 ScriptedResponse::Raw(c.pieces, ConnectionEnd::Hold)});
        gateway.query.Query("select id from t");
        ASSERT_EQ(gateway.query.GetError(), "");

        std::thread worker([&] { gateway.query.Query("select id from slow"); });
        // The first query made connection 1, so a count of 2 means the worker's request has
        // reached the server; cancelling earlier could test the refusal before connecting instead.
        ASSERT_TRUE(AwaitConnections(gateway.server, 2));
        gateway.query.Cancel();
        // The join comes before the checks because the worker uses the same query object.
        worker.join();

        EXPECT_EQ(gateway.query.GetError(), "Error:");
        EXPECT_TRUE(gateway.reports.empty());
        // The two rows are those of the first reply; the row "1" of the aborted one must not
        // replace them.
        EXPECT_EQ(gateway.query.GetRowCount(), 2);
        ASSERT_TRUE(gateway.query.NextRow());
        EXPECT_EQ(gateway.query.GetValue(0), "7");
    }
}

TEST(Cancel, RefusesEveryLaterRequestUntilCleared) {
    ScriptedGateway gateway({ScriptedResponse::Http(OkReply({"n"}, {{"1"}}))});
    gateway.query.Cancel();
    gateway.query.Query("select 1");
    gateway.query.Execute("delete from t");
    EXPECT_EQ(gateway.query.GetError(), "Error:");
    // No connection was made, so the one scripted reply is still there for the query after
    // ClearCancel.
    EXPECT_EQ(gateway.server.ConnectionCount(), 0);
    EXPECT_TRUE(gateway.reports.empty());

    gateway.query.ClearCancel();
    gateway.query.Query("select 1");
    EXPECT_EQ(gateway.query.GetError(), "");
    EXPECT_EQ(gateway.query.GetRowCount(), 1);
}

}  // namespace
