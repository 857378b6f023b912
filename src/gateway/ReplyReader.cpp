#include "gateway/ReplyReader.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view END_LINE = "end! ";
constexpr std::string_view KEEP_ALIVE_LINE = "wait!";

// "wait!", alone or followed by a space and words that a later gateway may add.
bool IsKeepAliveLine(std::string_view line) {
    return line.starts_with(KEEP_ALIVE_LINE) &&
           (line.size() == KEEP_ALIVE_LINE.size() || line[KEEP_ALIVE_LINE.size()] == ' ') &&
           line.find('\t') == std::string_view::npos;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// A count written as decimal digits alone; -1 for anything else.
long long ParseCount(std::string_view text) {
    long long value = -1;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return -1;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

std::string TooLargeText(int rowCount) {
    return rowCount == INT32_MAX ? "Error: The reply holds more rows than the client can hold (2147483647)."
                                 : "Error: A row of the reply is larger than the client can hold (4 GiB).";
}

std::string Mebibytes(std::size_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

std::size_t DefaultReplyMemoryLimit() {
    static const std::size_t limit = [] {
        constexpr std::size_t floor = std::size_t{256} << 20;
        std::size_t physical = 0;
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page = ::sysconf(_SC_PAGESIZE);
        if (pages > 0 && page > 0) {
            physical = static_cast<std::size_t>(pages) * static_cast<std::size_t>(page);
        }
#endif
        if (physical == 0) {
            return std::size_t{2} << 30;
        }
        return std::max(physical / 4, floor);
    }();
    return limit;
}

std::optional<std::string> HeaderValue(std::string_view line, std::string_view name) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualsIgnoringCase(Trimmed(line.substr(0, colon)), name)) {
        return std::nullopt;
    }
    return std::string(Trimmed(line.substr(colon + 1)));
}

int ExtendedReplyVersion(std::string_view line) {
    const std::optional<std::string> version = HeaderValue(line, EXTENDED_REPLY_HEADER);
    if (!version) {
        return 0;
    }
    return *version == EXTENDED_REPLY_VERSION ? 2 : *version == KEEP_ALIVE_REPLY_VERSION ? 3 : 0;
}

bool IsExtendedReplyHeader(std::string_view line) {
    return ExtendedReplyVersion(line) != 0;
}

bool TellsBodyLength(std::string_view line) {
    if (HeaderValue(line, "Content-Length")) {
        return true;
    }
    const auto encoding = HeaderValue(line, "Transfer-Encoding");
    return encoding && EqualsIgnoringCase(*encoding, "chunked");
}

void CLineAssembler::Append(std::string_view piece) {
    if (m_keepCr) {
        Keep(piece);
        return;
    }
    while (!piece.empty()) {
        const void* cr = std::memchr(piece.data(), '\r', piece.size());
        if (cr == nullptr) {
            Keep(piece);
            return;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(cr) - piece.data());
        Keep(piece.substr(0, length));
        piece.remove_prefix(length + 1);
    }
}

void CLineAssembler::Keep(std::string_view part) {
    const std::size_t room = m_dropped > 0 || m_carry.size() >= m_cap ? 0 : m_cap - m_carry.size();
    const std::size_t kept = std::min(room, part.size());
    if (kept > 0) {
        const std::size_t needed = m_carry.size() + kept;
        if (needed > m_carry.capacity()) {
            // Grown by doubling as a string grows, but never past the cap: the buffer is what the line costs.
            m_carry.reserve(std::min(std::max(needed, 2 * m_carry.capacity()), m_cap));
        }
        m_carry.append(part.substr(0, kept));
    }
    m_dropped += part.size() - kept;
}

void CLineAssembler::LineHandedOn() {
    m_dropped = 0;
    // A long line's buffer is given back rather than kept for the short lines that usually follow.
    if (m_carry.capacity() > (std::size_t{1} << 20)) {
        std::string().swap(m_carry);
    } else {
        m_carry.clear();
    }
}

CReplyReader::CReplyReader(bool isQuery, CRowSink* sink) : m_isQuery(isQuery), m_sink(sink) {
    m_lines.SetLineCap(LineCap());
}

void CReplyReader::SetMemoryLimit(std::size_t bytes) {
    m_memoryLimit = bytes;
    m_lines.SetLineCap(LineCap());
}

void CReplyReader::SetExtended(bool extended) {
    m_extended = extended;
    // The extended reply escapes every CR of a value: a raw one is kept so that it can be refused.
    m_lines.KeepCarriageReturns(extended);
}

std::size_t CReplyReader::LineCap() const {
    switch (m_state) {
        case State::FirstLine:
            // Longer than this, the line is no "ok!" and only this much of it is kept as the error text.
            return ERROR_TEXT_MAX;
        case State::FailureLines:
            return m_errorLeftOut == 0 && m_error.size() < ERROR_TEXT_MAX ? ERROR_TEXT_MAX - m_error.size() : 0;
        case State::AffectedRows:
            return 64;
        case State::Header:
        case State::Rows: {
            // Half of what is left: the whole line is copied into the rows once it has arrived.
            const std::size_t held = m_result.HeldBytes() + m_error.capacity();
            return held >= m_memoryLimit ? 0 : (m_memoryLimit - held) / 2;
        }
        case State::Done:
            break;
    }
    return 0;
}

bool CReplyReader::Feed(std::string_view chunk) {
    if (m_state == State::Done) {
        return false;
    }
    if (!m_lines.Feed(chunk, [this](std::string_view line) {
            // The rows held are checked a row at a time: a row of two bytes costs some 40 held, so a chunk
            // of such rows would otherwise carry the reader twenty chunks past its limit.
            return TakeLine(line, m_lines.DroppedBytes()) &&
                   (m_state != State::Rows || m_result.HeldBytes() <= m_memoryLimit ||
                    Fail(ReplyOutcome::TooLarge, TooLargeReplyText()));
        })) {
        return false;
    }
    // The whole sum once a chunk: a chunk is small next to the limit. A row line that has run past its cap
    // can only end past the limit, so it is refused before it ends.
    if (HeldBytes() > m_memoryLimit ||
        ((m_state == State::Header || m_state == State::Rows) && m_lines.DroppedBytes() > 0)) {
        return Fail(ReplyOutcome::TooLarge, TooLargeReplyText());
    }
    return true;
}

std::string CReplyReader::TooLargeReplyText() const {
    return "Error: The reply is larger than this client will hold in memory (" + Mebibytes(m_memoryLimit) +
           "); it was not read further.";
}

bool CReplyReader::TakeLine(std::string_view line, std::size_t dropped) {
    const bool goOn = OnLine(line, dropped);
    m_lines.SetLineCap(LineCap());
    return goOn;
}

void CReplyReader::KeepFailureLine(std::string_view line, std::size_t dropped) {
    if (dropped == 0 && m_errorLeftOut == 0 && m_error.size() + line.size() < ERROR_TEXT_MAX) {
        m_error.append(line);
        m_error += '\n';
        return;
    }
    const std::size_t room =
        m_errorLeftOut == 0 && m_error.size() < ERROR_TEXT_MAX ? ERROR_TEXT_MAX - m_error.size() : 0;
    const std::size_t kept = std::min(room, line.size());
    m_error.append(line.substr(0, kept));
    m_errorLeftOut += line.size() + dropped - kept + 1;
}

// A failure text cut at ERROR_TEXT_MAX ends with a line that says so, on a line of its own.
void CReplyReader::TellLeftOut() {
    if (m_errorLeftOut == 0) {
        return;
    }
    if (!m_error.empty() && m_error.back() != '\n') {
        m_error += '\n';
    }
    m_error += "(" + std::to_string(m_errorLeftOut) + " more bytes of the reply are left out here.)\n";
    m_errorLeftOut = 0;
}

void CReplyReader::Finish() {
    if (m_state == State::Done) {
        return;
    }
    // The plain reply has no last line: without a length to go by, one that ends inside its header or a
    // row (every line of which ends in LF) was cut off, and what arrived is not the whole result.
    if (!m_extended && !m_lengthKnown && m_lines.InLine() &&
        (m_state == State::Header || m_state == State::Rows)) {
        const std::string where =
            m_state == State::Header ? std::string("its header") : "row " + std::to_string(m_rowsRead + 1);
        Fail(ReplyOutcome::Broken, "Error: The reply was cut off inside " + where +
                                       " (it ended without a line feed, and no Content-Length said where it "
                                       "ends); the result is incomplete.");
        return;
    }
    if (!m_lines.Finish([this](std::string_view line) { return TakeLine(line, m_lines.DroppedBytes()); })) {
        return;
    }
    TellLeftOut();
    if (m_state == State::FirstLine && m_keepAliveLines > 0) {
        // The gateway was at work, and then its reply ended without a word: something between stopped
        // it, which an empty failure text would not say.
        Fail(ReplyOutcome::Broken,
             "Error: The gateway sent keep-alive lines while MySQL worked, then its reply ended without an "
             "answer: the web server or PHP stopped the request (a time limit such as PHP's "
             "max_execution_time, or the web server's own), or the connection was cut. Whether the "
             "statement has run is not known.");
        return;
    }
    // A line that could not be read because the body ended counts as empty: an empty body is then a
    // failure whose text is one LF, and a query reply that ends after "ok!" has an unusable header.
    if (m_state == State::FirstLine || m_state == State::Header) {
        OnLine(std::string_view());
    }
    if (m_state == State::Rows) {
        if (m_extended) {
            // Without its last line an extended reply was cut off: the rows so far are not the result.
            Fail(ReplyOutcome::Broken, "Error: The reply was cut off before its last line (rows read: " +
                                           std::to_string(m_rowsRead) +
                                           "); the result is incomplete.");
            return;
        }
        m_result.ResetCursor();
    }
    m_state = State::Done;
}

bool CReplyReader::Handed(bool sinkGoesOn) {
    return sinkGoesOn || Fail(ReplyOutcome::Stopped, "Error: The reply was not read to its end.");
}

bool CReplyReader::HandOnRow() {
    ++m_rowsRead;
    if (m_sink == nullptr) {
        return true;
    }
    m_result.SeekRow(m_result.GetRowCount() - 1);
    const bool goOn = m_sink->OnRow(m_result);
    m_result.DropRows();
    return Handed(goOn);
}

bool CReplyReader::Fail(ReplyOutcome outcome, std::string text) {
    if (m_outcome == ReplyOutcome::FailureText && outcome == ReplyOutcome::TooLarge) {
        // A failure reply that runs past the limit keeps its own text, cut as far as it was read.
        TellLeftOut();
        m_state = State::Done;
        return false;
    }
    m_outcome = outcome;
    m_error = std::move(text);
    m_state = State::Done;
    return false;
}

bool CReplyReader::OnLine(std::string_view line, std::size_t dropped) {
    std::string withoutCr;
    if (m_extended && line.find('\r') != std::string_view::npos) {
        const bool failureLine =
            m_state == State::Rows && line.find('\t') == std::string_view::npos && line.starts_with("Error:");
        if ((m_state == State::Header || m_state == State::Rows) && !failureLine) {
            // Only a line end of CR LF may hold one; the gateway escapes every CR of a name or value.
            if (line.back() == '\r') {
                line.remove_suffix(1);
            }
            if (line.find('\r') != std::string_view::npos) {
                return Fail(ReplyOutcome::Broken,
                            "Error: The reply is damaged: " +
                                (m_state == State::Header ? std::string("the header")
                                                          : "row " + std::to_string(m_rowsRead + 1)) +
                                " holds a raw carriage return, which the gateway never sends.");
            }
        } else {
            // Elsewhere CRs are dropped as the plain grammar drops them.
            withoutCr.reserve(line.size());
            for (const char c : line) {
                if (c != '\r') {
                    withoutCr += c;
                }
            }
            line = withoutCr;
        }
    }
    switch (m_state) {
        case State::FirstLine:
            if (m_keepAlive && dropped == 0 && IsKeepAliveLine(line)) {
                return OnKeepAlive();
            }
            m_lastAnswerLine = std::chrono::steady_clock::now();
            if (!m_failedByStatus && dropped == 0 && line == "ok!") {
                if (!m_isQuery) {
                    if (m_extended) {
                        m_state = State::AffectedRows;
                        return true;
                    }
                    m_state = State::Done;
                    return false;
                }
                m_state = State::Header;
                return true;
            }
            m_outcome = ReplyOutcome::FailureText;
            m_error.clear();
            KeepFailureLine(line, dropped);
            m_state = State::FailureLines;
            return true;
        case State::AffectedRows:
            m_affectedRows = dropped == 0 ? ParseCount(line) : -1;
            m_state = State::Done;
            return false;
        case State::Header:
            if (dropped > 0) {
                return Fail(ReplyOutcome::TooLarge, TooLargeReplyText());
            }
            if (!(m_extended ? m_result.ParseEscapedHeader(line) : m_result.ParseHeader(line))) {
                return Fail(ReplyOutcome::BadFieldList, "Field list is bad");
            }
            m_state = State::Rows;
            return m_sink == nullptr || Handed(m_sink->OnColumns(m_result));
        case State::Rows:
            if (dropped > 0) {
                return Fail(ReplyOutcome::TooLarge, TooLargeReplyText());
            }
            if (m_extended) {
                return OnExtendedRow(line);
            }
            if (!m_result.AddRow(line)) {
                // Holding part of the result would pass a cut-short result off as the whole one.
                return Fail(ReplyOutcome::TooLarge, TooLargeText(m_result.GetRowCount()));
            }
            // Every row line carries a TAB-ended field for each column: one with fewer was damaged or cut.
            if (m_result.FieldsOfLastLine() < static_cast<std::size_t>(m_result.GetColumnCount())) {
                return Fail(ReplyOutcome::Broken, "Error: The reply is damaged: row " +
                                                      std::to_string(m_rowsRead + 1) + " holds " +
                                                      std::to_string(m_result.FieldsOfLastLine()) + " of the " +
                                                      std::to_string(m_result.GetColumnCount()) +
                                                      " fields of its header.");
            }
            return HandOnRow();
        case State::FailureLines:
            KeepFailureLine(line, dropped);
            return true;
        case State::Done:
            break;
    }
    return false;
}

bool CReplyReader::OnKeepAlive() {
    ++m_keepAliveLines;
    if (m_keepAliveLimit.count() > 0 && std::chrono::steady_clock::now() - m_lastAnswerLine >= m_keepAliveLimit) {
        const long long seconds = m_keepAliveLimit.count();
        return Fail(ReplyOutcome::Broken,
                    "Error: The gateway has sent only keep-alive lines for " + std::to_string(seconds) +
                        (seconds == 1 ? " second" : " seconds") +
                        (m_state == State::FirstLine ? ", and no answer yet"
                                                     : " since row " + std::to_string(m_rowsRead)) +
                        ": MySQL is still at work on the statement (or waits for a lock), and the wait was "
                        "ended; whether the statement has run is not known.");
    }
    return true;
}

bool CReplyReader::OnExtendedRow(std::string_view line) {
    if (m_keepAlive && IsKeepAliveLine(line)) {
        return OnKeepAlive();
    }
    m_lastAnswerLine = std::chrono::steady_clock::now();
    if (line.find('\t') == std::string_view::npos) {
        if (line.starts_with(END_LINE)) {
            const long long count = ParseCount(line.substr(END_LINE.size()));
            if (count != m_rowsRead) {
                return Fail(ReplyOutcome::Broken, "Error: The reply is damaged: its last line \"" +
                                                      std::string(line) + "\" does not match the " +
                                                      std::to_string(m_rowsRead) + " rows read.");
            }
            m_result.ResetCursor();
            m_state = State::Done;
            return false;
        }
        if (line.starts_with("Error:")) {
            // The gateway met a failure after it had begun to send rows: the reply is that failure.
            m_outcome = ReplyOutcome::FailureText;
            m_error.clear();
            KeepFailureLine(line);
            m_state = State::FailureLines;
            return true;
        }
    }
    switch (m_result.AddEscapedRow(line)) {
        case CResultSet::RowStatus::Added:
            return HandOnRow();
        case CResultSet::RowStatus::TooLarge:
            return Fail(ReplyOutcome::TooLarge, TooLargeText(m_result.GetRowCount()));
        case CResultSet::RowStatus::Malformed:
            break;
    }
    return Fail(ReplyOutcome::Broken, "Error: The reply is damaged: row " +
                                          std::to_string(m_rowsRead + 1) +
                                          " does not hold one escaped value for each of its " +
                                          std::to_string(m_result.GetColumnCount()) + " columns.");
}
