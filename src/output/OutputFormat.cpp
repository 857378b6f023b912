/*
 * Turns rows of text into TSV, CSV or JSON and gathers the bytes in one block before a sink takes
 * them. A CRowWriter is driven by Begin, then Row for each row, then End, and appends to a
 * COutputBuffer that it only refers to. Begin must come first, because Row pairs its values by
 * position with the JSON keys stored there. A sink's failure is kept in the buffer and not
 * reported by Append, so a caller learns of it from Flush or Failed. ColumnLabels prepares names
 * that can serve as the header.
 */
#include "output/OutputFormat.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "gateway/ShownText.h"
#include "gateway/ValueEscape.h"

// The match is exact, so "TSV" gives nullopt. TsvRaw and SpreadsheetCsv have no name here.
std::optional<OutputFormat> ParseOutputFormat(std::string_view name) {
    if (name == "tsv") {
        return OutputFormat::Tsv;
    }
    if (name == "csv") {
        return OutputFormat::Csv;
    }
    if (name == "json") {
        return OutputFormat::Json;
    }
    return std::nullopt;
}

// A capacity of 0 becomes 1: with no room at all, Append would copy 0 bytes a turn and never end.
COutputBuffer::COutputBuffer(Sink sink, std::size_t capacity)
    : m_sink(std::move(sink)),
      m_data(new char[capacity == 0 ? 1 : capacity]),
      m_capacity(capacity == 0 ? 1 : capacity) {}

// The result of this last flush is lost, so a caller that must know of a failure calls Flush
// first. Whatever the sink refers to has to outlive the buffer.
COutputBuffer::~COutputBuffer() {
    Flush();
}

void COutputBuffer::Drain() {
    if (m_used > 0 && !m_failed) {
        // Cleared so that a sink that fails without setting errno leaves 0, not the number of some
        // earlier error.
        errno = 0;
        if (!m_sink(std::string_view(m_data.get(), m_used))) {
            // Taken at once: whatever runs before the caller reports the failure may change errno.
            m_errorNumber = errno;
            m_failed = true;
        }
    }
    // Emptied after a failure too: Append counts on finding room after a drain, and the bytes are
    // dropped.
    m_used = 0;
}

// Text larger than the room left is split over blocks: with a capacity of 4, "abcdef" hands on
// "abcd" and keeps "ef". A block that is just full waits for the next byte or a flush.
void COutputBuffer::Append(std::string_view text) {
    while (!text.empty()) {
        if (m_used == m_capacity) {
            Drain();
        }
        const std::size_t n = std::min(text.size(), m_capacity - m_used);
        std::memcpy(m_data.get() + m_used, text.data(), n);
        m_used += n;
        text.remove_prefix(n);
    }
}

bool COutputBuffer::Flush() {
    Drain();
    return !m_failed;
}

COutputBuffer::Sink FileSink(std::FILE* file) {
    // Flushing with each block brings out a write error that stdio would otherwise hold back until
    // later. The stream is not closed here and must stay open as long as the sink is used.
    return [file](std::string_view block) {
        return std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0;
    };
}

void AppendJsonString(COutputBuffer& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out.Append('"');
    std::size_t plain = 0;  // start of the run of bytes that go out unchanged
    std::size_t i = 0;
    // The bytes from plain up to i are still unwritten. Each escape first writes that run, then
    // moves plain past the escaped byte, so nothing is lost or written twice.
    auto flushPlain = [&] { out.Append(text.substr(plain, i - plain)); };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            // A length of 0 means that no sequence is accepted at i. Only this one byte is then
            // escaped, and the scan goes on at the next.
            if (length > 0) {
                i += length;
                continue;
            }
            flushPlain();
            const char escape[] = {'\\', 'u', 'd', 'c', HEX[c >> 4], HEX[c & 0xF]};
            out.Append(std::string_view(escape, sizeof escape));
            plain = ++i;
            continue;
        }
        flushPlain();
        switch (c) {
            case '"':
                out.Append("\\\"");
                break;
            case '\\':
                out.Append("\\\\");
                break;
            case '\n':
                out.Append("\\n");
                break;
            case '\r':
                out.Append("\\r");
                break;
            case '\t':
                out.Append("\\t");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                out.Append(std::string_view(escape, sizeof escape));
            }
        }
        plain = ++i;
    }
    flushPlain();
    out.Append('"');
}

namespace {

// A number as a spreadsheet reads one: an optional sign, digits with at most one point, an exponent.
bool IsPlainNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A sign or a point alone is no number, while ".5" and "5." both pass.
    if (digits == 0) {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
        }
        if (i == start) {
            return false;
        }
    }
    // Anything left over makes it no number: "-12.5" is read to its end, but "-1+2" stops at the
    // second sign and so counts as a formula.
    return i == text.size();
}

// Whether a spreadsheet would evaluate the cell: it begins with a byte that starts a formula.
bool StartsFormula(std::string_view value) {
    static constexpr std::string_view FORMULA_START("=+-@\t\r");
    return !value.empty() && FORMULA_START.find(value.front()) != std::string_view::npos && !IsPlainNumber(value);
}

}  // namespace

