#include "gateway/DbQuery.h"

#include <array>
#include <new>
#include <optional>

#include "gateway/FailureAdvice.h"
#include "gateway/HttpStatus.h"
#include "gateway/ReplyReader.h"

namespace {

// 0 for a byte that stays, 1 for the space that becomes '+', 2 for a byte written as %XX.
constexpr std::array<unsigned char, 256> MakeFormClasses() {
    std::array<unsigned char, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '*' || c == '-' || c == '.' || c == '_';
        classes[static_cast<std::size_t>(c)] = kept ? 0 : (c == ' ' ? 1 : 2);
    }
    return classes;
}
constexpr std::array<unsigned char, 256> FORM_CLASSES = MakeFormClasses();

const TransportFailureReporter& SilentReporter() {
    static const TransportFailureReporter silent = [](const std::string&) {};
    return silent;
}

// Whether a line starts as PHP writes a message into the page (display_errors on), as text or as HTML.
bool IsPhpMessage(std::string_view line) {
    static constexpr std::string_view KINDS[] = {"Warning:", "Notice:", "Deprecated:", "Fatal error:",
                                                 "Parse error:", "PHP ", "<br />", "<b>"};
    for (const std::string_view kind : KINDS) {
        if (line.starts_with(kind)) {
            return true;
        }
    }
    return false;
}

// A failure text that begins with a message of PHP's and holds a gateway line after it ("ok!", "Error:
// ..."): text that PHP wrote before the reply, as it does with display_errors on. Said as such, with the
// start of that text; nullopt for any other failure text.
std::optional<std::string> TextBeforeReply(const std::string& failureText) {
    const std::size_t first = failureText.find_first_not_of(" \t\n");
    if (first == std::string::npos || !IsPhpMessage(std::string_view(failureText).substr(first))) {
        return std::nullopt;
    }
    std::string_view rest = failureText;
    std::string_view began;
    bool replyFollows = false;
    while (!rest.empty() && !replyFollows) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!began.empty() && (line == "ok!" || line.starts_with("Error:"))) {
            replyFollows = true;
        } else if (began.empty() && line.find_first_not_of(" \t") != std::string_view::npos) {
            began = line;
        }
    }
    if (!replyFollows) {
        return std::nullopt;
    }
    return "Error: The web host wrote text of its own before the gateway's reply, as PHP does when "
           "display_errors is on in php.ini; turn it off there. The text began: " +
           std::string(began.substr(0, 300));
}

// A connection id as the gateway writes it: decimal digits, above 0; 0 for anything else.
long long ParseConnectionId(std::string_view text) {
    if (text.empty() || text.size() > 18) {
        return 0;
    }
    long long id = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return 0;
        }
        id = id * 10 + (c - '0');
    }
    return id;
}

}  // namespace

std::string FormEncode(std::string_view text) {
    std::size_t length = text.size();
    for (unsigned char c : text) {
        if (FORM_CLASSES[c] == 2) {
            length += 2;
        }
    }
    std::string out;
    out.resize(length);
    static constexpr char HEX[] = "0123456789ABCDEF";
    char* write = out.data();
    for (unsigned char c : text) {
        switch (FORM_CLASSES[c]) {
            case 0:
                *write++ = static_cast<char>(c);
                break;
            case 1:
                *write++ = '+';
                break;
            default:
                *write++ = '%';
                *write++ = HEX[c >> 4];
                *write++ = HEX[c & 0x0F];
                break;
        }
    }
    return out;
}

CDbQuery::CDbQuery() : CDbQuery(nullptr, nullptr, nullptr) {}

CDbQuery::CDbQuery(std::shared_ptr<CHttpTransport> transport, TransportFailureReporter reporter,
                   SettingsSource settings)
    : m_transport(std::move(transport)), m_reporter(std::move(reporter)), m_settings(std::move(settings)) {}

CDbQuery::~CDbQuery() = default;

std::unique_ptr<CDbQuery> CDbQuery::MakeCompanion() {
    // Made here, not by the first request: the two requests would make it at the same time.
    if (!m_transport) {
        m_transport = MakePlatformTransport(TransportLimits{});
    }
    return std::make_unique<CDbQuery>(m_transport, SilentReporter(), m_settings);
}

void CDbQuery::Query(const std::string& sql) {
    Request(sql, Kind::Query);
}

void CDbQuery::Execute(const std::string& sql) {
    Request(sql, Kind::Execute);
}

void CDbQuery::QueryRows(const std::string& sql, CRowSink& sink) {
    Request(sql, Kind::Query, &sink);
}

