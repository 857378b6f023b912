/*
 * Reads the status line of an HTTP answer and words the error shown for an unsuccessful one.
 * ParseStatusLine yields the code and reason; StatusErrorText joins them into one phrase and puts
 * it either into the gateway's own failure text or into an explanation picked by Meaning. Either
 * way the text begins with "Error:".
 */
#include "gateway/HttpStatus.h"

#include <charconv>

std::optional<HttpStatus> ParseStatusLine(std::string_view line) {
    if (!line.starts_with("HTTP/")) {
        return std::nullopt;
    }
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(space + 1);
    HttpStatus status;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), status.code);
    // Exactly three digits must have been read: "2000" ends one character too far. "-12" ends in
    // the right place, but its value is below 100, as is that of "099". Passing this test also
    // means that the three characters removed next exist.
    if (error != std::errc() || end != rest.data() + 3 || status.code < 100) {
        return std::nullopt;
    }
    rest.remove_prefix(3);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
    }
    // A carriage return left from the line end is trimmed too, so it cannot end up inside an error
    // text.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
        rest.remove_suffix(1);
    }
    status.reason = std::string(rest);
    return status;
}

namespace {

// What a status usually means when a web server answers in the gateway's stead; named is the status itself
// ("HTTP 504 Gateway Time-out").
std::string Meaning(int code, const std::string& named, std::string_view location, std::string_view host) {
    switch (code) {
        case 401:
            return "The web server refused the login (" + named + "); check User and Password in the settings.";
        case 404:
            return "There is no gateway at this address (" + named + "): the web server at " + std::string(host) +
                   " has no database/query.php3.";
        case 413:
            return "The request was larger than the web server accepts (" + named +
                   "); raise its limit on a request body (nginx's client_max_body_size, Apache's "
                   "LimitRequestBody).";
        case 429:
            return "The web server limits how often the gateway may be asked, and refused this request (" + named +
                   "); try again in a moment.";
        case 500:
            return "The gateway failed on the host (" + named + "); its error log says why.";
        case 502:
            return "The web server got no usable answer from the gateway (" + named +
                   "): PHP stopped or does not run there; the web server's error log says why.";
        case 503:
            return "The web server cannot answer now (" + named + "); try again later.";
        case 504:
        case 524:
            return "The web server stopped waiting for the gateway (" + named +
                   "); a long query needs a longer time-out on the host (nginx's fastcgi_read_timeout, PHP's "
                   "max_execution_time) and in any proxy in front of it.";
        default:
            // Codes without words of their own go on to the range tests below, which must stay
            // behind the switch to leave the specific texts in force.
            break;
    }
    if (code >= 300 && code <= 399) {
        const std::string to = location.empty() ? std::string() : ", to " + std::string(location);
        return "The web server sends the gateway's requests elsewhere (" + named + to +
               "); give that address's scheme and host as the Host.";
    }
    if (code >= 400 && code <= 499) {
        return "The web server refused the request (" + named + ").";
    }
    // Takes whatever is left, such as 505 or a code of 600 and above, which ParseStatusLine lets
    // through.
    return "The web server failed to answer (" + named + ").";
}

}  // namespace

std::string StatusErrorText(const HttpStatus& status, const std::string& failureText, std::string_view location,
                            std::string_view host) {
    // Gives "HTTP 504 Gateway Time-out", or just "HTTP 504" without a trailing space when the
    // reason is empty.
    const std::string named =
        "HTTP " + std::to_string(status.code) + (status.reason.empty() ? std::string() : " " + status.reason);
    if (failureText.starts_with("Error:")) {
        // The gateway's own words say more than the status; the status goes after its first line.
        const std::size_t lineEnd = failureText.find('\n');
        if (lineEnd == std::string::npos) {
            return failureText + " (" + named + ")";
        }
        // The second substr starts at the line feed itself, so "Error: a\nb" becomes "Error: a
        // (HTTP 500)\nb" and later lines keep their places.
        return failureText.substr(0, lineEnd) + " (" + named + ")" + failureText.substr(lineEnd);
    }
    return "Error: " + Meaning(status.code, named, location, host);
}
