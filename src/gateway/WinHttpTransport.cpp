// The gateway request on Windows, over WinHTTP: what the libcurl transport does elsewhere, in the terms of
// the platform's own HTTP stack (HTTPS verified against the Windows certificate store).
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cwchar>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/HostSetting.h"
#include "gateway/HttpTransport.h"

namespace {

// Adding certificates to what one request trusts would mean turning WinHTTP's own verification off and
// checking the chain by hand; the store is where Windows keeps trust, so a CA file is refused with the way
// to put it there.
std::string CaFileRefusal(const std::string& path) {
    return "A CA file (" + path +
           ") cannot be used on Windows: HTTPS trusts the Windows certificate store alone. Import the CA "
           "certificate into your store instead (certutil -user -addstore Root \"" + path +
           "\"), then leave the CA file out.";
}

// UTF-8 to UTF-16 in two calls: the first only counts the units, the second fills a string of that
// size. Empty text returns early because the API treats a length of 0 as an error. The length is
// passed explicitly, so no terminator is counted: the two bytes C3 A9 become one wchar_t.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The way back to UTF-8, with the same count-then-fill pair of calls. The length is in wchar_t
// units, not bytes.
std::string Narrow(const wchar_t* text, std::size_t length) {
    if (length == 0) {
        return {};
    }
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The failures an operator meets most, in words of our own (Wine's WinHTTP has no message table, and the
// advice that follows a failure knows these phrases, which libcurl uses too).
const char* KnownErrorText(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Could not resolve host";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Couldn't connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "The connection was reset or closed by the server";
        // Post words these two itself when a stall limit is set, because it can then name the
        // seconds; this text is for the calls where it does not.
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return "The server did not answer in time";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "The server's answer is not HTTP";
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
            return "The HTTPS certificate was made for another host name than the Host";
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
            return "The HTTPS certificate has expired or is not valid yet";
        case ERROR_WINHTTP_SECURE_INVALID_CA:
            return "The HTTPS certificate comes from an authority that the Windows certificate store does not "
                   "trust; import that CA into the store (certutil -user -addstore Root ca.pem)";
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
            return "No secure channel could be made with the server (its certificate is not trusted by the "
                   "Windows certificate store, or it does not speak HTTPS on this port)";
        // Null tells ErrorText to look for the system's own message instead.
        default:
            return nullptr;
    }
}

// Tries the phrases above first, then the system's message table, then the bare number. The number
// is part of the text in all three cases.
std::string ErrorText(DWORD code) {
    if (const char* known = KnownErrorText(code)) {
        return std::string(known) + " (WinHTTP error " + std::to_string(code) + ")";
    }
    char* text = nullptr;
    // WinHTTP's messages are in winhttp.dll's own table, hence FROM_HMODULE beside FROM_SYSTEM.
    // ALLOCATE_BUFFER makes the call allocate the text and store its address through the fifth
    // argument, which is why a pointer to a pointer is cast there and LocalFree has to follow once
    // the text is copied.
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                    ::GetModuleHandleA("winhttp.dll"), code, 0, reinterpret_cast<char*>(&text), 0,
                                    nullptr);
    std::string shown = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr) {
        ::LocalFree(text);
    }
    // System messages end in a full stop and a line break, which would split the sentence before
    // the number: "Access is denied.\r\n" with code 5 becomes "Access is denied (WinHTTP error
    // 5)".
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r' || shown.back() == ' ' ||
                              shown.back() == '.')) {
        shown.pop_back();
    }
    return shown.empty() ? "WinHTTP error " + std::to_string(code) : shown + " (WinHTTP error " +
                                                                          std::to_string(code) + ")";
}

// Owns one WinHTTP handle and closes it on every way out of a scope. Copying is ruled out because
// two owners would close the same handle twice; whoever learns that the handle was closed
// elsewhere sets it to null first.
struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h = nullptr) : handle(h) {}
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle != nullptr) {
            ::WinHttpCloseHandle(handle);
        }
    }
};

