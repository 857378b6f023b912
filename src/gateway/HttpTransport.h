#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One gateway request as it goes on the wire.
struct HttpPost {
    std::string host;  // the Host setting: name, name:port, http://name[:port] or https://name[:port]
    std::string user;
    std::string password;
    std::string path = "database/query.php3";
    std::string body;  // the form text
    std::string userAgent;
    // A file of PEM certificates that HTTPS trusts besides the system's; empty for the system's alone.
    std::string caFile;
    // Further request header lines, each "Name: value".
    std::vector<std::string> headers;
    // Told every header line of every answer, its status line included, without the line end and
    // before that answer's body; a new status line starts a new answer (after a 401, for one).
    std::function<void(std::string_view line)> onReplyHeader;
    // When set, another thread may set it to abort the transfer; the request then fails.
    const std::atomic<bool>* cancelled = nullptr;
};

// Receives the reply body as it arrives; returns false to stop reading (the request then ends well).
using BodySink = std::function<bool(std::string_view chunk)>;

struct TransportOutcome {
    bool ok = true;
    std::string description;  // the transport's own words for a failure
    // A failure before any byte of the request could reach the web server (no address, no connection,
    // no secure channel): whatever it asked for has not been done.
    bool neverSent = false;
};

class CHttpTransport {
public:
    virtual ~CHttpTransport() = default;
    virtual TransportOutcome Post(const HttpPost& request, const BodySink& sink) = 0;
};

// How long a request may wait on the network before it gives up.
struct TransportLimits {
    // Long enough for a slow web host to answer the connection, short enough that a wrong host does not keep
    // the operator waiting for minutes.
    long connectSeconds = 30;
    // The longest time without a byte either way once connected, counted from the last one; 0 waits for
    // ever (the application has a Cancel instead). A gateway that keeps MySQL's long work alive with a
    // line every few seconds is never cut off by it.
    long stallSeconds = 0;
};

// Why a CA file cannot serve HTTPS (it cannot be read, or holds no PEM certificate); empty when it can.
std::string CaFileProblem(const std::string& path);

// The platform's transport: libcurl, or WinHTTP on Windows (which trusts the Windows certificate store
// alone, so a CA file there is refused with the way to import it).
std::shared_ptr<CHttpTransport> MakePlatformTransport(const TransportLimits& limits);

// HTTP/1.0 POST over libcurl: one handle per request, no proxy, credentials only when asked for.
std::shared_ptr<CHttpTransport> MakeCurlTransport();
std::shared_ptr<CHttpTransport> MakeCurlTransport(const TransportLimits& limits);
