/*
 * Turns the operator's Host setting into scheme, host and port, or into one sentence saying why it
 * cannot. ParseHostSetting works from left to right: blanks and scheme first, then the refusal of
 * an @, a path or a query, then the host and its port. It returns at the first problem, so each
 * step may rely on the ones before it. CleartextPasswordWarning parses the setting anew and judges
 * the result, while GatewayUrl joins an endpoint back into a URL. Nothing is kept between calls.
 */
#include "gateway/HostSetting.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <charconv>

namespace {

// Compares ranges instead of calling std::isalnum, whose answer depends on the locale.
bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string AsciiLowerCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Leaves endpoint empty, which is how callers tell a refusal from a result.
HostSettingParse Refuse(std::string_view setting, std::string_view why) {
    HostSettingParse parse;
    parse.error = "The Host setting \"" + std::string(setting) + "\" is not a host name: " + std::string(why);
    return parse;
}

// Bytes above 0x7F are let through for internationalised names, which the HTTP library converts.
bool IsHostNameByte(unsigned char c) {
    return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c >= 0x80;
}

// True for empty text, so a caller that needs at least one character must test for that itself.
bool AllOf(std::string_view text, bool (*test)(unsigned char)) {
    for (unsigned char c : text) {
        if (!test(c)) {
            return false;
        }
    }
    return true;
}

bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

// Whether URL parsers take the name for an IPv4 address: its last label (a final dot aside) is a decimal
// number or 0x and hex digits.
bool EndsInANumber(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    const auto dot = name.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
    // The last label of "web.80" is "80", which is enough; "web80" is a single label with letters
    // in it and stays a name.
    if (!last.empty() && AllOf(last, IsDigit)) {
        return true;
    }
    // A bare "0x" counts as well, because AllOf is true for the empty rest.
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           AllOf(last.substr(2), IsHexDigit);
}

// Four decimal numbers from 0 to 255 without leading zeros: the one IPv4 form that every reader agrees on.
bool IsDottedQuad(std::string_view name) {
    int parts = 0;
    while (true) {
        const auto dot = name.find('.');
        const std::string_view part = name.substr(0, dot);
        // At most three digits keep value below 1000, so it cannot overflow. A leading zero is
        // refused because some readers take 010 as octal, which is 8.
        if (part.empty() || part.size() > 3 || !AllOf(part, IsDigit) || (part.size() > 1 && part[0] == '0')) {
            return false;
        }
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
        }
        if (value > 255 || ++parts > 4) {
            return false;
        }
        if (dot == std::string_view::npos) {
            // Reached at the last part only: "10.0.1" arrives here with parts at 3 and is refused.
            return parts == 4;
        }
        name.remove_prefix(dot + 1);
    }
}

}  // namespace

