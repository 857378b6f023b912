#pragma once

#include <optional>
#include <string>
#include <string_view>

// The status of an HTTP answer, from its status line ("HTTP/1.1 504 Gateway Time-out").
struct HttpStatus {
    int code = 0;
    std::string reason;  // may be empty (HTTP/2 has none)
};

// nullopt for a line that is no status line.
std::optional<HttpStatus> ParseStatusLine(std::string_view line);

inline bool IsSuccessStatus(int code) {
    return code >= 200 && code <= 299;
}

// The error text of an answer whose status is no success: the gateway's own failure text, with the status
// after its first line, where that line is one ("Error: ..."); otherwise what the status usually means on a
// web host, with the status. failureText is the body as the reply reader kept it, location the answer's
// Location header (for a redirect), host the Host setting the request went to.
std::string StatusErrorText(const HttpStatus& status, const std::string& failureText, std::string_view location,
                            std::string_view host);
