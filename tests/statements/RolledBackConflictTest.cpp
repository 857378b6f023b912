// Which refusals of a Delete's statement prove that it was rolled back whole and may be sent again: the
// loser of a deadlock, or of a Galera certification conflict, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "statements/DeletedRows.h"
#include "support/ScriptedGateway.h"

namespace {

// The words of the error do not decide alone. A lost connection whose message also mentions a
// deadlock is not sent again, nor is a 500 page with the same words but no leading Error:. A lock
// wait time-out also advises restarting the transaction, and is refused as well.
TEST(RolledBackConflictTest, OnlyADeadlockOrACertificationConflictIsSentAgain) {
    const struct {
        const char* what;
        ScriptedResponse reply;
        bool sentAgain;
    } cases[] = {
        {"a deadlock", ScriptedResponse::Http("Error: Deadlock found when trying to get lock; try restarting transaction\n"),
         true},
        {"a Galera conflict in the server's words",
         ScriptedResponse::Http("Error: WSREP detected deadlock/conflict and aborted the transaction. Try restarting the "
                                "transaction\n"),
         true},
        {"a lock wait time-out: the statement may have removed rows before it",
         ScriptedResponse::Http("Error: Lock wait timeout exceeded; try restarting transaction\n"), false},
        {"a write set over the host's bound", ScriptedResponse::Http("Error: wsrep_max_ws_rows exceeded\n"), false},
        {"the gateway lost its server",
         ScriptedResponse::Http("Error: Lost connection to server during query; deadlock found when trying to get lock\n"),
         false},
        {"a deadlock's words in a page that is no gateway's",
         ScriptedResponse::Http("Deadlock found when trying to get lock\n", "500 Internal Server Error"), false},
        {"a statement that ran", ScriptedResponse::Http("ok!\n"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own gateway with a single scripted reply, so no earlier failure is
        // left on the query object that is judged.
        ScriptedGateway gateway({c.reply});
        gateway.query.Execute("delete from t where id in (1, 2)");
        // The judgement is made from what the query object keeps of its last statement, so Execute
        // has to come first. A statement that succeeded has to give false too.
        EXPECT_EQ(FailureIsRolledBackConflict(gateway.query), c.sentAgain) << gateway.query.GetError();
    }
}

}  // namespace
