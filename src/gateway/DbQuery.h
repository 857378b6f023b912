#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "settings/ConnectionSettings.h"
#include "gateway/HttpTransport.h"
#include "gateway/ReplyReader.h"
#include "gateway/ResultSet.h"

// Told the transport's description of a failure to reach the gateway, once per failed request.
using TransportFailureReporter = std::function<void(const std::string& description)>;
// Gives the connection settings; asked anew at the start of every request.
using SettingsSource = std::function<ConnectionSettings()>;

// The gateway client and the result of its last successful query in one.
class CDbQuery {
public:
    // libcurl, a reporter that does nothing, and the settings of the default profile.
    CDbQuery();
    CDbQuery(std::shared_ptr<CHttpTransport> transport, TransportFailureReporter reporter, SettingsSource settings);
    virtual ~CDbQuery();
    CDbQuery(const CDbQuery&) = delete;
    CDbQuery& operator=(const CDbQuery&) = delete;

    // Sends sql; on success the result set holds the reply's columns and rows.
    void Query(const std::string& sql);
    // Sends sql; never changes the result set.
    void Execute(const std::string& sql);
    // Sends sql and hands the reply's columns and rows to sink as they are read; never changes the
    // result set. A failure found after rows went to the sink is still a failure (GetError).
    void QueryRows(const std::string& sql, CRowSink& sink);

    int GetColumnCount() const { return m_result.GetColumnCount(); }
    int GetRowCount() const { return m_result.GetRowCount(); }
    void GetColumnName(int index, std::string& out) const { m_result.GetColumnName(index, out); }
    int FindColumn(const std::string& name) const { return m_result.FindColumn(name); }
    bool NextRow() { return m_result.NextRow(); }
    int GetRowNumber() const { return m_result.GetRowNumber(); }
    bool SeekRow(int number) { return m_result.SeekRow(number); }
    std::string GetValue(int index) const { return m_result.GetValue(index); }
    std::string_view ValueView(int index) const { return m_result.ValueView(index); }
    // Whether value index of the row under the cursor is NULL (only an extended reply tells); false
    // when no row is under the cursor or the index is outside the columns.
    bool IsNull(int index) const { return m_result.IsNull(index); }
    std::string GetError() const { return m_error; }
    // Whether the last request failed because the gateway itself ran it and refused the statement (its
    // "Error: ..." line under a success status), rather than because the gateway was not reached, the web
    // server answered in its stead, or the reply was damaged: only then may another statement help.
    bool GatewayRefused() const { return m_gatewayRefused; }
    // The rows that the last request changed, when it was a statement sent with Execute and the gateway
    // said so in the extended reply; -1 otherwise.
    long long GetAffectedRows() const { return m_affectedRows; }
    // The MySQL connection on which the gateway ran the last statement sent with Execute, when it named
    // it (it does so before the statement runs); 0 otherwise. Known after a Cancel too, which is when it
    // serves: the server can then be asked whether that statement has ended.
    long long GetConnectionId() const { return m_connectionId; }
    // Whether the last request failed with an error reply that the gateway itself wrote and that was read
    // to its end under a success status: the gateway had its answer from the server, so the statement is
    // over. A transport failure, a cancel, an HTTP error status or a reply cut off prove nothing of that.
    bool AnsweredWithError() const { return m_answeredWithError; }
    // Whether the last request's statement never reached the database: the request failed before it
    // reached the web server (cancelled beforehand, no password to send, no connection), or the web server
    // or the gateway refused it with a 4xx status (no login, a body too large), which comes before any SQL.
    bool NeverSent() const { return m_neverSent; }
    // Whether the current result came in the extended reply, where NULL is told apart from empty text;
    // after a plain reply a NULL reads as empty text and IsNull is false.
    bool KnowsNulls() const { return m_resultKnowsNulls; }
    // Hands the current result over to a reader that must keep it (the results list), leaving an empty one.
    CResultSet TakeResult() { return std::exchange(m_result, CResultSet()); }

    // For a job that could not even send its request: the error text its caller then reads.
    void SetError(std::string error) { m_error = std::move(error); }

    // Thread-safe: aborts the request in flight and makes every later one fail at once, as a transport
    // failure that is not reported, until ClearCancel. The result set stays as it was.
    void Cancel() { m_cancelled = true; }
    void ClearCancel() { m_cancelled = false; }
    bool IsCancelled() const { return m_cancelled; }

    // A query object for a request sent beside this one's, on another thread: the same transport and
    // settings, a result set of its own, and no report of a transport failure (the request it serves
    // is one whose failure costs nothing, and this object's own request reports an unreachable host).
    std::unique_ptr<CDbQuery> MakeCompanion();

    bool ParseHeader(const std::string& line) { return m_result.ParseHeader(line); }
    bool AddRow(std::string_view line) { return m_result.AddRow(line); }

    // The longest a request may go on while the gateway sends keep-alive lines alone (0: no bound, the
    // default; the application has a Cancel instead). See CReplyReader::SetKeepAliveLimit.
    void SetKeepAliveLimit(std::chrono::seconds limit) { m_keepAliveLimit = limit; }

    void SetTransport(std::shared_ptr<CHttpTransport> transport) { m_transport = std::move(transport); }
    void SetFailureReporter(TransportFailureReporter reporter) { m_reporter = std::move(reporter); }
    void SetSettingsSource(SettingsSource settings) { m_settings = std::move(settings); }

private:
    enum class Kind { Query, Execute };
    void Request(const std::string& sql, Kind kind, CRowSink* sink = nullptr);

    CResultSet m_result;
    bool m_resultKnowsNulls = false;
    std::string m_error;
    long long m_affectedRows = -1;
    long long m_connectionId = 0;
    bool m_answeredWithError = false;
    bool m_neverSent = false;
    bool m_gatewayRefused = false;
    std::shared_ptr<CHttpTransport> m_transport;
    TransportFailureReporter m_reporter;
    SettingsSource m_settings;
    std::atomic<bool> m_cancelled{false};
    std::chrono::seconds m_keepAliveLimit{0};
};

// application/x-www-form-urlencoded: letters, digits and *-._ stay, space becomes +, all else %XX.
std::string FormEncode(std::string_view text);
