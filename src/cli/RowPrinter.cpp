/*
 * Passes a result from the reply to the row writer, one row at a time. OnColumns must come first:
 * it settles the titles and sizes the two arrays that OnRow refills for each row. Both return
 * false once the output has failed. A run ends with either Finish or Abandon, and only Finish
 * closes the format.
 */
#include "cli/RowPrinter.h"

#include "cli/ProgressLine.h"

CRowPrinter::CRowPrinter(OutputFormat format, std::FILE* stream, std::vector<std::string> labels,
                         CProgressLine& progress)
    : m_out(FileSink(stream)), m_writer(format, m_out), m_labels(std::move(labels)), m_progress(progress) {}

bool CRowPrinter::OnColumns(const CResultSet& rows) {
    m_progress.Clear();
    const int columnCount = rows.GetColumnCount();
    if (static_cast<int>(m_labels.size()) != columnCount) {
        m_labels.clear();
        for (int i = 0; i < columnCount; ++i) {
            std::string name;
            rows.GetColumnName(i, name);
            m_labels.push_back(name);
        }
    }
    m_values.resize(static_cast<std::size_t>(columnCount));
    // A plain bool array, since std::vector<bool> packs its bits and can't back the span that
    // OnRow passes.
    m_nulls.reset(new bool[static_cast<std::size_t>(columnCount)]());
    m_writer.Begin(std::move(m_labels));
    m_started = true;
    return !m_out.Failed();
}

bool CRowPrinter::OnRow(const CResultSet& rows) {
    // Values go from the reply's row to the output block without a copy of their own.
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        m_values[i] = rows.ValueView(static_cast<int>(i));
        m_nulls[i] = rows.IsNull(static_cast<int>(i));
    }
    m_writer.Row(m_values, std::span<const bool>(m_nulls.get(), m_values.size()));
    ++m_rows;
    return !m_out.Failed();
}

bool CRowPrinter::Finish() {
    m_writer.End();
    return m_out.Flush();
}

void CRowPrinter::Abandon() {
    m_out.Flush();
}
