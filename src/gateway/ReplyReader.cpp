#include "gateway/ReplyReader.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::string_view END_LINE = "end! ";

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

}  // namespace

bool IsExtendedReplyHeader(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon != std::string_view::npos &&
           EqualsIgnoringCase(Trimmed(line.substr(0, colon)), EXTENDED_REPLY_HEADER) &&
           Trimmed(line.substr(colon + 1)) == EXTENDED_REPLY_VERSION;
}

void CLineAssembler::AppendWithoutCr(std::string_view piece) {
    while (!piece.empty()) {
        const void* cr = std::memchr(piece.data(), '\r', piece.size());
        if (cr == nullptr) {
            m_carry.append(piece);
            return;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(cr) - piece.data());
        m_carry.append(piece.substr(0, length));
        piece.remove_prefix(length + 1);
    }
}

bool CReplyReader::Feed(std::string_view chunk) {
    if (m_state == State::Done) {
        return false;
    }
    return m_lines.Feed(chunk, [this](std::string_view line) { return OnLine(line); });
}

void CReplyReader::Finish() {
    if (m_state == State::Done) {
        return;
    }
    if (!m_lines.Finish([this](std::string_view line) { return OnLine(line); })) {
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
                                           std::to_string(m_result.GetRowCount()) +
                                           "); the result is incomplete.");
            return;
        }
        m_result.ResetCursor();
    }
    m_state = State::Done;
}

bool CReplyReader::Fail(ReplyOutcome outcome, std::string text) {
    m_outcome = outcome;
    m_error = std::move(text);
    m_state = State::Done;
    return false;
}

bool CReplyReader::OnLine(std::string_view line) {
    switch (m_state) {
        case State::FirstLine:
            if (line == "ok!") {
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
            m_error.assign(line);
            m_error += '\n';
            m_state = State::FailureLines;
            return true;
        case State::AffectedRows:
            m_affectedRows = ParseCount(line);
            m_state = State::Done;
            return false;
        case State::Header:
            if (!(m_extended ? m_result.ParseEscapedHeader(line) : m_result.ParseHeader(line))) {
                return Fail(ReplyOutcome::BadFieldList, "Field list is bad");
            }
            m_state = State::Rows;
            return true;
        case State::Rows:
            if (m_extended) {
                return OnExtendedRow(line);
            }
            if (!m_result.AddRow(line)) {
                // Holding part of the result would pass a cut-short result off as the whole one.
                return Fail(ReplyOutcome::TooLarge, TooLargeText(m_result.GetRowCount()));
            }
            return true;
        case State::FailureLines:
            m_error.append(line);
            m_error += '\n';
            return true;
        case State::Done:
            break;
    }
    return false;
}

bool CReplyReader::OnExtendedRow(std::string_view line) {
    if (line.find('\t') == std::string_view::npos) {
        if (line.starts_with(END_LINE)) {
            const long long count = ParseCount(line.substr(END_LINE.size()));
            if (count != m_result.GetRowCount()) {
                return Fail(ReplyOutcome::Broken, "Error: The reply is damaged: its last line \"" +
                                                      std::string(line) + "\" does not match the " +
                                                      std::to_string(m_result.GetRowCount()) + " rows read.");
            }
            m_result.ResetCursor();
            m_state = State::Done;
            return false;
        }
        if (line.starts_with("Error:")) {
            // The gateway met a failure after it had begun to send rows: the reply is that failure.
            m_outcome = ReplyOutcome::FailureText;
            m_error.assign(line);
            m_error += '\n';
            m_state = State::FailureLines;
            return true;
        }
    }
    switch (m_result.AddEscapedRow(line)) {
        case CResultSet::RowStatus::Added:
            return true;
        case CResultSet::RowStatus::TooLarge:
            return Fail(ReplyOutcome::TooLarge, TooLargeText(m_result.GetRowCount()));
        case CResultSet::RowStatus::Malformed:
            break;
    }
    return Fail(ReplyOutcome::Broken, "Error: The reply is damaged: row " +
                                          std::to_string(static_cast<long long>(m_result.GetRowCount()) + 1) +
                                          " does not hold one escaped value for each of its " +
                                          std::to_string(m_result.GetColumnCount()) + " columns.");
}
