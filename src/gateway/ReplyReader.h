#pragma once

#include <string>
#include <string_view>

#include "gateway/ResultSet.h"

// Cuts a reply body that arrives in chunks into lines: a line feed ends a line, every carriage return
// is dropped wherever it stands, and the last line may lack its line feed. Only the unfinished tail of
// a chunk is copied; whole lines are handed on straight from the chunk when they hold no CR.
class CLineAssembler {
  public:
    // Hands every line that the chunk completes to onLine(std::string_view) -> bool; returns false
    // as soon as onLine does (the rest of the chunk is then left unread).
    template <typename OnLine>
    bool Feed(std::string_view chunk, OnLine&& onLine);
    // At the end of the body: hands on the unfinished last line, if there is one.
    template <typename OnLine>
    bool Finish(OnLine&& onLine);

    // Bytes of the unfinished line held so far.
    std::size_t CarryBytes() const { return m_carry.size(); }

  private:
    void AppendWithoutCr(std::string_view piece);

    std::string m_carry;
};

// The most of a failure reply that is kept as its error text; the rest is counted and told, not kept.
inline constexpr std::size_t ERROR_TEXT_MAX = 64 * 1024;

// The memory one reply may take in the client (rows, the unfinished line, the error text): a quarter of
// this machine's memory (256 MiB at least), so that a hostile or broken server ends a request with an
// error, not the program.
std::size_t DefaultReplyMemoryLimit();

// What a reply said, once it has been read to its end (or as far as it needs to be).
enum class ReplyOutcome {
    Success,       // "ok!" (and for a query, a header and rows in the result)
    FailureText,   // the first line was not "ok!": the error text is the whole reply
    BadFieldList,  // a query reply without a usable header line
    TooLarge,      // a row that the result set cannot hold; the reply was not read further
    Stopped,       // the row sink wanted no more; the reply was not read further
    Broken,        // an extended reply that ended early, or held a line of the wrong shape
};

// Takes the rows of a query one by one as the reply is read, so that a result of any size is handed on
// in the memory of one row. Each returns false to stop the reading.
class CRowSink {
  public:
    virtual ~CRowSink() = default;
    // The header has been read: GetColumnCount and GetColumnName of rows give the columns.
    virtual bool OnColumns(const CResultSet& rows) = 0;
    // The next row, under the cursor of rows (ValueView, IsNull); it is gone once this returns.
    virtual bool OnRow(const CResultSet& rows) = 0;
};

// The request header by which the client offers the extended reply, and the response header by which
// a gateway says that it answers in it.
inline constexpr std::string_view EXTENDED_REPLY_HEADER = "X-Keelwick-Reply";
inline constexpr std::string_view EXTENDED_REPLY_VERSION = "2";
// The request header by which the client offers reply 3 as well: the extended reply with keep-alive
// lines. A header of its own, because a gateway that knows only reply 2 looks for exactly "2" above.
inline constexpr std::string_view NEWEST_REPLY_HEADER = "X-Keelwick-Reply-Max";
inline constexpr std::string_view KEEP_ALIVE_REPLY_VERSION = "3";
// The reply that a response header line marks: 2, 3, or 0 when it is no mark this client reads.
int ExtendedReplyVersion(std::string_view line);
// Whether a response header line is one that marks an extended reply (2 or 3).
bool IsExtendedReplyHeader(std::string_view line);

// Reads one gateway reply by its grammar as the body arrives. A query builds its result in a result
// set of its own, so that the caller's current result stays whole until the reply has ended well.
//
// The extended reply keeps the first line "ok!" and the TAB-ended fields, and adds: every name and
// value escaped in MySQL's convention (\\ \t \n \r \0, \N for NULL), so that each row line holds
// exactly one TAB per column; after the rows a last line "end! " and the row count, without which the
// reply counts as cut off; a line "Error: ..." in place of a row, for a failure met after rows were
// sent; and for a statement, the number of affected rows on the line after "ok!".
class CReplyReader {
  public:
    // With a sink, the rows of a query go to it instead of staying in the result.
    explicit CReplyReader(bool isQuery, CRowSink* sink = nullptr) : m_isQuery(isQuery), m_sink(sink) {}

