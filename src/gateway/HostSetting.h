#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where the gateway lives, taken apart from the Host setting.
struct GatewayEndpoint {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // a name, an IPv4 address, or an IPv6 address in brackets
    int port = 80;
};

struct HostSettingParse {
    std::optional<GatewayEndpoint> endpoint;
    std::string error;  // set when endpoint is empty: why the setting names no host
};

// Accepts name, name:port, http://name[:port] and https://name[:port] (port 80 or 443 by default);
// an IPv6 address goes in brackets. Anything more (a path, a query, user information, blanks) is
// refused, so that a mistyped setting never sends the credentials somewhere else.
HostSettingParse ParseHostSetting(std::string_view setting);

// Empty, or a warning that the password would go unencrypted to another machine: the setting names plain
// http:// and a host that is not this machine's loopback (localhost, 127.x.x.x, [::1]).
std::string CleartextPasswordWarning(std::string_view setting);

// scheme://host:port/path
std::string GatewayUrl(const GatewayEndpoint& endpoint, std::string_view path);
