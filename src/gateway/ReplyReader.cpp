#include "gateway/ReplyReader.h"

#include <cstdint>
#include <cstring>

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
        m_result.ResetCursor();
    }
    m_state = State::Done;
}

bool CReplyReader::Handed(bool sinkGoesOn) {
    if (!sinkGoesOn) {
        m_outcome = ReplyOutcome::Stopped;
        m_error = "Error: The reply was not read to its end.";
        m_state = State::Done;
    }
    return sinkGoesOn;
}

bool CReplyReader::HandOnRow() {
    m_result.SeekRow(m_result.GetRowCount() - 1);
    const bool goOn = m_sink->OnRow(m_result);
    m_result.DropRows();
    return Handed(goOn);
}

bool CReplyReader::OnLine(std::string_view line) {
    switch (m_state) {
        case State::FirstLine:
            if (line == "ok!") {
                if (!m_isQuery) {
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
        case State::Header:
            if (!m_result.ParseHeader(line)) {
                m_outcome = ReplyOutcome::BadFieldList;
                m_error = "Field list is bad";
                m_state = State::Done;
                return false;
            }
            m_state = State::Rows;
            return m_sink == nullptr || Handed(m_sink->OnColumns(m_result));
        case State::Rows:
            if (!m_result.AddRow(line)) {
                // Holding part of the result would pass a cut-short result off as the whole one.
                m_outcome = ReplyOutcome::TooLarge;
                m_error = m_result.GetRowCount() == INT32_MAX
                              ? "Error: The reply holds more rows than the client can hold (2147483647)."
                              : "Error: A row of the reply is larger than the client can hold (4 GiB).";
                m_state = State::Done;
                return false;
            }
            return m_sink == nullptr || HandOnRow();
        case State::FailureLines:
            m_error.append(line);
            m_error += '\n';
            return true;
        case State::Done:
            break;
    }
    return false;
}
