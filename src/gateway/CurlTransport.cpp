#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gateway/HostSetting.h"
#include "gateway/HttpTransport.h"

namespace {

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct WriteContext {
    const BodySink* sink = nullptr;
    const HttpPost* request = nullptr;
    bool stoppedBySink = false;
    // Whether the headers of the last answer were ended by their blank line; a connection that closes
    // before then is broken, even though the HTTP library takes such a close for the end of an answer.
    bool headersComplete = false;
    // An exception must not unwind through libcurl's C frames; it is carried out and rethrown.
    std::exception_ptr failure;
    const std::atomic<bool>* cancelled = nullptr;
    // The silence after which the request gives up (0: none), and when a byte last moved either way.
    CURL* curl = nullptr;
    std::chrono::seconds stallLimit{0};
    std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
    curl_off_t bytesSoFar = -1;
    bool stalled = false;
};

bool Cancelled(const WriteContext* context) {
    return context->cancelled != nullptr && context->cancelled->load();
}

// Called while the transfer waits as well as while it moves (about once a second when nothing comes), so
// a cancel ends a request that hangs, and so does a silence longer than the limit. The silence counts
// from the last byte, not from the start: a long reply that keeps coming is never cut off. Until the
// connection stands, the connect time-out rules instead.
int CheckProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* context = static_cast<WriteContext*>(user);
    if (Cancelled(context)) {
        return 1;
    }
    if (context->stallLimit.count() == 0) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    curl_off_t connectedAfter = 0;
    if (downloaded + uploaded != context->bytesSoFar ||
        curl_easy_getinfo(context->curl, CURLINFO_CONNECT_TIME_T, &connectedAfter) != CURLE_OK ||
        connectedAfter == 0) {
        context->bytesSoFar = downloaded + uploaded;
        context->lastByte = now;
        return 0;
    }
    if (now - context->lastByte >= context->stallLimit) {
        context->stalled = true;
        return 1;
    }
    return 0;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* context = static_cast<WriteContext*>(user);
    const size_t bytes = size * count;
    if (Cancelled(context)) {
        return 0;
    }
    try {
        if (!(*context->sink)(std::string_view(data, bytes))) {
            context->stoppedBySink = true;
            return 0;
        }
    } catch (...) {
        context->failure = std::current_exception();
        return 0;
    }
    return bytes;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
    auto* context = static_cast<WriteContext*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        context->headersComplete = false;
    } else if (line == "\r\n" || line == "\n") {
        context->headersComplete = true;
        return size * count;
    }
    if (context->request->onReplyHeader) {
        std::string_view text = line;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.remove_suffix(1);
        }
        try {
            context->request->onReplyHeader(text);
        } catch (...) {
            context->failure = std::current_exception();
            return 0;
        }
    }
    return size * count;
}

bool GlobalInit() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return code == CURLE_OK;
}

std::string TrustedCertificates(CURL* curl, const std::string& caFile, std::string& error);

class CCurlTransport final : public CHttpTransport {
  public:
    explicit CCurlTransport(const TransportLimits& limits) : m_limits(limits) {}
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override;

  private:
    struct TrustedBundle {
        std::string caFile;
        std::string certificates;  // the system's bundle and the CA file's, when the file can serve
        std::string error;         // why it cannot
    };
    // The trusted certificates for a CA file, read on its first use and kept for every later request
    // that names the same file: a run reads it once, and again only when the setting names another.
    std::shared_ptr<const TrustedBundle> Trusted(CURL* curl, const std::string& caFile) {
        const std::lock_guard<std::mutex> lock(m_trustedMutex);
        if (!m_trusted || m_trusted->caFile != caFile) {
            auto bundle = std::make_shared<TrustedBundle>();
            bundle->caFile = caFile;
            bundle->certificates = TrustedCertificates(curl, caFile, bundle->error);
            m_trusted = std::move(bundle);
        }
        return m_trusted;
    }

    TransportLimits m_limits;
    std::mutex m_trustedMutex;
    std::shared_ptr<const TrustedBundle> m_trusted;
    // The gateways (scheme, host and port) that asked for Basic authentication and nothing else. Later
    // requests to them offer the credentials at once, which saves the refused first try: a round trip,
    // a connection and a second upload of the SQL. No other host ever gets them unasked.
    std::mutex m_basicMutex;
    std::set<std::string> m_basicOrigins;
};

TransportOutcome Failure(std::string description) {
    return TransportOutcome{false, std::move(description)};
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        why = "read error";
        return std::nullopt;
    }
    return text.str();
}

// A CA file holds a few certificates of a few KiB each; a bundle of every public authority is about
// 200 KiB. Anything larger is not a CA file, and libcurl would refuse it with a word about its options.
constexpr std::size_t kMaxCaFileBytes = 1 << 20;

