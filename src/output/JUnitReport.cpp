/*
 * Builds a JUnit XML report in memory as one string. JUnitXml goes over the cases twice: first to
 * count the outcomes, since the counts stand in the opening tags ahead of the cases, then to write
 * one element for each case. The suite name and the texts of a case pass through AppendEscaped
 * while the markup is appended directly, so a new text field has to take the same path.
 */
#include "output/JUnitReport.h"

#include <string_view>

#include "gateway/ShownText.h"

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Escapes both kinds of quote as well, so the result can stand in a quoted attribute and between
// tags alike. ASCII is handled byte by byte, anything from 0x80 up by whole UTF-8 sequences.
void AppendEscaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            const std::string_view sequence = text.substr(i, length);
            // U+FFFE and U+FFFF are no characters of XML either.
            if (length == 0 || sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") {
                // A length of 0 replaces just the one bad byte and resumes at the next, so two
                // stray bytes give two replacements; a well-formed U+FFFE is three bytes replaced
                // by one.
                out += REPLACEMENT;
                i += length == 0 ? 1 : length;
            } else {
                out += sequence;
                i += length;
            }
            continue;
        }
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(c);
                break;
            default:
                // TAB, LF and CR were taken above, so these are the control characters that XML
                // 1.0 forbids; 0x7F is allowed and passes through.
                if (c < 0x20) {
                    out += REPLACEMENT;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
}

struct Totals {
    std::size_t failures = 0, errors = 0, skipped = 0;
};

void AppendCounts(std::string& out, std::size_t tests, const Totals& totals) {
    out += " tests=\"" + std::to_string(tests) + "\" failures=\"" + std::to_string(totals.failures) +
           "\" errors=\"" + std::to_string(totals.errors) + "\" skipped=\"" + std::to_string(totals.skipped) +
           "\"";
}

}  // namespace

std::string JUnitXml(const std::string& suiteName, const std::vector<JUnitCase>& cases) {
    Totals totals;
    for (const JUnitCase& c : cases) {
        // Each comparison adds 1 or 0. Passed cases have no counter and show only in the total,
        // cases.size().
        totals.failures += c.outcome == JUnitCase::Outcome::Failed;
        totals.errors += c.outcome == JUnitCase::Outcome::Error;
        totals.skipped += c.outcome == JUnitCase::Outcome::Skipped;
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"";
    AppendEscaped(out, suiteName);
    out += "\"";
    AppendCounts(out, cases.size(), totals);
    out += ">\n  <testsuite name=\"";
    AppendEscaped(out, suiteName);
    out += "\"";
    AppendCounts(out, cases.size(), totals);
    out += ">\n";
    for (const JUnitCase& c : cases) {
        out += "    <testcase classname=\"";
        AppendEscaped(out, c.className);
        out += "\" name=\"";
        AppendEscaped(out, c.name);
        out += "\"";
        // Stays null for Passed and Skipped, whose branches continue with the next case of the
        // loop. A new outcome must either do the same or set element, because appending a null
        // pointer below is undefined behaviour.
        const char* element = nullptr;
        switch (c.outcome) {
            case JUnitCase::Outcome::Passed:
                out += "/>\n";
                continue;
            case JUnitCase::Outcome::Skipped:
                out += ">\n      <skipped message=\"";
                AppendEscaped(out, c.message);
                out += "\"/>\n    </testcase>\n";
                continue;
            case JUnitCase::Outcome::Failed:
                element = "failure";
                break;
            case JUnitCase::Outcome::Error:
                element = "error";
                break;
        }
        out += ">\n      <";
        out += element;
        out += " message=\"";
        AppendEscaped(out, c.message);
        out += "\">";
        AppendEscaped(out, c.details);
        out += "</";
        out += element;
        out += ">\n    </testcase>\n";
    }
    out += "  </testsuite>\n</testsuites>\n";
    return out;
}
