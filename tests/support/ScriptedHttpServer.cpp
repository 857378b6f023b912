/*
 * Serves scripted HTTP answers over loopback sockets on a background thread: Run accepts a client,
 * Serve reads one request, picks a reply by route or script, writes it piece by piece and ends the
 * connection as the reply asks. The test's thread and the server's thread share the script, the
 * routes and the recorded requests under m_mutex; the stop flag and the connection count are
 * atomics. The lock covers recording and choosing but no socket I/O, so a test can read the
 * requests during a slow reply. Clients are served in turn, so a held connection keeps later ones
 * waiting.
 */
#include "support/ScriptedHttpServer.h"

#ifdef _WIN32
// Winsock has the same calls under a few other names; the server speaks the same bytes on both.
#include <winsock2.h>
#include <ws2tcpip.h>
#define SOCK_CLOEXEC 0
// Winsock raises no SIGPIPE, so the flag that SendAll passes can be zero here.
#define MSG_NOSIGNAL 0
#define SHUT_WR SD_SEND
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

#ifdef _WIN32
using ssize_t = long long;
int poll(pollfd* fds, unsigned long count, int timeoutMs) {
    return ::WSAPoll(fds, count, timeoutMs);
}
void CloseSocket(int fd) {
    ::closesocket(static_cast<SOCKET>(fd));
}
int OpenSocket() {
    // The static runs WSAStartup once, at the first socket, and remembers the outcome: after a
    // failure each call returns -1.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? static_cast<int>(::socket(AF_INET, SOCK_STREAM, 0)) : -1;
}
int Accept(int listener) {
    const SOCKET client = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    // INVALID_SOCKET becomes -1, so that Run can test for a negative value on both platforms.
    return client == INVALID_SOCKET ? -1 : static_cast<int>(client);
}
template <typename T>
int SetOption(int fd, int level, int name, const T& value) {
    return ::setsockopt(static_cast<SOCKET>(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}
#else
void CloseSocket(int fd) {
    ::close(fd);
}
int OpenSocket() {
    // Close-on-exec keeps a child process from inheriting the socket and holding the port open
    // after it is closed here.
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}
int Accept(int listener) {
    // An accepted socket does not take the close-on-exec flag from its listener, so it is asked
    // for again.
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}
template <typename T>
int SetOption(int fd, int level, int name, const T& value) {
    return ::setsockopt(fd, level, name, &value, sizeof value);
}
#endif

// No single step of a test conversation takes anywhere near this long; it only keeps a broken test
// from hanging.
constexpr int IO_TIMEOUT_MS = 5000;
// Also the longest that Run and a held connection wait before they look at m_stop again, which
// keeps the destructor's join short.
constexpr int ACCEPT_POLL_MS = 50;
// A held connection waits for the client to give up; this bounds the wait of a test that never does.
constexpr int HOLD_LIMIT_MS = 60000;

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// False on a timeout (0) and on an error (-1) alike. A connection closed by the peer counts as
// readable; the recv that follows then reports the end.
bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{};
    p.fd = fd;
    p.events = POLLIN;
    return poll(&p, 1, timeoutMs) > 0;
}

// Reads what is available into buffer; false on end, error or timeout.
bool ReadSome(int fd, std::string& buffer) {
    if (!WaitReadable(fd, IO_TIMEOUT_MS)) {
        return false;
    }
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

// send may take fewer bytes than offered, so the loop goes on from where it stopped: of 10 bytes
// with 4 taken, data moves on by 4 and 6 remain. A size of zero succeeds at once.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{};
        p.fd = fd;
        p.events = POLLOUT;
        if (poll(&p, 1, IO_TIMEOUT_MS) <= 0) {
            return false;
        }
        // Without MSG_NOSIGNAL, a client that has already gone would end the whole test process
        // with SIGPIPE instead of a failed send.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Gives nullopt when the header does not arrive complete, the request line lacks its parts or
// Content-Length is no number. A body that stops short is still returned, with the bytes that
// came.
std::optional<RecordedRequest> ReadRequest(int fd) {
    std::string buffer;
    std::size_t headerEnd = std::string::npos;
    // The whole buffer is searched after each read, so a blank line split between two reads is
    // still found.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        // A client that speaks anything but HTTP (a TLS handshake, say) is not kept waiting.
        if (!buffer.empty() && !(buffer[0] >= 'A' && buffer[0] <= 'Z')) {
            return std::nullopt;
        }
        if (buffer.size() > (1u << 20) || !ReadSome(fd, buffer)) {
            return std::nullopt;
        }
    }
    RecordedRequest request;
    const std::string head = buffer.substr(0, headerEnd);
    std::size_t lineEnd = head.find("\r\n");
    request.requestLine = head.substr(0, lineEnd);
    {
        // The first and last space bound the target: "POST /a HTTP/1.0" gives 4 and 7, so the
        // target is the 2 characters from 5. With a single space both positions are equal and the
        // line is refused.
        const auto s1 = request.requestLine.find(' ');
        const auto s2 = request.requestLine.rfind(' ');
        if (s1 == std::string::npos || s2 == s1) {
            return std::nullopt;
        }
        request.method = request.requestLine.substr(0, s1);
        request.target = request.requestLine.substr(s1 + 1, s2 - s1 - 1);
        request.version = request.requestLine.substr(s2 + 1);
    }
    std::size_t contentLength = 0;
    // lineEnd is the end of the line before, and + 2 steps over its CRLF. The last header has no
    // CRLF within head, so the search gives npos and the loop ends after it.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line =
            head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string value = line.substr(colon + 1);
        // For an empty or all-space value the search gives npos, which min turns into the full
        // size, leaving an empty value.
        value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
        request.headers.emplace_back(line.substr(0, colon), value);
        if (Lower(line.substr(0, colon)) == "content-length") {
            try {
                contentLength = std::stoul(value);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    // Reads do not stop at the blank line, so the start of the body may already be in the buffer.
    request.body = buffer.substr(headerEnd + 4);
    while (request.body.size() < contentLength) {
        if (!ReadSome(fd, request.body)) {
            break;
        }
    }
    return request;
}

}  // namespace

ScriptedResponse ScriptedResponse::Http(const std::string& body, const std::string& status,
                                        const std::vector<std::string>& extraHeaders) {
    std::string head = "HTTP/1.0 " + status + "\r\nContent-Type: text/plain\r\n";
    for (const std::string& header : extraHeaders) {
        head += header + "\r\n";
    }
    // The length is that of the full body, so a reply shortened by cutAfter promises more than the
    // client receives.
    head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    ScriptedResponse response;
    response.pieces.push_back(head + body);
    return response;
}

ScriptedResponse ScriptedResponse::NoInformationSchema() {
    return Http("Error: SELECT command denied to user 'u'@'localhost' for table 'COLUMNS'\n");
}

ScriptedResponse ScriptedResponse::Raw(std::vector<std::string> pieces, ConnectionEnd end) {
    ScriptedResponse response;
    response.pieces = std::move(pieces);
    response.end = end;
    return response;
}

std::optional<std::string> RecordedRequest::Header(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (const auto& [key, value] : headers) {
        if (Lower(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedHttpServer::ScriptedHttpServer(std::vector<ScriptedResponse> script) : m_script(std::move(script)) {
    m_listener = OpenSocket();
    if (m_listener < 0) {
        throw std::runtime_error("scripted server: no socket");
    }
    const int yes = 1;
    SetOption(m_listener, SOL_SOCKET, SO_REUSEADDR, yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the listener is closed here.
        CloseSocket(m_listener);
        throw std::runtime_error("scripted server: cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_routes.push_back({INNODB_KEYS_ROUTE,
                        {ScriptedResponse::Http("Error: Access denied; you need (at least one of) the PROCESS "
                                                "privilege(s) for this operation\n")}});
    m_routes.push_back({KEY_COLUMN_USAGE_ROUTE, {ScriptedResponse::NoInformationSchema()}});
    // The thread starts last, when the listener and the default routes are ready; that is why the
    // routes above are added without the lock.
    m_thread = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    // The order matters: the flag lets Run leave its loop, join waits for it, and only then is the
    // listener closed, as Run polls it until the end.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CloseSocket(m_listener);
}

std::string ScriptedHttpServer::HostSetting() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

void ScriptedHttpServer::SetScript(std::vector<ScriptedResponse> script) {
    std::lock_guard lock(m_mutex);
    // A reply already being written is a copy in Serve and is not affected.
    m_script = std::move(script);
    m_next = 0;
}

std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void ScriptedHttpServer::Route(std::string bodyPart, std::vector<ScriptedResponse> replies) {
    std::lock_guard lock(m_mutex);
    for (Routed& route : m_routes) {
        if (route.bodyPart == bodyPart) {
            // Replacing in place keeps the route's position, which decides between routes that
            // match the same body.
            route.replies = std::move(replies);
            route.next = 0;
            return;
        }
    }
    m_routes.push_back({std::move(bodyPart), std::move(replies), 0});
}

std::vector<RecordedRequest> ScriptedHttpServer::RoutedRequests() const {
    std::lock_guard lock(m_mutex);
    return m_routedRequests;
}

void ScriptedHttpServer::Run() {
    while (!m_stop) {
        if (!WaitReadable(m_listener, ACCEPT_POLL_MS)) {
            continue;
        }
        const int client = Accept(m_listener);
        if (client < 0) {
            continue;
        }
        ++m_connections;
        Serve(client);
    }
}

void ScriptedHttpServer::Serve(int client) {
    const int yes = 1;
    SetOption(client, IPPROTO_TCP, TCP_NODELAY, yes);
    const std::optional<RecordedRequest> request = ReadRequest(client);
    // An unreadable request is closed without an answer; it is not recorded and uses up no reply.
    if (!request) {
        CloseSocket(client);
        return;
    }
    ScriptedResponse response;
    {
        std::lock_guard lock(m_mutex);
        Routed* route = nullptr;
        for (Routed& r : m_routes) {
            // The first matching route wins; later matches are passed over.
            if (!route && request->body.find(r.bodyPart) != std::string::npos) {
                route = &r;
            }
        }
        if (route) {
            m_routedRequests.push_back(*request);
            if (route->replies.empty()) {
                response = ScriptedResponse::Http("Error: the test route has no reply for this request\n");
            } else {
                // With two replies, next runs 0, 1, 2 and the index 0, 1, 1, so the last reply
                // repeats.
                response = route->replies[std::min(route->next, route->replies.size() - 1)];
                ++route->next;
            }
        } else if (m_requests.push_back(*request); m_next < m_script.size()) {
            // The condition above records the request before it checks the script, so Requests()
            // also holds those that came after the script ran out.
            response = m_script[m_next++];
        } else {
            response = ScriptedResponse::Http("Error: the test script has no reply for this request\n");
        }
    }
    // Without cutAfter the budget is the largest size_t, in effect no limit. With cutAfter 5 and
    // pieces of 3 and 4 bytes, 3 and then 2 are sent, and the next round stops at 0.
    std::size_t budget = response.cutAfter.value_or(static_cast<std::size_t>(-1));
    bool first = true;
    for (const std::string& piece : response.pieces) {
        if (budget == 0) {
            break;
        }
        if (!first) {
            const auto until = std::chrono::steady_clock::now() + response.pause;
            // Sleeping in short steps lets a stopping server cut a long pause short.
            while (!m_stop && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        first = false;
        const std::size_t size = std::min(budget, piece.size());
        if (!SendAll(client, piece.data(), size)) {
            break;
        }
        budget -= size;
    }
    if (response.end == ConnectionEnd::Hold) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(HOLD_LIMIT_MS);
        while (!m_stop && std::chrono::steady_clock::now() < until) {
            if (WaitReadable(client, ACCEPT_POLL_MS)) {
                char chunk[4096];
                // What the client still sends is read and dropped; zero or a negative result means
                // that it has closed or failed, which ends the hold.
                if (::recv(client, chunk, sizeof chunk, 0) <= 0) {
                    break;
                }
            }
        }
    } else if (response.end == ConnectionEnd::Reset) {
        // Takes effect at the CloseSocket below, so it has to be set before that.
        const linger hard{1, 0};
        SetOption(client, SOL_SOCKET, SO_LINGER, hard);
    } else {
        ::shutdown(client, SHUT_WR);
        // Let the client read to the end before the socket goes, so that no unread byte turns the
        // orderly close into a reset.
        std::string ignored;
        // Ends when the client closes, when nothing arrives for 200 ms or after about 1 MiB.
        // Waiting first keeps ReadSome from its much longer timeout.
        while (ignored.size() < (1u << 20) && WaitReadable(client, 200) && ReadSome(client, ignored)) {
        }
    }
    CloseSocket(client);
}

int UnusedLoopbackPort() {
    // The port is left at zero for bind to choose, and the socket never listens.
    const int fd = OpenSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    CloseSocket(fd);
    return ntohs(address.sin_port);
}
