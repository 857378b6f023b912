/*
 * Finds out whether a cut-off statement is over by looking up its MySQL connection in the server's
 * process list. The wait repeats that one check while the answer is Running and hands back the
 * last answer, so Unknown ends it at once.
 */
#include "gateway/StatementEnd.h"

#include <chrono>
#include <thread>

#include "gateway/DbQuery.h"

StatementEndCheck CheckStatementEnded(CDbQuery& db, long long connection) {
    if (connection <= 0) {
        return {StatementState::Unknown,
                "the gateway did not name the MySQL connection that ran it, so the server cannot be asked"};
    }
    // Every account sees its own connections in the process list; one that the server has closed is no
    // longer there, and an idle one sleeps.
    db.Query("select command from information_schema.processlist where id = " + std::to_string(connection));
    const std::string error = db.GetError();
    if (!error.empty()) {
        // A bare "Error:" has nothing to quote. The trim also empties an all-blank text, since
        // npos + 1 is 0.
        std::string said = error == "Error:" ? std::string("the gateway could not be reached") : error;
        said.erase(said.find_last_not_of(" \t\r\n") + 1);
        return {StatementState::Unknown, "the server could not be asked whether it still runs (" + said + ")"};
    }
    // An empty result counts as ended, so an error has to be ruled out first.
    if (!db.SeekRow(0) || db.GetValue(0) == "Sleep") {
        return {StatementState::Ended, {}};
    }
    return {StatementState::Running, "the server still runs it"};
}

StatementEndCheck AwaitStatementEnd(CDbQuery& db, long long connection, int waitMs,
                                    const std::atomic<bool>* stop) {
    constexpr int POLL_MS = 200;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    StatementEndCheck check = CheckStatementEnded(db, connection);
    // The first check comes before either limit is tested: waitMs 0 still asks once, and a set
    // stop is noticed only between checks.
    while (check.state == StatementState::Running && std::chrono::steady_clock::now() < until &&
           (stop == nullptr || !stop->load())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
        check = CheckStatementEnded(db, connection);
    }
    return check;
}