void CDbQuery::Request(const std::string& sql, Kind kind, CRowSink* sink) {
    // Nothing may escape to the worker thread that called us: every failure becomes an error text, and
    // the current result is replaced only by a reply that was read to a good end.
    m_affectedRows = -1;
    m_connectionId = 0;
    m_answeredWithError = false;
    m_neverSent = true;
    m_gatewayRefused = false;
    try {
        if (m_cancelled) {
            m_error = "Error:";
            return;
        }
        std::string passwordError;
        const ConnectionSettings settings =
            m_settings ? m_settings() : ReadConnectionSettings(DefaultProfilePath(), passwordError);
        // Sent without its password, the request would only come back as "Access denied" and hide the cause.
        if (!passwordError.empty()) {
            m_error = "Error: " + passwordError;
            return;
        }
        if (!m_transport) {
            m_transport = MakePlatformTransport(TransportLimits{});
        }

        HttpPost post;
        post.host = settings.host;
        post.user = settings.user;
        post.password = settings.password;
        post.userAgent = APPLICATION_NAME;
        post.caFile = settings.caFile;
        post.cancelled = &m_cancelled;
        const std::string encodedSql = FormEncode(sql);
        const std::string encodedDatabase = FormEncode(settings.database);
        post.body.reserve(encodedSql.size() + encodedDatabase.size() + 22);
        post.body.append("strsql=").append(encodedSql).append("&databasename=").append(encodedDatabase);

        CReplyReader reader(kind == Kind::Query, sink);
        reader.SetKeepAliveLimit(m_keepAliveLimit);
        // Offered to every gateway; one that does not know the header answers in the plain grammar.
        post.headers.push_back(std::string(EXTENDED_REPLY_HEADER) + ": " +
                               std::string(EXTENDED_REPLY_VERSION));
        post.headers.push_back(std::string(NEWEST_REPLY_HEADER) + ": " + std::string(KEEP_ALIVE_REPLY_VERSION));
        // A statement that changes data must end when the operator cancels it, not when it gets its lock:
        // the gateway then hears the cancel within a keep-alive line or two.
        if (kind == Kind::Execute) {
            post.headers.push_back(std::string(ALIVE_CHECK_HEADER) + ": " + std::string(ALIVE_CHECK_MILLISECONDS));
        }
        // A transport that tells no status line leaves the reply to its body, as the grammar alone does.
        HttpStatus status{200, {}};
        std::string location;
        post.onReplyHeader = [this, &reader, &status, &location](std::string_view line) {
            if (line.starts_with("HTTP/")) {
                reader.SetExtended(false);
                reader.SetBodyLengthKnown(false);
                reader.SetKeepAliveLines(false);
                status = ParseStatusLine(line).value_or(HttpStatus{});
                location.clear();
                // A body under a failed status is no gateway reply, whatever its first line says.
                reader.SetFailedByStatus(!IsSuccessStatus(status.code));
            } else if (const int version = ExtendedReplyVersion(line); version != 0) {
                reader.SetExtended(true);
                reader.SetKeepAliveLines(version == 3);
            } else if (TellsBodyLength(line)) {
                reader.SetBodyLengthKnown(true);
            } else if (auto value = HeaderValue(line, "Location")) {
                location = std::move(*value);
            } else if (auto id = HeaderValue(line, CONNECTION_HEADER)) {
                m_connectionId = ParseConnectionId(*id);
            }
        };
        m_neverSent = false;
        const TransportOutcome outcome =
            m_transport->Post(post, [&reader](std::string_view chunk) { return reader.Feed(chunk); });
        if (!outcome.ok) {
            m_neverSent = outcome.neverSent;
            // The operator who cancelled knows why the request failed.
            if (!m_cancelled) {
                (m_reporter ? m_reporter : SilentReporter())(
                    AdvisedMessage(FailureFacts{0, {}, outcome.description, settings.host}));
            }
            m_error = "Error:";
            return;
        }
        reader.Finish();
        if (!IsSuccessStatus(status.code)) {
            m_neverSent = status.code >= 400 && status.code < 500;
            m_error = AdvisedMessage(FailureFacts{
                status.code, reader.ErrorText(),
                StatusErrorText(status, reader.ErrorText(), location, settings.host), settings.host});
            return;
        }
        if (reader.Outcome() != ReplyOutcome::Success) {
            const std::optional<std::string> before = TextBeforeReply(reader.ErrorText());
            m_gatewayRefused = !before && reader.ErrorText().starts_with("Error:");
            // Only a failure reply that was read whole is the gateway's own answer; a reply cut off is not.
            m_answeredWithError = m_gatewayRefused && reader.Outcome() == ReplyOutcome::FailureText;
            m_error = AdvisedMessage(
                FailureFacts{status.code, reader.ErrorText(), before.value_or(reader.ErrorText()), settings.host});
            return;
        }
        if (kind == Kind::Query && sink == nullptr) {
            m_result = std::move(reader.Result());
            m_result.ResetCursor();
            m_resultKnowsNulls = reader.IsExtended();
        } else {
            m_affectedRows = reader.AffectedRows();
        }
        m_error.clear();
    } catch (const std::bad_alloc&) {
        m_error = "Error: Out of memory while reading the reply";
    } catch (const std::exception& e) {
        m_error = std::string("Error: The request failed: ") + e.what();
    } catch (...) {
        m_error = "Error: The request failed";
    }
}
