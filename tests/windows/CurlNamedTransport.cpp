// The transport's tests ask for libcurl's transport by name; on Windows the same tests run against WinHTTP.
#include "gateway/HttpTransport.h"

std::shared_ptr<CHttpTransport> MakeCurlTransport() {
    return MakePlatformTransport(TransportLimits{});
}

std::shared_ptr<CHttpTransport> MakeCurlTransport(const TransportLimits& limits) {
    return MakePlatformTransport(limits);
}