HostSettingParse ParseHostSetting(std::string_view setting) {
    if (setting.empty()) {
        HostSettingParse parse;
        parse.error = "No host is set: enter the web server's name in the settings";
        return parse;
    }
    for (unsigned char c : setting) {
        // Space is 0x20, so the first test also catches tabs, line ends and NUL. The unsigned type
        // matters: as a negative char, a byte of an internationalised name would be refused here.
        if (c <= 0x20 || c == 0x7F) {
            return Refuse(setting, "it holds a blank or a control character");
        }
    }

    GatewayEndpoint endpoint;
    endpoint.scheme = "http";
    std::string_view rest = setting;
    if (const auto sep = rest.find("://"); sep != std::string_view::npos) {
        const std::string scheme = AsciiLowerCopy(rest.substr(0, sep));
        if (scheme != "http" && scheme != "https") {
            return Refuse(setting, "only http:// and https:// may come before the name");
        }
        endpoint.scheme = scheme;
        rest.remove_prefix(sep + 3);
        if (rest.find("://") != std::string_view::npos) {
            return Refuse(setting, "it names more than one scheme");
        }
    }
    // Must follow the scheme, which decides the default; a port written in the setting replaces it
    // at the end.
    endpoint.port = endpoint.scheme == "https" ? 443 : 80;

    if (const auto at = rest.find('@'); at != std::string_view::npos) {
        // What stands before the @ may well be a password: the description names only what follows.
        HostSettingParse parse;
        parse.error = "The Host setting ending in \"" + std::string(rest.substr(at)) +
                      "\" is not a host name: user name and password belong in their own settings, not "
                      "before an @";
        return parse;
    }
    if (rest.find_first_of("/\\") != std::string_view::npos) {
        return Refuse(setting, "it holds a path; give the name (and port) only");
    }
    if (rest.find_first_of("?#") != std::string_view::npos) {
        return Refuse(setting, "it holds a query or a fragment; give the name (and port) only");
    }

    std::string_view portText;
    bool hasPort = false;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return Refuse(setting, "the IPv6 address has no closing ]");
        }
        // For "[::1]:8080" close is 4, so three characters are taken from index 1: "::1".
        const std::string_view address = rest.substr(1, close - 1);
        if (address.empty()) {
            return Refuse(setting, "the name is empty");
        }
        for (unsigned char c : address) {
            if (!IsHexDigit(c) && c != ':' && c != '.') {
                return Refuse(
                    setting, "the IPv6 address in brackets holds a character other than hex digits, : and .");
            }
        }
        if (address.find(':') == std::string_view::npos) {
            return Refuse(setting, "only an IPv6 address goes in brackets");
        }
        // The HTTP library would refuse it later with words of its own; the operator should hear it here.
        unsigned char packed[16];
        // inet_pton needs a NUL-terminated string, which a view into the setting is not.
        const std::string text(address);
        if (::inet_pton(AF_INET6, text.c_str(), packed) != 1) {
            return Refuse(setting, "the text in brackets is not an IPv6 address");
        }
        // The brackets stay part of the host, so that GatewayUrl can append ":port" without the
        // address's own colons confusing it.
        endpoint.host = std::string(rest.substr(0, close + 1));
        std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return Refuse(setting, "only a :port may follow the IPv6 address");
            }
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        const auto colon = rest.find(':');
        std::string_view name = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = rest.substr(colon + 1);
            // Tested before the empty name, so that a bare "::1", whose name part is empty, gets
            // the hint about brackets.
            if (portText.find(':') != std::string_view::npos) {
                return Refuse(setting,
                              "it holds more than one colon (an IPv6 address goes in brackets: [::1]:8080)");
            }
        }
        if (name.empty()) {
            return Refuse(setting, "the name is empty");
        }
        for (unsigned char c : name) {
            if (!IsHostNameByte(c)) {
                return Refuse(setting, "a name holds only letters, digits, '-', '.' and '_'");
            }
        }
        if (EndsInANumber(name) && !IsDottedQuad(name)) {
            return Refuse(setting,
                          "a name that ends in a number is taken for an IPv4 address (\"80\" would be "
                          "0.0.0.80); write an address as four numbers (192.168.0.80) or give the full name");
        }
        endpoint.host = std::string(name);
    }

    if (hasPort) {
        int port = 0;
        const char* first = portText.data();
        const char* last = portText.data() + portText.size();
        // from_chars alone would accept a minus sign and stop quietly at the first other
        // character. Five digits at most give 99999, which fits an int and leaves the range test
        // to refuse it. An empty port, as in "web:", fails here, while "00080" is read as 80.
        const bool allDigits = !portText.empty() && portText.size() <= 5 &&
                               portText.find_first_not_of("0123456789") == std::string_view::npos;
        const auto [end, ec] = std::from_chars(first, last, port);
        if (!allDigits || ec != std::errc() || end != last || port < 1 || port > 65535) {
            return Refuse(setting, "the port must be a number from 1 to 65535");
        }
        endpoint.port = port;
    }

    HostSettingParse parse;
    parse.endpoint = std::move(endpoint);
    return parse;
}

// A setting that does not parse gives no warning either; its error has to come from
// ParseHostSetting.
std::string CleartextPasswordWarning(std::string_view setting) {
    const HostSettingParse parse = ParseHostSetting(setting);
    if (!parse.endpoint || parse.endpoint->scheme != "http") {
        return {};
    }
    const std::string host = AsciiLowerCopy(parse.endpoint->host);
    // Names are compared in lower case, so "LocalHost" counts. The test for four numbers keeps a
    // name such as "127.example.com" from passing as loopback.
    const bool loopback = host == "localhost" || host.ends_with(".localhost") || host == "[::1]" ||
                          (IsDottedQuad(host) && host.starts_with("127."));
    if (loopback) {
        return {};
    }
    return "The password goes to " + parse.endpoint->host +
           " unencrypted, over plain http://: anyone on the way can read it. Put https:// before the host "
           "name in the Host setting unless every network between here and the web server is trusted.";
}

std::string GatewayUrl(const GatewayEndpoint& endpoint, std::string_view path) {
    std::string url = endpoint.scheme + "://" + endpoint.host + ":" + std::to_string(endpoint.port);
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    url += path;
    return url;
}
