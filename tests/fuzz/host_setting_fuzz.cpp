// The Host setting parser against libcurl's URL parser: a setting that is accepted must reach, in
// libcurl's reading of the URL made from it, exactly the host, port and scheme that the parser took from
// it, so that the credentials never go anywhere the operator did not name.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>

#include <string>

#include "FuzzInput.h"
#include "gateway/HostSetting.h"

namespace {

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// libcurl writes an IPv6 address in its shortest form ([::0] as [::]); compare the addresses, not the texts.
bool SameHost(const std::string& a, const std::string& b) {
    if (a.size() > 2 && a.front() == '[' && b.size() > 2 && b.front() == '[') {
        unsigned char x[16], y[16];
        return inet_pton(AF_INET6, a.substr(1, a.size() - 2).c_str(), x) == 1 &&
               inet_pton(AF_INET6, b.substr(1, b.size() - 2).c_str(), y) == 1 && std::memcmp(x, y, 16) == 0;
    }
    return Lower(a) == Lower(b);
}

std::string Part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) {
        return {};
    }
    std::string copy = text;
    curl_free(text);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string setting(reinterpret_cast<const char*>(data), size);
    const HostSettingParse parse = ParseHostSetting(setting);
    FUZZ_CHECK(parse.endpoint.has_value() == parse.error.empty());
    if (!parse.endpoint) {
        return 0;
    }
    const GatewayEndpoint& endpoint = *parse.endpoint;
    const std::string url = GatewayUrl(endpoint, "database/query.php3");
    CURLU* parsed = curl_url();
    FUZZ_CHECK(parsed != nullptr);
    const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
    bool asciiOnly = true;
    for (unsigned char c : endpoint.host) {
        asciiOnly = asciiOnly && c < 0x80;
    }
    if (code != CURLUE_OK) {
        // A name in another script is the one thing libcurl may refuse here; the request then fails with
        // its message, and nothing is sent.
        FUZZ_CHECK(!asciiOnly);
    } else {
        FUZZ_CHECK(SameHost(Part(parsed, CURLUPART_HOST), endpoint.host));
        FUZZ_CHECK(Part(parsed, CURLUPART_PORT) == std::to_string(endpoint.port));
        FUZZ_CHECK(Part(parsed, CURLUPART_SCHEME) == endpoint.scheme);
        FUZZ_CHECK(Part(parsed, CURLUPART_PATH) == "/database/query.php3");
    }
    curl_url_cleanup(parsed);
    return 0;
}