// Closes the request from a second thread when the operator cancels: WinHTTP then ends the call that waits
// on it, which no flag could reach.
class CCancelWatch {
  public:
    CCancelWatch(const std::atomic<bool>* cancelled, HINTERNET request) : m_cancelled(cancelled), m_request(request) {
        // Without a flag to watch no thread is started, and Stop then returns false. The thread
        // starts in the constructor's body, when all the members it uses have been initialised.
        if (m_cancelled != nullptr) {
            m_thread = std::thread([this] { Watch(); });
        }
    }
    // An early return from Post comes through here too; destroying a std::thread that is still
    // joinable would end the program.
    ~CCancelWatch() { Stop(); }
    CCancelWatch(const CCancelWatch&) = delete;
    CCancelWatch& operator=(const CCancelWatch&) = delete;
    // True when the watch closed the request; the caller must not close it again.
    bool Stop() {
        {
            // The lock is held only to set the flag. It must be released before the join, since
            // Watch needs the mutex again to come out of its wait and see m_done.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        // Once the thread is joined nothing else writes m_closed, so it is read without the lock.
        // A second call finds nothing to join and gives the same answer.
        return m_closed;
    }

  private:
    void Watch() {
        // The mutex is held except during the wait, so Stop cannot set m_done between the test of
        // it and the wait, and its notification is not missed.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (m_cancelled->load()) {
                ::WinHttpCloseHandle(m_request);
                m_closed = true;
                return;
            }
            // Nothing signals a change of the caller's atomic flag, so it is polled: a cancel is
            // noticed within about 50 ms. Stop's notification ends the wait early, so a finished
            // request is not held up by it.
            m_wake.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    const std::atomic<bool>* m_cancelled;
    HINTERNET m_request;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_closed = false;
    std::thread m_thread;
};

TransportOutcome Failure(std::string description) {
    return TransportOutcome{false, std::move(description)};
}

// The strongest scheme that the server names and WinHTTP speaks.
DWORD StrongestScheme(DWORD supported) {
    // The order of the list is the order of preference, and the first scheme in the server's bit
    // mask wins: a server that offers NTLM and Basic gets NTLM. 0 means that there is no scheme in
    // common.
    for (DWORD scheme : {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                         WINHTTP_AUTH_SCHEME_BASIC}) {
        if ((supported & scheme) != 0) {
            return scheme;
        }
    }
    return 0;
}

// Opens a session, connection and request of its own for each Post; what lasts from one Post to
// the next is the limits and the set of origins that take Basic. That set is touched only under
// m_basicMutex, so that Posts on several threads can share it.
class CWinHttpTransport final : public CHttpTransport {
  public:
    explicit CWinHttpTransport(const TransportLimits& limits) : m_limits(limits) {}
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override;

