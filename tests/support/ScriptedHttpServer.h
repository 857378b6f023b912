#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// How a scripted connection ends once its bytes are written.
enum class ConnectionEnd {
    Close,  // an orderly close (FIN)
    Reset,  // an abrupt reset (RST, through SO_LINGER 0)
    Hold,   // kept open without a further byte until the client closes it (at most HOLD_LIMIT_MS)
};

// One scripted answer, for one accepted connection.
struct ScriptedResponse {
    // Written one after the other, with a short pause and TCP_NODELAY between them, so that the client
    // reads them as separate chunks.
    std::vector<std::string> pieces;
    // The pause between two pieces (cut short when the server stops).
    std::chrono::milliseconds pause{30};
    // When set, only the first cutAfter bytes of all pieces are written before the connection ends.
    std::optional<std::size_t> cutAfter;
    ConnectionEnd end = ConnectionEnd::Close;

    // A complete HTTP/1.0 answer with the given status line and body (Content-Length included).
    static ScriptedResponse Http(const std::string& body, const std::string& status = "200 OK",
                                 const std::vector<std::string>& extraHeaders = {});
    // Raw bytes exactly as given.
    static ScriptedResponse Raw(std::vector<std::string> pieces, ConnectionEnd end = ConnectionEnd::Close);
    // The refusal of a gateway whose account may not read information_schema: the structure load then
    // reads table by table, the road that a script of "show tables" and "desc" replies follows.
    static ScriptedResponse NoInformationSchema();
};

struct RecordedRequest {
    std::string requestLine;  // e.g. "POST /database/query.php3 HTTP/1.0"
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;                                          // read by Content-Length

    // The value of the first header of that name (case-insensitive), if any.
    std::optional<std::string> Header(const std::string& name) const;
};

// A real HTTP server on 127.0.0.1 and an ephemeral port, on its own thread. Every accepted connection
// reads one request and gets the next scripted response; when the script is used up the answer is a
// reply that no test expects. Every blocking step is bounded, and the destructor stops the thread.
class ScriptedHttpServer {
  public:
    explicit ScriptedHttpServer(std::vector<ScriptedResponse> script = {});
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    int Port() const { return m_port; }
    // "127.0.0.1:PORT", the form of the Host setting that reaches this server.
    std::string HostSetting() const;
    // Replaces the responses still to be given.
    void SetScript(std::vector<ScriptedResponse> script);
    // Requests whose body holds bodyPart get these replies in turn, the last one again once they are used
    // up, and leave the script alone; a route of the same bodyPart is replaced. So a request that a
    // client sends beside others, at a moment of its own, gets the reply meant for it. Such requests are
    // recorded apart (RoutedRequests), not among Requests(). Every server starts with the routes of the
    // declared keys' two reads (INNODB_KEYS_ROUTE, KEY_COLUMN_USAGE_ROUTE), refused as a host refuses an
    // account that may read neither.
    void Route(std::string bodyPart, std::vector<ScriptedResponse> replies);
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> RoutedRequests() const;
    // Connections accepted so far, whether or not they carried a readable request.
    int ConnectionCount() const { return m_connections.load(); }

  private:
    void Run();
    void Serve(int client);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    struct Routed {
        std::string bodyPart;
        std::vector<ScriptedResponse> replies;
        std::size_t next = 0;
    };

    mutable std::mutex m_mutex;
    std::vector<ScriptedResponse> m_script;
    std::size_t m_next = 0;
    std::vector<RecordedRequest> m_requests;
    std::vector<Routed> m_routes;
    std::vector<RecordedRequest> m_routedRequests;
    std::thread m_thread;
};

// What the form body of the declared keys' reads holds: InnoDB's dictionary, then key_column_usage.
inline constexpr const char* INNODB_KEYS_ROUTE = "INNODB_SYS_FOREIGN";
// (Not the table's name alone: the Delete's read of the keys that cascade joins key_column_usage too.)
inline constexpr const char* KEY_COLUMN_USAGE_ROUTE = "referenced_table_schema";

// A loopback port on which nothing listens (bound for a moment, then closed).
int UnusedLoopbackPort();
