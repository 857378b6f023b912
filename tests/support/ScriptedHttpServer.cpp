#include "support/ScriptedHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

// No single step of a test conversation takes anywhere near this long; it only keeps a broken test
// from hanging.
constexpr int IO_TIMEOUT_MS = 5000;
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

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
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

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, IO_TIMEOUT_MS) <= 0) {
            return false;
        }
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<RecordedRequest> ReadRequest(int fd) {
    std::string buffer;
    std::size_t headerEnd = std::string::npos;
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
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw std::runtime_error("scripted server: no socket");
    }
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        throw std::runtime_error("scripted server: cannot listen on loopback");
    }
    m_port = ntohs(address.sin_port);
    m_routes.push_back({INNODB_KEYS_ROUTE,
                        {ScriptedResponse::Http("Error: Access denied; you need (at least one of) the PROCESS "
                                                "privilege(s) for this operation\n")}});
    m_routes.push_back({KEY_COLUMN_USAGE_ROUTE, {ScriptedResponse::NoInformationSchema()}});
    m_thread = std::thread([this] { Run(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    ::close(m_listener);
}

std::string ScriptedHttpServer::HostSetting() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

void ScriptedHttpServer::SetScript(std::vector<ScriptedResponse> script) {
    std::lock_guard lock(m_mutex);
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
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        ++m_connections;
        Serve(client);
    }
}

void ScriptedHttpServer::Serve(int client) {
    const int yes = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const std::optional<RecordedRequest> request = ReadRequest(client);
    if (!request) {
        ::close(client);
        return;
    }
    ScriptedResponse response;
    {
        std::lock_guard lock(m_mutex);
        Routed* route = nullptr;
        for (Routed& r : m_routes) {
            if (!route && request->body.find(r.bodyPart) != std::string::npos) {
                route = &r;
            }
        }
        if (route) {
            m_routedRequests.push_back(*request);
            if (route->replies.empty()) {
                response = ScriptedResponse::Http("Error: the test route has no reply for this request\n");
            } else {
                response = route->replies[std::min(route->next, route->replies.size() - 1)];
                ++route->next;
            }
        } else if (m_requests.push_back(*request); m_next < m_script.size()) {
            response = m_script[m_next++];
        } else {
            response = ScriptedResponse::Http("Error: the test script has no reply for this request\n");
        }
    }
    std::size_t budget = response.cutAfter.value_or(static_cast<std::size_t>(-1));
    bool first = true;
    for (const std::string& piece : response.pieces) {
        if (budget == 0) {
            break;
        }
        if (!first) {
            const auto until = std::chrono::steady_clock::now() + response.pause;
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
                if (::recv(client, chunk, sizeof chunk, 0) <= 0) {
                    break;
                }
            }
        }
    } else if (response.end == ConnectionEnd::Reset) {
        const linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else {
        ::shutdown(client, SHUT_WR);
        // Let the client read to the end before the socket goes, so that no unread byte turns the
        // orderly close into a reset.
        std::string ignored;
        while (ignored.size() < (1u << 20) && WaitReadable(client, 200) && ReadSome(client, ignored)) {
        }
    }
    ::close(client);
}

int UnusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