void CRowWriter::CsvField(std::string_view value) {
    // The quote that makes a cell text goes first, inside the field's double quotes where there are any.
    const bool formula = m_format == OutputFormat::SpreadsheetCsv && StartsFormula(value);
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        if (formula) {
            m_out.Append('\'');
        }
        m_out.Append(value);
        return;
    }
    // The added quote mark does not itself call for double quotes, but a comma in the formula
    // does: =SUM(A1,B1) becomes "'=SUM(A1,B1)".
    m_out.Append(formula ? "\"'" : "\"");
    std::size_t start = 0;
    // Each piece runs up to and including a double quote, which is then written once more: a"b
    // goes out as "a""b".
    for (std::size_t quote = value.find('"'); quote != std::string_view::npos;
         quote = value.find('"', start)) {
        m_out.Append(value.substr(start, quote + 1 - start));
        m_out.Append('"');
        start = quote + 1;
    }
    m_out.Append(value.substr(start));
    m_out.Append('"');
}

// Writes header and rows alike, so column names are escaped as values are. The length given with
// the TSV set keeps its NUL, which would otherwise end the literal.
void CRowWriter::DelimitedLine(std::span<const std::string_view> fields, std::span<const bool> nulls) {
    // The bytes that mariadb --batch escapes; it leaves CR as it is.
    static constexpr ByteSet TSV_SPECIAL(std::string_view("\\\t\n\0", 4));
    const bool csv = m_format == OutputFormat::Csv || m_format == OutputFormat::SpreadsheetCsv;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            m_out.Append(csv ? ',' : '\t');
        }
        // nulls may be empty or shorter than fields; a field beyond its end counts as not NULL.
        const bool isNull = i < nulls.size() && nulls[i];
        if (csv) {
            if (!isNull) {
                CsvField(fields[i]);
            }
        } else if (isNull) {
            m_out.Append("NULL");
        } else if (m_format == OutputFormat::Tsv) {
            EmitEscaped(fields[i], TSV_SPECIAL, [this](std::string_view piece) { m_out.Append(piece); });
        } else {
            m_out.Append(fields[i]);
        }
    }
    m_out.Append(csv ? "\r\n" : "\n");
}

void CRowWriter::Begin(std::vector<std::string> columnNames) {
    switch (m_format) {
        case OutputFormat::Tsv:
        case OutputFormat::TsvRaw:
        case OutputFormat::Csv:
        case OutputFormat::SpreadsheetCsv: {
            const std::vector<std::string_view> names(columnNames.begin(), columnNames.end());
            DelimitedLine(names, {});
            break;
        }
        case OutputFormat::Json: {
            // Keys are escaped once here rather than once per row.
            m_jsonKeys.clear();
            std::string key;
            for (const std::string& name : columnNames) {
                key.clear();
                COutputBuffer keyBuffer([&key](std::string_view block) {
                    key.append(block);
                    return true;
                });
                AppendJsonString(keyBuffer, name);
                // Until this flush the bytes are only in keyBuffer, and key would still be empty
                // when it is read below.
                keyBuffer.Flush();
                m_jsonKeys.push_back(key + ":");
            }
            m_out.Append('[');
            break;
        }
    }
    m_anyRow = false;
}

void CRowWriter::Row(std::span<const std::string_view> values, std::span<const bool> nulls) {
    switch (m_format) {
        case OutputFormat::Tsv:
        case OutputFormat::TsvRaw:
        case OutputFormat::Csv:
        case OutputFormat::SpreadsheetCsv:
            DelimitedLine(values, nulls);
            break;
        case OutputFormat::Json:
            // The separator goes before a row, not after it, since a row cannot know whether
            // another follows.
            m_out.Append(m_anyRow ? ",\n{" : "\n{");
            // Values without a key are dropped, so a Row before any Begin writes an empty object.
            for (std::size_t i = 0; i < values.size() && i < m_jsonKeys.size(); ++i) {
                if (i > 0) {
                    m_out.Append(',');
                }
                m_out.Append(m_jsonKeys[i]);
                if (i < nulls.size() && nulls[i]) {
                    m_out.Append("null");
                } else {
                    AppendJsonString(m_out, values[i]);
                }
            }
            m_out.Append('}');
            break;
    }
    m_anyRow = true;
}

void CRowWriter::End() {
    if (m_format == OutputFormat::Json) {
        // With no rows the bracket closes on the same line, giving [] and a line end.
        m_out.Append(m_anyRow ? "\n]\n" : "]\n");
    }
}

std::vector<std::string> ColumnLabels(const std::vector<OutputColumn>& columns, LabelQualifier qualifier) {
    std::map<std::string, int> uses;
    std::map<char, std::string> tables;
    for (const OutputColumn& column : columns) {
        ++uses[column.name];
        // emplace keeps the first table name seen for an alias.
        tables.emplace(column.alias, column.table);
    }
    bool byTable = qualifier == LabelQualifier::Table;
    if (byTable) {
        std::map<std::string, int> aliasesOfTable;
        for (const auto& [alias, table] : tables) {
            // A missing table name, or one name under both aliases, turns the table qualifier off
            // for the whole list: orders checked against itself gives a.id and b.id, not orders.id
            // twice.
            byTable = byTable && !table.empty() && ++aliasesOfTable[table] == 1;
        }
    }
    std::vector<std::string> labels;
    labels.reserve(columns.size());
    for (const OutputColumn& column : columns) {
        if (uses[column.name] == 1) {
            labels.push_back(column.name);
        } else {
            // With columns id and total of orders and id of customers, the labels by table are
            // orders.id, total and customers.id.
            labels.push_back((byTable ? column.table : std::string(1, column.alias)) + "." + column.name);
        }
    }
    return labels;
}
