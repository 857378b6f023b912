#include <curl/curl.h>

#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "gateway/HostSetting.h"
#include "gateway/HttpTransport.h"

namespace {

// Long enough for a slow web host to answer the connection, short enough that a wrong host does not
// keep the operator waiting for minutes. The reply itself has no time limit: large results take long.
constexpr long CONNECT_TIMEOUT_SECONDS = 30;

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
};

bool Cancelled(const WriteContext* context) {
    return context->cancelled != nullptr && context->cancelled->load();
}

// Called while the transfer waits as well as while it moves, so a cancel ends a request that hangs.
int CheckCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return Cancelled(static_cast<const WriteContext*>(user)) ? 1 : 0;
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

class CCurlTransport final : public CHttpTransport {
  public:
    TransportOutcome Post(const HttpPost& request, const BodySink& sink) override;
};

TransportOutcome Failure(std::string description) {
    return TransportOutcome{false, std::move(description)};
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
    if (!request.user.empty() || !request.password.empty()) {
        // Offered only when the server asks, in the strongest scheme it names.
        opt(CURLOPT_USERNAME, request.user.c_str());
        opt(CURLOPT_PASSWORD, request.password.c_str());
        opt(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    }
    opt(CURLOPT_FOLLOWLOCATION, 0L);
    opt(CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
    // A peer that vanishes without a word would otherwise leave the request waiting for ever.
    opt(CURLOPT_TCP_KEEPALIVE, 1L);
    opt(CURLOPT_WRITEFUNCTION, &WriteBody);
    opt(CURLOPT_WRITEDATA, static_cast<void*>(&context));
    opt(CURLOPT_HEADERFUNCTION, &ReadHeader);
    opt(CURLOPT_HEADERDATA, static_cast<void*>(&context));
    if (request.cancelled != nullptr) {
        opt(CURLOPT_XFERINFOFUNCTION, &CheckCancel);
        opt(CURLOPT_XFERINFODATA, static_cast<void*>(&context));
        opt(CURLOPT_NOPROGRESS, 0L);
    }
    if (!set) {
        return Failure("The HTTP library refused an option of the request");
    }

    const CURLcode code = curl_easy_perform(curl);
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
    std::string description = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(code);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
        description.pop_back();
    }
    return Failure("The request to " + url + " failed: " + description);
}

}  // namespace

std::shared_ptr<CHttpTransport> MakeCurlTransport() {
    return std::make_shared<CCurlTransport>();
}