  private:
    TransportLimits m_limits;
    // As with libcurl: the gateways that asked for Basic alone get the credentials at once next time.
    std::mutex m_basicMutex;
    std::set<std::string> m_basicOrigins;
};

// Works in three stages: set the request up, send it (twice at most, when a 401 asks for
// credentials), then pass the body to sink piece by piece. The HTTP status decides only about the
// second send; the body of an error status reaches sink like any other.
TransportOutcome CWinHttpTransport::Post(const HttpPost& request, const BodySink& sink) {
    const HostSettingParse parse = ParseHostSetting(request.host);
    if (!parse.endpoint) {
        return Failure(parse.error);
    }
    const GatewayEndpoint& endpoint = *parse.endpoint;
    const bool https = endpoint.scheme == "https";
    // Only HTTPS has a certificate to check, so a CA file given with a plain http host is no
    // reason to refuse.
    if (https && !request.caFile.empty()) {
        TransportOutcome refused = Failure(CaFileRefusal(request.caFile));
        refused.neverSent = true;
        return refused;
    }
    const std::string url = GatewayUrl(endpoint, request.path);
    // The address with an empty path: the key under which the authentication scheme is remembered,
    // so that all the paths of one gateway share it.
    const std::string origin = GatewayUrl(endpoint, "");
    // For codes outside the list, a reset or a time-out among them, neverSent becomes false,
    // because the server may already have received the request and acted on it.
    auto failed = [&](DWORD code) {
        TransportOutcome outcome = Failure("The request to " + url + " failed: " + ErrorText(code));
        // No byte of the request reached the web server: no address, no connection, no secure channel.
        outcome.neverSent = code == ERROR_WINHTTP_NAME_NOT_RESOLVED || code == ERROR_WINHTTP_CANNOT_CONNECT ||
                            code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
                            code == ERROR_WINHTTP_SECURE_INVALID_CA || code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
                            code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID || code == ERROR_WINHTTP_INVALID_URL ||
                            code == ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
        return outcome;
    };

    // Always direct: no proxy, whatever the machine's settings say, sees the gateway's credentials.
    InternetHandle session(::WinHttpOpen(Wide(request.userAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.handle == nullptr) {
        return failed(::GetLastError());
    }
    // WinHTTP counts in milliseconds, so 10 seconds become 10000. The connect limit is used twice,
    // for resolving the name and for connecting, and the stall limit twice, for sending and for
    // receiving.
    const int connectMs = static_cast<int>(m_limits.connectSeconds * 1000);
    // 0 waits for ever, as the stall limit 0 does with libcurl.
    const int stallMs = static_cast<int>(m_limits.stallSeconds > 0 ? m_limits.stallSeconds * 1000 : 0);
    ::WinHttpSetTimeouts(session.handle, connectMs, connectMs, stallMs, stallMs);

    std::string host = endpoint.host;
    // A literal IPv6 address has brackets in a URL, but WinHttpConnect gets it without them:
    // "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // This only records host and port; the network is first used by WinHttpSendRequest, so
    // failures to resolve or connect show up there. The three handles are destroyed in reverse
    // order: request, connection, session.
    InternetHandle connection(
        ::WinHttpConnect(session.handle, Wide(host).c_str(), static_cast<INTERNET_PORT>(endpoint.port), 0));
    if (connection.handle == nullptr) {
        return failed(::GetLastError());
    }
    const std::wstring object = Wide("/" + request.path);
    // A server may not answer an HTTP/1.0 request in chunks, so the body ends at its
    // Content-Length or when the connection closes. The check after the read loop compares against
    // that length.
    InternetHandle handle(::WinHttpOpenRequest(connection.handle, L"POST", object.c_str(), L"HTTP/1.0",
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                               WINHTTP_FLAG_REFRESH | (https ? WINHTTP_FLAG_SECURE : 0)));
    if (handle.handle == nullptr) {
        return failed(::GetLastError());
    }
    // With redirects disabled, a 3xx answer is handed on as it is, and neither the body nor the
    // credentials go to an address that the answer names.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    // The Windows logon is never offered to a gateway: it gets the profile's user and password or nothing.
    DWORD logon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    ::WinHttpSetOption(handle.handle, WINHTTP_OPTION_AUTOLOGON_POLICY, &logon, sizeof logon);

    // CRLF goes between the lines and not after the last one. The same string serves both sends.
    std::wstring headers = L"Content-Type: application/x-www-form-urlencoded";
    for (const std::string& line : request.headers) {
        headers += L"\r\n" + Wide(line);
    }
    const std::wstring user = Wide(request.user);
    const std::wstring password = Wide(request.password);
    // Either one is enough: a user with an empty password still counts as credentials.
    const bool withCredentials = !request.user.empty() || !request.password.empty();
    bool offerAtOnce = false;
    if (withCredentials) {
        // Held for the look-up alone and not across the request, which could otherwise block other
        // Posts for as long as the server takes.
        const std::lock_guard<std::mutex> lock(m_basicMutex);
        offerAtOnce = m_basicOrigins.contains(origin);
    }

    // From here on a second thread may close the request at any moment. The watch is declared
    // after the handle so that it is destroyed first: its thread has ended before the handle is
    // closed.
    CCancelWatch watch(request.cancelled, handle.handle);
    auto cancelledOrFailed = [&](DWORD code) {
        // Asked before the code is looked at, because a cancel makes the waiting call fail with an
        // error that would otherwise be reported as a broken request. The handle is set to null
        // since the watch has already closed it.
        if (watch.Stop()) {
            handle.handle = nullptr;
            return Failure("The request to " + url + " was cancelled");
        }
        // Wine's WinHTTP gives the socket's own WSAETIMEDOUT where Windows gives ERROR_WINHTTP_TIMEOUT.
        if ((code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) && m_limits.stallSeconds > 0) {
            return Failure("The request to " + url + " timed out: the gateway sent nothing for " +
                           std::to_string(m_limits.stallSeconds) +
                           (m_limits.stallSeconds == 1 ? " second" : " seconds"));
        }
        return failed(code);
    };

    DWORD status = 0;
    DWORD offeredSchemes = 0;
    // The first send goes without credentials unless this origin is known to take Basic alone. A
    // 401 leads to a second send with the strongest scheme offered, and that answer is final
    // whatever its status, so wrong credentials are not tried over and over.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (withCredentials && (offerAtOnce || attempt > 0)) {
            DWORD scheme = WINHTTP_AUTH_SCHEME_BASIC;
            if (attempt > 0) {
                // offeredSchemes was filled in by the 401 of the round before; on the first round
                // there is no offer yet, and Basic is used from memory.
                scheme = StrongestScheme(offeredSchemes);
            }
            if (scheme == 0 || !::WinHttpSetCredentials(handle.handle, WINHTTP_AUTH_TARGET_SERVER, scheme,
                                                         user.c_str(), password.c_str(), nullptr)) {
                break;
            }
        }
        // The whole body goes out with the headers, so its size is given both as the part sent now
        // and as the total. The receive runs only if the send succeeded, so the last error belongs
        // to the call that failed.
        if (!::WinHttpSendRequest(handle.handle, headers.c_str(), static_cast<DWORD>(headers.size()),
                                  const_cast<char*>(request.body.data()), static_cast<DWORD>(request.body.size()),
                                  static_cast<DWORD>(request.body.size()), 0) ||
            !::WinHttpReceiveResponse(handle.handle, nullptr)) {
            return cancelledOrFailed(::GetLastError());
        }
        DWORD size = sizeof status;
        if (!::WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                   WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
            status == 0) {
            watch.Stop();
            return Failure("The request to " + url +
                           " failed: the connection closed before the reply's headers were complete");
        }
        // Every header line is told on; one without a colon is what is left of headers that a closed
        // connection cut short (Wine's WinHTTP hands such an answer on as whole).
        bool headersWhole = true;
        // The first query has no buffer and serves only to learn the size, which comes back in
        // bytes: 200 bytes are 100 wchar_t, and one more is added as a spare terminator.
        DWORD bytes = 0;
        ::WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                              WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
        std::vector<wchar_t> raw(bytes / sizeof(wchar_t) + 1, L'\0');
        if (bytes > 0 && ::WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                               WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &bytes,
                                               WINHTTP_NO_HEADER_INDEX)) {
            // After the successful query bytes holds the length without the terminator, so the
            // text ends with the headers.
            const std::string text = Narrow(raw.data(), bytes / sizeof(wchar_t));
            std::size_t start = 0;
            bool statusLine = true;
            while (start < text.size()) {
                std::size_t end = text.find("\r\n", start);
                if (end == std::string::npos) {
                    end = text.size();
                }
                if (end > start) {
                    const std::string_view line = std::string_view(text).substr(start, end - start);
                    // The first line that is not empty is the status line, which needs no colon,
                    // so it is exempt from the test.
                    if (!statusLine && line.find(':') == std::string_view::npos) {
                        headersWhole = false;
                    }
                    statusLine = false;
                    if (request.onReplyHeader) {
                        // The status line is passed on as well, and when a 401 leads to a second
                        // send the callback gets the headers of both answers. The view points into
                        // text and is valid only during the call.
                        request.onReplyHeader(line);
                    }
                }
                // Past the last line this can go beyond the size, which the loop's condition takes
                // as the end.
                start = end + 2;
            }
        }
        if (!headersWhole) {
            watch.Stop();
            return Failure("The request to " + url +
                           " failed: the connection closed before the reply's headers were complete");
        }
        if (status != 401 || !withCredentials || attempt > 0) {
            break;
        }
        DWORD first = 0;
        DWORD target = 0;
        if (!::WinHttpQueryAuthSchemes(handle.handle, &offeredSchemes, &first, &target)) {
            break;
        }
        {
            const std::lock_guard<std::mutex> lock(m_basicMutex);
            // The comparison is for Basic and nothing else. If the mask holds another scheme too,
            // the origin is forgotten, so that the next Post waits for the offer and can choose
            // the stronger scheme.
            if (offeredSchemes == WINHTTP_AUTH_SCHEME_BASIC) {
                m_basicOrigins.insert(origin);
            } else {
                m_basicOrigins.erase(origin);
            }
        }
        // The refused answer's body goes unread: the request is sent again on the same handle.
        char discard[4096];
        DWORD got = 0;
        // Reads until 0 bytes mark the end, so that the rest of this answer is not in the way of
        // the next one. A failed read ends the loop as well, without being reported here.
        while (::WinHttpReadData(handle.handle, discard, sizeof discard, &got) && got > 0) {
        }
    }