    // The memory the reply may take (DefaultReplyMemoryLimit() unless told); past it the reply fails as
    // TooLarge.
    void SetMemoryLimit(std::size_t bytes) { m_memoryLimit = bytes; }

    // Which grammar the body follows; told before the body's first byte (from the response headers).
    void SetExtended(bool extended) { m_extended = extended; }
    bool IsExtended() const { return m_extended; }
    // Reply 3: lines "wait!" before the first line and among the rows are the gateway's keep-alive,
    // skipped. Told with SetExtended, before the body's first byte.
    void SetKeepAliveLines(bool keepAlive) { m_keepAlive = keepAlive; }

    // Feeds one chunk of the body; false when no more of the body is needed.
    bool Feed(std::string_view chunk);
    // The body has ended; settles what an unfinished reply means.
    void Finish();

    ReplyOutcome Outcome() const { return m_outcome; }
    // The failure text (every line, each ended by LF, up to ERROR_TEXT_MAX bytes and then a line that says
    // how much was left out), "Field list is bad", or the client's own "Error: " sentence for a reply too
    // large to hold; empty after success.
    const std::string& ErrorText() const { return m_error; }
    // The query's result; meaningful after a successful query only.
    CResultSet& Result() { return m_result; }
    // The rows a statement changed, as an extended reply tells it; -1 when the reply did not say.
    long long AffectedRows() const { return m_affectedRows; }

  private:
    enum class State { FirstLine, AffectedRows, Header, Rows, FailureLines, Done };
    bool OnLine(std::string_view line);
    // Gives the row just added to the sink, then drops it.
    bool HandOnRow();
    // Settles the reading as stopped when the sink wanted no more.
    bool Handed(bool sinkGoesOn);
    bool OnExtendedRow(std::string_view line);
    bool Fail(ReplyOutcome outcome, std::string text);
    void KeepFailureLine(std::string_view line);
    void TellLeftOut();

    bool m_isQuery;
    CRowSink* m_sink;
    bool m_extended = false;
    bool m_keepAlive = false;
    long long m_affectedRows = -1;
    // Rows read so far; the result holds them all only when no sink takes them.
    long long m_rowsRead = 0;
    State m_state = State::FirstLine;
    ReplyOutcome m_outcome = ReplyOutcome::Success;
    std::string m_error;
    unsigned long long m_errorLeftOut = 0;  // bytes of a failure reply past ERROR_TEXT_MAX
    std::size_t m_memoryLimit = DefaultReplyMemoryLimit();
    CResultSet m_result;
    CLineAssembler m_lines;
};

template <typename OnLine>
bool CLineAssembler::Feed(std::string_view chunk, OnLine&& onLine) {
    while (!chunk.empty()) {
        const void* lf = std::char_traits<char>::find(chunk.data(), chunk.size(), '\n');
        if (lf == nullptr) {
            AppendWithoutCr(chunk);
            return true;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
        const std::string_view piece = chunk.substr(0, length);
        chunk.remove_prefix(length + 1);
        bool goOn = true;
        if (m_carry.empty() && piece.find('\r') == std::string_view::npos) {
            goOn = onLine(piece);
        } else {
            AppendWithoutCr(piece);
            goOn = onLine(std::string_view(m_carry));
            m_carry.clear();
        }
        if (!goOn) {
            return false;
        }
    }
    return true;
}

template <typename OnLine>
bool CLineAssembler::Finish(OnLine&& onLine) {
    if (m_carry.empty()) {
        return true;
    }
    const bool goOn = onLine(std::string_view(m_carry));
    m_carry.clear();
    return goOn;
}