// Reads a CA file that is a regular file of at most kMaxCaFileBytes. It is opened without blocking, so
// that a FIFO named by mistake is refused at once rather than waited on for ever; a device such as
// /dev/zero, which never ends, is refused before a byte is read.
std::optional<std::string> ReadBoundedFile(const std::string& path, std::string& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        why = "it is a folder; name the file of certificates in it";
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = std::string("it is ") + (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a device") +
              ", not a regular file";
        return std::nullopt;
    }
    const auto tooLarge = [&why](unsigned long long size) {
        why = "it is " + std::to_string(size) + " bytes; a CA file holds at most " +
              std::to_string(kMaxCaFileBytes) + " bytes (1 MiB) of certificates";
    };
    if (static_cast<unsigned long long>(st.st_size) > kMaxCaFileBytes) {
        tooLarge(static_cast<unsigned long long>(st.st_size));
        return std::nullopt;
    }
    // The file may grow while it is read: no more than the bound, and one byte to tell.
    std::string text(kMaxCaFileBytes + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t n = ::read(fd, text.data() + used, text.size() - used);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > kMaxCaFileBytes) {
        tooLarge(used);
        return std::nullopt;
    }
    text.resize(used);
    return text;
}

// The user's CA file, or nullopt with a description in error when it cannot serve.
std::optional<std::string> ReadCaFile(const std::string& caFile, std::string& error) {
    std::string why;
    std::optional<std::string> own = ReadBoundedFile(caFile, why);
    if (!own) {
        error = "The CA file " + caFile + " cannot be read: " + why;
    } else if (own->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
        error = "The CA file " + caFile + " holds no certificate (PEM, \"-----BEGIN CERTIFICATE-----\")";
        own.reset();
    }
    return own;
}

// The certificates that HTTPS trusts: the system's bundle, which libcurl would read by itself, and the
// user's CA file after it, handed over together because a CA file given to libcurl replaces the
// system's. Empty with a description in error when the user's file cannot serve.
std::string TrustedCertificates(CURL* curl, const std::string& caFile, std::string& error) {
    const std::optional<std::string> own = ReadCaFile(caFile, error);
    if (!own) {
        return {};
    }
    std::string why;
    std::string bundle;
#if LIBCURL_VERSION_NUM >= 0x075400
    char* system = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CAINFO, &system) == CURLE_OK && system != nullptr) {
        // A system without a bundle file keeps its certificate folder (CURLOPT_CAPATH), which stays in use.
        bundle = ReadWholeFile(system, why).value_or("");
    }
#else
    (void)curl;
#endif
    if (!bundle.empty() && bundle.back() != '\n') {
        bundle += '\n';
    }
    return bundle + *own;
}

TransportOutcome CCurlTransport::Post(const HttpPost& request, const BodySink& sink) {
    const HostSettingParse parse = ParseHostSetting(request.host);
    if (!parse.endpoint) {
        return Failure(parse.error);
    }
    if (!GlobalInit()) {
        return Failure("The HTTP library could not be initialised");
    }
    std::unique_ptr<CURL, CurlHandleDeleter> handle(curl_easy_init());
    if (!handle) {
        return Failure("The HTTP library could not start a request");
    }
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, CurlListDeleter> headers;
    std::vector<const char*> lines{"Content-Type: application/x-www-form-urlencoded", "Expect:"};
    for (const std::string& header : request.headers) {
        lines.push_back(header.c_str());
    }
    for (const char* line : lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line);
        if (grown == nullptr) {
            return Failure("Out of memory while preparing the request");
        }
        (void)headers.release();
        headers.reset(grown);
    }

    const std::string url = GatewayUrl(*parse.endpoint, request.path);
    char errorBuffer[CURL_ERROR_SIZE];
    errorBuffer[0] = '\0';
    WriteContext context;
    context.sink = &sink;
    context.request = &request;
    context.cancelled = request.cancelled;
    context.curl = curl;
    context.stallLimit = std::chrono::seconds(m_limits.stallSeconds > 0 ? m_limits.stallSeconds : 0);

    bool set = true;
    auto opt = [&](CURLoption option, auto value) {
        if (curl_easy_setopt(curl, option, value) != CURLE_OK) {
            set = false;
        }
    };
    opt(CURLOPT_ERRORBUFFER, errorBuffer);
    opt(CURLOPT_NOSIGNAL, 1L);
    opt(CURLOPT_URL, url.c_str());
#if LIBCURL_VERSION_NUM >= 0x075500
    opt(CURLOPT_PROTOCOLS_STR, "http,https");
