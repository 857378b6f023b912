// "Export..." of the main window: the whole results list to a file that the operator names.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "app/KeelwickDlg.h"
#include "ui/Numbers.h"
#include "app/ResultsExport.h"
#include "app/ResultsList.h"
#include "dialogs/MessageBox.h"

namespace {

// Asks for a file name, settles the format from its extension and hands the list's model to
// ExportResults. The filter table serves twice: its texts fill the dialog's type list, and its
// suffixes complete a name typed without one. Each early return leaves before the success message.
struct ExportFilter {
    const char* filter;
    const char* suffix;
};
constexpr ExportFilter EXPORT_FILTERS[] = {
    {"CSV (*.csv)", "csv"},
    {"TSV, tab-separated (*.tsv)", "tsv"},
    {"JSON (*.json)", "json"},
};

}  // namespace

void CKeelwickDlg::OnExport() {
    const CResultsModel& model = m_list->Model();
    // Only the columns are tested, so a list with columns but no rows still reaches the dialog.
    if (model.columnCount() == 0) {
        return;
    }
    QStringList filters;
    // The filters keep the table's order, because the index found in this list later picks the
    // suffix from EXPORT_FILTERS.
    for (const ExportFilter& f : EXPORT_FILTERS) {
        filters << QString::fromLatin1(f.filter);
    }
    QFileDialog dialog(this, QStringLiteral("Export"));
    dialog.setObjectName(QStringLiteral("exportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(QStringLiteral("orphans.csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    QString path = dialog.selectedFiles().constFirst();
    // A name without an extension takes the one of the chosen file type; the extension decides the format.
    if (QFileInfo(path).suffix().isEmpty()) {
        // With the JSON filter chosen, index 2, "orphans" becomes "orphans.json"; a filter not
        // found gives -1 and falls back to entry 0, csv.
        const qsizetype chosen = filters.indexOf(dialog.selectedNameFilter());
        path += QLatin1Char('.') + QString::fromLatin1(EXPORT_FILTERS[chosen < 0 ? 0 : chosen].suffix);
    }
    const std::optional<OutputFormat> format = ExportFormatOf(path);
    if (!format) {
        ShowMessage(this, QStringLiteral("Export"),
                    QStringLiteral("Export writes .csv, .tsv or .json files, by the name's extension; %1 has "
                                   "none of them. Nothing was written.")
                        .arg(QFileInfo(path).fileName()));
        return;
    }
    bool cancelled = false;
    const QString error = ExportResults(this, model, path, *format, &cancelled);
    if (!error.isEmpty()) {
        ShowCommandError(this, QStringLiteral("Export"), error);
        return;
    }
    // A cancelled export without an error ends silently, so the row count is reported only for a
    // completed one.
    if (!cancelled) {
        ShowMessage(this, QStringLiteral("Export"),
                    QStringLiteral("%1 written to %2.")
                        .arg(CountOf(model.GetItemCount(), QStringLiteral("row"), QStringLiteral("rows")), path));
    }
}
