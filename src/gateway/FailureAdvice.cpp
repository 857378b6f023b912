/*
 * Turns the facts of a failed request (status, body, message, host) into text that tells the
 * operator what to do. A fixed table pairs a test with a writer of advice; the tests run in table
 * order and the first match supplies the advice. The final message puts that advice before the raw
 * words, or is the raw words alone when no test matches. The title finder for HTML pages serves
 * both a test and the choice of what to repeat. The views in the facts must outlive the call.
 */
#include "gateway/FailureAdvice.h"

#include <algorithm>
#include <cctype>

namespace {

// The result points into text's own characters, so it lives no longer than they do. Text of blanks
// alone gives an empty view before substr could throw on npos.
std::string_view TrimmedView(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // The cast matters: tolower on a negative char is undefined. One byte gives one byte, which
    // lets HtmlPageTitle use offsets found in the lowered copy on the original.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool Holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The Host setting as the advice names it, so that the operator sees which value was used.
std::string HostNamed(const FailureFacts& facts) {
    return facts.host.empty() ? std::string("the Host setting (empty)") : "\"" + std::string(facts.host) + "\"";
}

bool IsGatewayLine(std::string_view body) {
    return body.starts_with("Error:") || body.starts_with("ok!");
}

// Statuses whose own message says what they mean on a web host; a page under them adds nothing.
bool StatusSaysItAll(int status) {
    switch (status) {
        case 401:
        case 404:
        case 413:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
        case 524:
            return true;
        default:
            // Redirects count too. Statuses such as 200 or 403 do not, so a titled page under them
            // is named by WebServerPage.
            return status >= 300 && status <= 399;
    }
}

// PHP-FPM's answer to a script whose extension its pool does not allow: 403 and exactly these words.
bool FpmRefusesExtension(const FailureFacts& f) {
    return f.httpStatus == 403 && TrimmedView(f.body) == "Access denied.";
}

// The unused parameter keeps the signature that the table's function pointer demands.
std::string FpmRefusesExtensionAdvice(const FailureFacts&) {
    return "PHP-FPM refused to run the gateway (\"Access denied.\"): its pool runs only the file extensions that "
           "security.limit_extensions names, and .php3 must be among them (security.limit_extensions = .php "
           ".php3 in the pool's configuration; then restart PHP-FPM).";
}

// A web server that serves the script as a plain file answers a POST with 405 (nginx); the gateway's own
// 405 (a request that is no POST) comes with its own words.
bool NoPhpForAddress(const FailureFacts& f) {
    return f.httpStatus == 405 && !IsGatewayLine(f.body);
}

std::string NoPhpForAddressAdvice(const FailureFacts& f) {
    return "The web server at " + HostNamed(f) +
           " does not run PHP for database/query.php3: it treats the script as a plain file, which takes no "
           "POST. Give it a location that passes the script to PHP-FPM (nginx: location = "
           "/database/query.php3 with fastcgi_pass), or a handler for .php3 (Apache: SetHandler).";
}

bool PhpSource(const FailureFacts& f) {
    std::string_view body = f.body;
    // TrimmedView does not strip a UTF-8 byte order mark, so source that begins with one would
    // otherwise not match.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }
    return TrimmedView(body).starts_with("<?php");
}

std::string PhpSourceAdvice(const FailureFacts& f) {
    return "The web server at " + HostNamed(f) +
           " sent the gateway's source instead of running it: it does not run PHP for .php3 files at this "
           "address (Apache: SetHandler for .php3; nginx: a location that passes the script to PHP-FPM).";
}

// An empty title stands for both no page and a page without a title, so neither matches here.
bool WebServerPage(const FailureFacts& f) {
    return !StatusSaysItAll(f.httpStatus) && !HtmlPageTitle(f.body).empty();
}

std::string WebServerPageAdvice(const FailureFacts& f) {
    return "The web server at " + HostNamed(f) + " answered with a page of its own, \"" + HtmlPageTitle(f.body) +
           "\", instead of the gateway's reply: the address may lead to another site or to a page of the host "
           "(a login, a block, an error), not to database/query.php3.";
}

// Status 0 limits this to failures without an answer. The words are OpenSSL's, matched by case,
// and its releases spell "self-signed" both ways.
bool CertificateNotTrusted(const FailureFacts& f) {
    return f.httpStatus == 0 &&
           (Holds(f.message, "unable to get local issuer certificate") ||
            Holds(f.message, "self-signed certificate") || Holds(f.message, "self signed certificate") ||
            Holds(f.message, "unable to verify the first certificate"));
}

std::string CertificateNotTrustedAdvice(const FailureFacts& f) {
    return "The certificate of " + HostNamed(f) +
           " is not signed by an authority this machine trusts. If it is your host's own or your company's CA, "
           "give that CA's certificate (a PEM file) as the CA file in Settings... (profile key CAFile), or to "
           "keelwick-check with --cacert FILE.";
}

// OpenSSL says this when the peer's first bytes are no TLS record, as when a plain HTTP server
// replies to the handshake.
bool NoHttpsOnPort(const FailureFacts& f) {
    return f.httpStatus == 0 && Holds(f.message, "wrong version number");
}

std::string NoHttpsOnPortAdvice(const FailureFacts& f) {
    return "The port of " + HostNamed(f) +
           " does not speak HTTPS (an https:// Host on a port of plain HTTP?): give the port on which the web "
           "server serves HTTPS, or http:// for this one.";
}

bool ConnectionRefused(const FailureFacts& f) {
    return f.httpStatus == 0 &&
           (Holds(f.message, "Couldn't connect to server") || Holds(f.message, "Connection refused"));
}

std::string ConnectionRefusedAdvice(const FailureFacts& f) {
    return "Nothing answers at " + HostNamed(f) +
           ": check the Host (in Settings..., or keelwick-check's --host), its port, and that the web server runs.";
}

bool HostNotFound(const FailureFacts& f) {
    return f.httpStatus == 0 && Holds(f.message, "Could not resolve host");
}

std::string HostNotFoundAdvice(const FailureFacts& f) {
    return "The host name of " + HostNamed(f) +
           " is not known here: check the Host (in Settings..., or keelwick-check's --host).";
}

// MySQL's refusal of a login that brought no password, in the gateway's words.
bool NoPassword(const FailureFacts& f) {
    // No status is tested, since this refusal arrives inside an answer rather than as a transport
    // failure.
    return Holds(f.message, "(using password: NO)");
}

std::string NoPasswordAdvice(const FailureFacts&) {
    return "No password was sent: give it in Settings..., or to keelwick-check in the environment variable "
           "KEELWICK_PASSWORD (it asks for one only when a terminal is at hand).";
}

}  // namespace

const std::vector<FailureCause>& FailureCauses() {
    // Built once, on the first call. Order decides overlaps: a 405 with a titled HTML page
    // satisfies both NoPhpForAddress and WebServerPage, and the more exact advice must come first.
    static const std::vector<FailureCause> causes = {
        {"PHP-FPM does not run .php3", &FpmRefusesExtension, &FpmRefusesExtensionAdvice},
        {"no PHP for the address", &NoPhpForAddress, &NoPhpForAddressAdvice},
        {"the gateway's source", &PhpSource, &PhpSourceAdvice},
        {"a page of the web server", &WebServerPage, &WebServerPageAdvice},
        {"certificate not trusted", &CertificateNotTrusted, &CertificateNotTrustedAdvice},
        {"no HTTPS on the port", &NoHttpsOnPort, &NoHttpsOnPortAdvice},
        {"connection refused", &ConnectionRefused, &ConnectionRefusedAdvice},
        {"host not found", &HostNotFound, &HostNotFoundAdvice},
        {"no password", &NoPassword, &NoPasswordAdvice},
    };
    return causes;
}

std::string FailureAdviceFor(const FailureFacts& facts) {
    for (const FailureCause& cause : FailureCauses()) {
        if (cause.recognises(facts)) {
            return cause.advice(facts);
        }
    }
    // Empty text means "not recognised" to AdvisedMessage, so a new advice function must never
    // return it.
    return {};
}

std::string AdvisedMessage(const FailureFacts& facts) {
    const std::string advice = FailureAdviceFor(facts);
    if (advice.empty()) {
        return std::string(facts.message);
    }
    static constexpr std::string_view ERROR_PREFIX = "Error:";
    std::string_view raw = facts.message;
    const bool isError = raw.starts_with(ERROR_PREFIX);
    if (isError) {
        // The prefix is cut here because it is put back before the advice: "Error: Access denied
        // (using password: NO)" becomes "Error: No password was sent...", then "Access denied
        // (using password: NO)" on the next line.
        raw = TrimmedView(raw.substr(ERROR_PREFIX.size()));
    }
    // A page or a script is no text to repeat: the advice names what it was.
    if (!HtmlPageTitle(raw).empty() || PhpSource(FailureFacts{0, raw, {}, {}})) {
        raw = {};
    }
    // An answer's failure is an error text, which is what the front ends show as the server's words.
    std::string told = isError || facts.httpStatus != 0 ? "Error: " + advice : advice;
    // With status 0 and "Could not resolve host: db", the advice has no "Error: " and the raw
    // words follow it. An emptied raw adds no line break.
    if (!raw.empty()) {
        told.append("\n").append(raw);
    }
    return told;
}

std::string HtmlPageTitle(std::string_view body) {
    const std::string lower = Lower(body.substr(0, 4096));
    // Only the opening test uses the trimmed view; the searches below run on lower, whose offsets
    // fit body.
    const std::string_view start = TrimmedView(lower);
    if (!start.starts_with("<!doctype html") && !start.starts_with("<html") && !start.starts_with("<head") &&
        !start.starts_with("<title")) {
        return {};
    }
    // The tag is sought without its ">" so that one with attributes is found too.
    const std::size_t open = lower.find("<title");
    const std::size_t textStart = open == std::string::npos ? open : lower.find('>', open);
    // A failed search passes npos along, so the single check on close covers all three.
    const std::size_t close = textStart == std::string::npos ? textStart : lower.find("</title", textStart);
    if (close == std::string::npos) {
        return {};
    }
    std::string title;
    bool blank = false;
    // For "<title>Log in</title>", textStart is 6 and close 13, so 6 bytes are taken from offset 7
    // of body, with their case kept. The limit of 200 counts bytes before folding.
    for (char c : body.substr(textStart + 1, std::min<std::size_t>(close - textStart - 1, 200))) {
        const auto u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A blank is only noted here and written before the next kept character, so runs
            // shrink to one space and none stands at either end.
            blank = !title.empty();
            continue;
        }
        // Other control characters vanish without leaving a space. The unsigned value keeps UTF-8
        // bytes from 0x80 up, which a signed char would make negative.
        if (u < 0x20 || u == 0x7F) {
            continue;
        }
        if (blank) {
            title += ' ';
            blank = false;
        }
        title += c;
    }
    return title;
}
