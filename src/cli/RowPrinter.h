#pragma once

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/ReplyReader.h"
#include "output/OutputFormat.h"

class CProgressLine;

// Writes the rows of a query to a stream as the reply is read, so that the client holds one row and one
// output block whatever the size of the result.
class CRowPrinter final : public CRowSink {
  public:
    // labels: the column titles to write, used when the reply has as many columns; else the reply's
    // own column names are written. The progress line is cleared before the first output.
    CRowPrinter(OutputFormat format, std::FILE* stream, std::vector<std::string> labels, CProgressLine& progress);

    bool OnColumns(const CResultSet& rows) override;
    bool OnRow(const CResultSet& rows) override;

    // After a reply read to a good end: closes what the format opened. False when the output failed.
    bool Finish();
    // After a failed reply: hands on what was written so far, and leaves the format open (a JSON array
    // without its end), so that no reader takes the rows for the whole result.
    void Abandon();

    bool Started() const { return m_started; }
    bool OutputFailed() const { return m_out.Failed(); }
    int ErrorNumber() const { return m_out.ErrorNumber(); }
    long long RowCount() const { return m_rows; }

  private:
    COutputBuffer m_out;
    CRowWriter m_writer;
    std::vector<std::string> m_labels;
    CProgressLine& m_progress;
    std::vector<std::string_view> m_values;
    std::unique_ptr<bool[]> m_nulls;
    bool m_started = false;
    long long m_rows = 0;
};
