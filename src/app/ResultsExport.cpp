#include "app/ResultsExport.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/ResultsModel.h"

namespace {

// Below this many rows the file is written at once; above, in slices of this many behind a progress box.
constexpr int kRowsWithoutProgress = 50000;
constexpr int kRowsPerSlice = 20000;

// The file must be open beforehand, since the constructor already writes the header. Members
// initialise in declaration order, so m_out has to stay above m_writer, which is built on it.
class CListWriter {
  public:
    CListWriter(const CResultsModel& model, QSaveFile& file, OutputFormat format)
        : m_model(model),
          m_file(file),
          m_out([this](std::string_view block) {
              // A short write counts as a failure too.
              return m_file.write(block.data(), static_cast<qint64>(block.size())) ==
                     static_cast<qint64>(block.size());
          }),
          m_writer(format, m_out) {
        m_model.WriteHeader(m_writer, true);
    }

    // Writes the next rows, up to count; true when every row is written.
    bool WriteSome(int count) {
        // With 50,001 rows and slices of 20,000, m_next stops at 20,000, 40,000 and 50,001, and
        // the third call returns true.
        const int end = std::min(m_model.GetItemCount(), m_next + count);
        for (; m_next < end && !m_out.Failed(); ++m_next) {
            // m_next is a position in the shown order; ItemAt turns it into the item, so a sorted
            // list exports sorted.
            m_model.WriteItem(m_writer, m_model.ItemAt(m_next), true);
        }
        return m_next >= m_model.GetItemCount();
    }
    // Closes the format and hands on the last block; false when any block could not be written.
    bool Finish() {
        m_writer.End();
        return m_out.Flush();
    }
    bool Failed() const { return m_out.Failed(); }
    int Written() const { return m_next; }

  private:
    const CResultsModel& m_model;
    QSaveFile& m_file;
    COutputBuffer m_out;
    CRowWriter m_writer;
    int m_next = 0;
};

}  // namespace

std::optional<OutputFormat> ExportFormatOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("tsv")) {
        return OutputFormat::Tsv;
    }
    if (suffix == QLatin1String("csv")) {
        // A .csv file is for a spreadsheet: no value of the database may become a formula there.
        return OutputFormat::SpreadsheetCsv;
    }
    if (suffix == QLatin1String("json")) {
        return OutputFormat::Json;
    }
    return std::nullopt;
}

QString ExportResults(QWidget* owner, const CResultsModel& model, const QString& path, OutputFormat format,
                      bool* cancelled) {
    if (cancelled) {
        *cancelled = false;
    }
    // The file is written beside its target and renamed over it, which would put a regular file in the
    // place of a FIFO or a device (/dev/full, as root) and report success for bytes that never went
    // there. So only a regular file, or a new one, is a target.
    using std::filesystem::file_type;
    std::error_code statusError;
    const file_type type = std::filesystem::status(std::filesystem::path(path.toStdU16String()), statusError).type();
    if (type != file_type::regular && type != file_type::not_found && type != file_type::none) {
        return QStringLiteral("The file %1 could not be written: it is %2, not a regular file; Export writes "
                              "only regular files.")
            .arg(path, type == file_type::directory ? QStringLiteral("a folder")
                       : type == file_type::fifo    ? QStringLiteral("a FIFO")
                       : type == file_type::socket  ? QStringLiteral("a socket")
                                                    : QStringLiteral("a device"));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral("The file %1 could not be written: %2.").arg(path, file.errorString());
    }
    CListWriter writer(model, file, format);
    bool stopped = false;
    if (model.GetItemCount() <= kRowsWithoutProgress) {
        writer.WriteSome(model.GetItemCount());
    } else {
        QProgressDialog progress(QStringLiteral("Exporting rows."), QStringLiteral("Cancel"), 0,
                                 model.GetItemCount(), owner);
        progress.setWindowTitle(QStringLiteral("Export"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        for (QLabel* label : progress.findChildren<QLabel*>()) {
            label->setAccessibleName(QStringLiteral("Exporting rows."));
        }
        for (QProgressBar* bar : progress.findChildren<QProgressBar*>()) {
            bar->setAccessibleName(QStringLiteral("Rows written"));
        }
        for (QPushButton* button : progress.findChildren<QPushButton*>()) {
            button->setAccessibleName(button->text());
        }
        // Each slice runs from the box's own loop, so that the box paints and its Cancel is heard
        // between slices.
        QTimer slices;
        slices.setInterval(0);
        QObject::connect(&slices, &QTimer::timeout, &progress, [&] {
            const bool done = writer.WriteSome(kRowsPerSlice);
            progress.setValue(writer.Written());
            if (done || writer.Failed()) {
                slices.stop();
                progress.accept();
            }
        });
        QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
            slices.stop();
            stopped = true;
        });
        slices.start();
        progress.exec();
        stopped = stopped || progress.wasCanceled();
    }
    if (stopped) {
        file.cancelWriting();
        if (cancelled) {
            *cancelled = true;
        }
        return {};
    }
    if (!writer.Finish() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return QStringLiteral("The file %1 could not be written: %2.").arg(path, reason);
    }
    return {};
}
