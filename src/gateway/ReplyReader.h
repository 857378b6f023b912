#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/ResultSet.h"

// Cuts a reply body that arrives in chunks into lines: a line feed ends a line, every carriage return
// is dropped wherever it stands, and the last line may lack its line feed. Only the unfinished tail of
// a chunk is copied; whole lines are handed on straight from the chunk when they hold no CR.
//
// A line that has to be held while it arrives is held up to a cap, so that what it costs is bounded before
// its LF comes: the bytes past the cap are counted (DroppedBytes), not kept.
class CLineAssembler {
  public:
    // Hands every line that the chunk completes to onLine(std::string_view) -> bool; returns false
    // as soon as onLine does (the rest of the chunk is then left unread).
    template <typename OnLine>
    bool Feed(std::string_view chunk, OnLine&& onLine);
    // At the end of the body: hands on the unfinished last line, if there is one.
    template <typename OnLine>
    bool Finish(OnLine&& onLine);

    // The most bytes of a line that are held; set between lines (no cap until set).
    void SetLineCap(std::size_t cap) { m_cap = cap; }
    // Keeps every CR in the lines instead of dropping it, for a grammar in which a raw CR is a fault.
    void KeepCarriageReturns(bool keep) { m_keepCr = keep; }
    // Bytes of the line being assembled, or of the one just handed on, that were past the cap.
    std::size_t DroppedBytes() const { return m_dropped; }
    // Whether a line has begun that no LF has ended yet.
    bool InLine() const { return !m_carry.empty() || m_dropped > 0; }

    // Memory of the unfinished line held so far.
    std::size_t CarryBytes() const { return m_carry.capacity(); }

  private:
    void Append(std::string_view piece);
    void Keep(std::string_view part);
    void LineHandedOn();

    std::string m_carry;
    std::size_t m_cap = static_cast<std::size_t>(-1);
    std::size_t m_dropped = 0;
    bool m_keepCr = false;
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
// The request header by which a client asks reply 3 for keep-alive lines this many milliseconds apart
// from the start, so that the gateway sees a cancel at once (it writes a line to learn that the client
// is gone); and the response header that then names the MySQL connection that runs the statement.
inline constexpr std::string_view ALIVE_CHECK_HEADER = "X-Keelwick-Keep-Alive-Ms";
inline constexpr std::string_view ALIVE_CHECK_MILLISECONDS = "250";
inline constexpr std::string_view CONNECTION_HEADER = "X-Keelwick-Connection";
// The reply that a response header line marks: 2, 3, or 0 when it is no mark this client reads.
int ExtendedReplyVersion(std::string_view line);
// Whether a response header line is one that marks an extended reply (2 or 3).
bool IsExtendedReplyHeader(std::string_view line);
// The value of a response header line of that name (any letter case), blanks around it dropped.
std::optional<std::string> HeaderValue(std::string_view line, std::string_view name);
// Whether a response header line tells the transport where the body ends (Content-Length, or chunks),
// so that a body cut short fails in the transport.
bool TellsBodyLength(std::string_view line);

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
    explicit CReplyReader(bool isQuery, CRowSink* sink = nullptr);

    // The memory the reply may take (DefaultReplyMemoryLimit() unless told); past it the reply fails as
    // TooLarge.
    void SetMemoryLimit(std::size_t bytes);

    // Which grammar the body follows; told before the body's first byte (from the response headers).
    void SetExtended(bool extended);
    bool IsExtended() const { return m_extended; }
    // Whether the transport knows where the body ends (a Content-Length or chunks), so that a body that
    // ended early never reaches the reader; told before the body's first byte. Without it a plain reply
    // that ends inside its header or a row is taken as cut off.
    void SetBodyLengthKnown(bool known) { m_lengthKnown = known; }
    // Whether the answer's status said it failed: the body is then a failure text from its first line on,
    // even one that reads "ok!"; told before the body's first byte.
    void SetFailedByStatus(bool failed) { m_failedByStatus = failed; }
    // Reply 3: lines "wait!" before the first line and among the rows are the gateway's keep-alive,
    // skipped. Told with SetExtended, before the body's first byte.
    void SetKeepAliveLines(bool keepAlive) { m_keepAlive = keepAlive; }
    // The longest the gateway may go on with keep-alive lines alone, since the reader was made or since
    // the last line of the answer; past it the reply fails as Broken (the statement may still run, so
    // its outcome is not known) and is not read further. Zero, the default, sets no bound.
    void SetKeepAliveLimit(std::chrono::seconds limit) { m_keepAliveLimit = limit; }

    // Feeds one chunk of the body; false when no more of the body is needed.
    bool Feed(std::string_view chunk);
    // The body has ended; settles what an unfinished reply means.
    void Finish();

    // The memory the reply takes so far: the unfinished line's buffer, the rows, the error text.
    std::size_t HeldBytes() const { return m_lines.CarryBytes() + m_result.HeldBytes() + m_error.capacity(); }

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
    // Takes one whole line (of which dropped bytes were past the line cap), then sets the cap of the next.
    bool TakeLine(std::string_view line, std::size_t dropped);
    bool OnLine(std::string_view line, std::size_t dropped = 0);
    // The most of the next line that is worth holding in the current state.
    std::size_t LineCap() const;
    // Gives the row just added to the sink, then drops it.
    bool HandOnRow();
    // Settles the reading as stopped when the sink wanted no more.
    bool Handed(bool sinkGoesOn);
    bool OnExtendedRow(std::string_view line);
    // Takes a keep-alive line: counts it, and ends the reading once the gateway has kept the request
    // alive for longer than the limit.
    bool OnKeepAlive();
    bool Fail(ReplyOutcome outcome, std::string text);
    std::string TooLargeReplyText() const;
    void KeepFailureLine(std::string_view line, std::size_t dropped = 0);
    void TellLeftOut();

    bool m_isQuery;
    CRowSink* m_sink;
    bool m_extended = false;
    bool m_lengthKnown = false;
    bool m_failedByStatus = false;
    bool m_keepAlive = false;
    std::chrono::seconds m_keepAliveLimit{0};
    long long m_keepAliveLines = 0;
    std::chrono::steady_clock::time_point m_lastAnswerLine = std::chrono::steady_clock::now();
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
            Append(chunk);
            return true;
        }
        const auto length = static_cast<std::size_t>(static_cast<const char*>(lf) - chunk.data());
        const std::string_view piece = chunk.substr(0, length);
        chunk.remove_prefix(length + 1);
        bool goOn = true;
        if (m_carry.empty() && m_dropped == 0 && (m_keepCr || piece.find('\r') == std::string_view::npos)) {
            goOn = onLine(piece);
        } else {
            Append(piece);
            goOn = onLine(std::string_view(m_carry));
            LineHandedOn();
        }
        if (!goOn) {
            return false;
        }
    }
    return true;
}

template <typename OnLine>
bool CLineAssembler::Finish(OnLine&& onLine) {
    if (!InLine()) {
        return true;
    }
    const bool goOn = onLine(std::string_view(m_carry));
    LineHandedOn();
    return goOn;
}
