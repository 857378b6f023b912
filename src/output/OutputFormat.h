#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How rows are written for other programs to read.
//  - Tsv: as mariadb --batch writes it: TAB between values, LF after each line, and in names and values a
//    backslash escape for backslash, TAB, LF and NUL (\\ \t \n \0); a NULL is the word NULL.
//  - TsvRaw: as mariadb --batch --raw: the same without escapes, so a value's bytes go out as they are.
//  - Csv: RFC 4180: CR LF line ends; a value holding a comma, a double quote, CR or LF is put in double
//    quotes with every double quote doubled; a NULL is empty.
//  - SpreadsheetCsv: Csv for a spreadsheet to open: a value (or name) that begins with =, +, -, @, TAB or
//    CR, and is not a plain number such as -12.5, gets a leading ' so that no spreadsheet takes it for a
//    formula (OWASP's rule against CSV injection).
//  - Json: an array of objects, one per row, keys the column names and values strings, a NULL null. A
//    byte that is not part of UTF-8 (JSON text cannot carry it) is written as the escape \udcXX, XX its
//    value: the lone surrogate of Python's "surrogateescape" (PEP 383), which no UTF-8 text yields, so the
//    bytes can be had back exactly and are never silently replaced.
enum class OutputFormat { Tsv, Csv, Json, TsvRaw, SpreadsheetCsv };

std::optional<OutputFormat> ParseOutputFormat(std::string_view name);

// Gathers output in one large block and hands it on a block at a time, so that a million short rows cost a
// few hundred writes and no allocation each.
class COutputBuffer {
  public:
    // Told each full block; returns false when it could not take it (the buffer then drops further output).
    using Sink = std::function<bool(std::string_view block)>;

    explicit COutputBuffer(Sink sink, std::size_t capacity = 1 << 20);
    ~COutputBuffer();
    COutputBuffer(const COutputBuffer&) = delete;
    COutputBuffer& operator=(const COutputBuffer&) = delete;

    void Append(std::string_view text);
    void Append(char c) {
        if (m_used == m_capacity) {
            Drain();
        }
        m_data[m_used++] = c;
    }
    // Hands on what is gathered; false once any block could not be written.
    bool Flush();
    bool Failed() const { return m_failed; }
    // The errno that the sink left when a block first could not be written (0 when it left none).
    int ErrorNumber() const { return m_errorNumber; }

  private:
    void Drain();

    Sink m_sink;
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    bool m_failed = false;
    int m_errorNumber = 0;
};

// A sink that writes to a stdio stream with fwrite.
COutputBuffer::Sink FileSink(std::FILE* file);

class CRowWriter {
  public:
    CRowWriter(OutputFormat format, COutputBuffer& out) : m_format(format), m_out(out) {}
    virtual ~CRowWriter() = default;

    // Writes the header line (for JSON: remembers the keys).
    void Begin(std::vector<std::string> columnNames);
    // One row, as many values as Begin had names; nulls, when given, says which of them are NULL.
    void Row(std::span<const std::string_view> values, std::span<const bool> nulls = {});
    // Closes what the format opened; nothing for TSV and CSV.
    void End();

  private:
    // A TSV or CSV line: the fields with their separator, then the line end.
    void DelimitedLine(std::span<const std::string_view> fields, std::span<const bool> nulls);
    void CsvField(std::string_view value);

    OutputFormat m_format;
    COutputBuffer& m_out;
    std::vector<std::string> m_jsonKeys;  // already written as JSON strings with their colon
    bool m_anyRow = false;
};

// Appends text as a JSON string literal, quotes included.
void AppendJsonString(COutputBuffer& out, std::string_view text);

// Column labels for rows whose columns come from two tables (alias a and b): a name that occurs once is
// its own label; a name that occurs more than once is written with its qualifier wherever it occurs, so
// that every label is distinct and still says where it came from. The qualifier is the alias ("a.id",
// "b.id") or the table's name ("orders.id", "customers.id"); a table checked against itself has one name
// for both sides, and its columns keep the alias.
struct OutputColumn {
    char alias;  // 'a' or 'b'
    std::string name;
    std::string table = {};  // the table's name, where the caller knows it
    bool numeric = false;  // an integer or real field, whose values compare as numbers
};
enum class LabelQualifier { Alias, Table };
std::vector<std::string> ColumnLabels(const std::vector<OutputColumn>& columns,
                                      LabelQualifier qualifier = LabelQualifier::Alias);