    // A body shorter than its Content-Length is a broken connection, whatever the HTTP stack makes of the
    // close (Wine's takes a reset for the end of the body).
    std::optional<unsigned long long> promised;
    {
        wchar_t length[32] = {};
        DWORD size = sizeof length;
        if (::WinHttpQueryHeaders(handle.handle, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length,
                                  &size, WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const unsigned long long value = std::wcstoull(length, &end, 10);
            // The whole text has to be a number: "1234" sets the promise to 1234, while an empty
            // text or "12x" leaves it unset and the length unchecked.
            if (end != length && *end == L'\0') {
                promised = value;
            }
        }
    }
    unsigned long long received = 0;
    bool stoppedBySink = false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::WinHttpReadData(handle.handle, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            return cancelledOrFailed(::GetLastError());
        }
        // A successful read of 0 bytes is WinHTTP's sign for the end of the body, so it is not
        // passed to sink.
        if (got == 0) {
            break;
        }
        // Tested before the piece is counted or handed on, so that sink gets nothing more once a
        // cancel has been seen.
        if (request.cancelled != nullptr && request.cancelled->load()) {
            return cancelledOrFailed(ERROR_WINHTTP_OPERATION_CANCELLED);
        }
        received += got;
        // The view covers only the bytes just read, and the next read overwrites the buffer, so
        // sink must copy what it wants to keep.
        if (!sink(std::string_view(buffer.data(), got))) {
            stoppedBySink = true;
            break;
        }
    }
    // With 1000 bytes promised and 600 received, the reply is reported as cut short. When sink
    // itself ended the reading, a short count is expected and is no failure.
    if (!stoppedBySink && promised && received < *promised) {
        watch.Stop();
        return Failure("The request to " + url + " failed: the connection closed after " +
                       std::to_string(received) + " of the reply's " + std::to_string(*promised) + " bytes");
    }
    // A cancel can close the request after the last read; the watch has the last word, and the
    // handle it closed must not be closed again.
    if (watch.Stop()) {
        handle.handle = nullptr;
        return Failure("The request to " + url + " was cancelled");
    }
    // Reached after a full read and also when sink asked to stop; a caller that needs to tell the
    // two apart has to know it from its own sink.
    return TransportOutcome{};
}

}  // namespace

// The file is neither opened nor checked: whatever the path, the answer is the refusal that Post
// gives for HTTPS.
std::string CaFileProblem(const std::string& path) {
    return CaFileRefusal(path);
}

// The origins that take Basic alone are remembered in this object, so a caller that keeps it saves
// the refused first send; a new transport starts with none.
std::shared_ptr<CHttpTransport> MakePlatformTransport(const TransportLimits& limits) {
    return std::make_shared<CWinHttpTransport>(limits);
}