#else
    opt(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // Always direct: a proxy named in the environment must not see the gateway's credentials.
    opt(CURLOPT_PROXY, "");
    opt(CURLOPT_NOPROXY, "*");
    opt(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    opt(CURLOPT_POST, 1L);
    opt(CURLOPT_POSTFIELDS, request.body.data());
    opt(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    opt(CURLOPT_HTTPHEADER, headers.get());
    opt(CURLOPT_USERAGENT, request.userAgent.c_str());
    // Verification stays on whatever is trusted: there is no setting that turns it off.
    std::shared_ptr<const TrustedBundle> trusted;
    curl_blob trustedBlob{};
    if (!request.caFile.empty() && parse.endpoint->scheme == "https") {
        trusted = Trusted(curl, request.caFile);
        if (!trusted->error.empty()) {
            return Failure(trusted->error);
        }
        trustedBlob.data = const_cast<char*>(trusted->certificates.data());
        trustedBlob.len = trusted->certificates.size();
        trustedBlob.flags = CURL_BLOB_NOCOPY;
        opt(CURLOPT_CAINFO_BLOB, &trustedBlob);
    }
    const std::string origin = GatewayUrl(*parse.endpoint, "");
    bool offerAtOnce = false;
    const bool withCredentials = !request.user.empty() || !request.password.empty();
    if (withCredentials) {
        {
            const std::lock_guard<std::mutex> lock(m_basicMutex);
            offerAtOnce = m_basicOrigins.contains(origin);
        }
        // Offered only when the server asks, in the strongest scheme it names; or at once, in Basic, to
        // the gateway that asked for Basic before.
        opt(CURLOPT_USERNAME, request.user.c_str());
        opt(CURLOPT_PASSWORD, request.password.c_str());
        opt(CURLOPT_HTTPAUTH, static_cast<long>(offerAtOnce ? CURLAUTH_BASIC : CURLAUTH_ANY));
    }
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_CONNECTTIMEOUT, m_limits.connectSeconds);
    // A peer that vanishes without a word would otherwise leave the request waiting for ever.
    opt(CURLOPT_TCP_KEEPALIVE, 1L);
    opt(CURLOPT_WRITEFUNCTION, &WriteBody);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(&context));
    opt(CURLOPT_HEADERFUNCTION, &ReadHeader);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(&context));
    if (request.cancelled != nullptr || m_limits.stallSeconds > 0) {
        opt(CURLOPT_XFERINFOFUNCTION, &CheckProgress);
        opt(CURLOPT_XFERINFODATA, static_cast<void*>(&context));
        opt(CURLOPT_NOPROGRESS, 0L);
    }
    if (!set) {
        TransportOutcome refused = Failure("The HTTP library refused an option of the request");
        refused.neverSent = true;
        return refused;
    }

    const CURLcode code = curl_easy_perform(curl);
    if (withCredentials) {
        long status = 0;
        long offered = CURLAUTH_NONE;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(curl, CURLINFO_HTTPAUTH_AVAIL, &offered);
        const std::lock_guard<std::mutex> lock(m_basicMutex);
        if (offered == static_cast<long>(CURLAUTH_BASIC)) {
            m_basicOrigins.insert(origin);
        } else if (offerAtOnce && status == 401) {
            // The gateway now wants another scheme: let it ask again next time.
            m_basicOrigins.erase(origin);
        }
    }
    if (context.failure) {
        std::rethrow_exception(context.failure);
    }
    if (Cancelled(&context)) {
        return Failure("The request to " + url + " was cancelled");
    }
    if (code == CURLE_WRITE_ERROR && context.stoppedBySink) {
        return TransportOutcome{};
    }
    if (code == CURLE_OK) {
        if (!context.headersComplete) {
            return Failure("The request to " + url +
                           " failed: the connection closed before the reply's headers were complete");
        }
        return TransportOutcome{};
    }
    if (context.stalled) {
        return Failure("The request to " + url + " timed out: the gateway sent nothing for " +
                       std::to_string(m_limits.stallSeconds) + (m_limits.stallSeconds == 1 ? " second" : " seconds"));
    }
    std::string description = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(code);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
        description.pop_back();
    }
    TransportOutcome failed = Failure("The request to " + url + " failed: " + description);
    failed.neverSent = code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
                       code == CURLE_COULDNT_CONNECT || code == CURLE_SSL_CONNECT_ERROR ||
                       code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE;
    return failed;
}

}  // namespace

std::string CaFileProblem(const std::string& path) {
    std::string error;
    ReadCaFile(path, error);
    return error;
}

std::shared_ptr<CHttpTransport> MakeCurlTransport() {
    return MakeCurlTransport(TransportLimits{});
}

std::shared_ptr<CHttpTransport> MakeCurlTransport(const TransportLimits& limits) {
    return std::make_shared<CCurlTransport>(limits);
}

std::shared_ptr<CHttpTransport> MakePlatformTransport(const TransportLimits& limits) {
    return MakeCurlTransport(limits);
}
