#pragma once

#include <atomic>
#include <string>

class CDbQuery;

// Whether a statement that was cut off on its way (Cancel, a lost connection, a time-out) has ended in
// MySQL. Until it has, reading the table back proves nothing: a DELETE that waits on a lock sees none of
// its rows gone, and deletes them once the lock is released.
enum class StatementState {
    Ended,    // the server no longer runs it: what the tables hold now is its outcome
    Running,  // the server still runs it
    Unknown,  // the server could not be asked (the connection limit, the gateway out of reach)
};

struct StatementEndCheck {
    StatementState state = StatementState::Unknown;
    std::string reason;  // for Running and Unknown: why the outcome is not known, in a sentence
};

// Asks the server through db (a request of its own) whether MySQL connection `connection`
// (CDbQuery::GetConnectionId of the cut-off request) still runs a statement. Connection 0, the gateway
// not having named one, is Unknown.
StatementEndCheck CheckStatementEnded(CDbQuery& db, long long connection);

// Asks until the statement has ended, for at most waitMs milliseconds, or until stop is set; the last
// answer. The gateway ends a statement whose client went away with KILL QUERY, which takes it about a
// second to notice and the server a moment to carry out.
StatementEndCheck AwaitStatementEnd(CDbQuery& db, long long connection, int waitMs,
                                    const std::atomic<bool>* stop = nullptr);
