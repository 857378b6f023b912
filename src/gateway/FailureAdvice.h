#pragma once

#include <string>
#include <string_view>
#include <vector>

// What is known of a failed request when it is told: enough to recognise the usual mistakes of a
// deployment or a setting, which the raw words of curl, OpenSSL, PHP-FPM or nginx do not name.
struct FailureFacts {
    int httpStatus = 0;         // the answer's status; 0 when no answer came (the transport failed)
    std::string_view body;      // the answer's body as the reply reader kept it (its start)
    std::string_view message;   // the text that is told without advice: the transport's words or the error text
    std::string_view host;      // the Host setting the request went to
};

// One cause that is recognised, and what to do about it. The troubleshooting page lists the same rows.
struct FailureCause {
    std::string_view name;    // a short name of the cause, for the tests and the documentation
    bool (*recognises)(const FailureFacts& facts);
    std::string (*advice)(const FailureFacts& facts);
};

// Every recognised cause, in the order they are tried; the first that recognises a failure gives its advice.
const std::vector<FailureCause>& FailureCauses();

// The advice of the first cause that recognises the failure, or empty text.
std::string FailureAdviceFor(const FailureFacts& facts);

// The message as it is told: the advice, then on the next line the raw text (kept for a search engine),
// or the raw text alone when no cause is recognised. An error text keeps its "Error: " at the start, and
// the advice on an answer (httpStatus set) is always one, whatever the answer's body was.
std::string AdvisedMessage(const FailureFacts& facts);

// The title of an HTML page (its <title>, blanks folded), or empty text when the body is no HTML page.
std::string HtmlPageTitle(std::string_view body);
