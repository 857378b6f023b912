/*
 * Lists the copies of deleted rows found in one folder and hands the chosen one to a callback that
 * puts it back. Refill reads the folder into m_copies and builds one line per copy, each line
 * carrying its index into that vector. Chosen turns the selected line back into a copy, and the
 * state text and the Restore button follow from it. OnRestore needs m_restore to be set
 * beforehand; it shows the result and then refills the list, so lines and vector are renewed
 * together.
 */
#include "dialogs/DeletedRowsDlg.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

#include <utility>

#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"

namespace {

// In dialog units, like the positions below: the list starts at 7 and is 406 wide, which leaves
// the same margin of 7 on the right of 420.
constexpr int TEMPLATE_WIDTH = 420;
constexpr int TEMPLATE_HEIGHT = 200;
constexpr int COPY_ROLE = Qt::UserRole;

}  // namespace

CDeletedRowsDlg::CDeletedRowsDlg(std::string folder, std::string database, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_folder(std::move(folder)),
      m_database(std::move(database)) {
    const DialogUnits du = SetUpDialog(this, 141, QStringLiteral("Deleted rows"), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);

    QLabel* caption = MakeLabel(this, du, NO_ID, QStringLiteral("&Copies of deleted rows:"), 7, 7, 200, 8);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setAccessibleName(QStringLiteral("Copies of deleted rows"));
    caption->setBuddy(m_list);
    m_list->setColumnCount(COLUMN_COUNT);
    m_list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Database"), QStringLiteral("Table"),
                             QStringLiteral("Rows"), QStringLiteral("File")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->header()->setStretchLastSection(true);
    du.Place(m_list, 7, 18, 406, 140);

    m_state = MakeLabel(this, du, NO_ID, QString(), 7, 162, 406, 16);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->setAccessibleName(QStringLiteral("Chosen copy"));
    m_state->setWordWrap(true);

    // Enter on a line restores it only through the button, which does not take Enter by itself: a
    // restore writes to the database.
    m_restoreButton = MakeButton(this, du, NO_ID, QStringLiteral("&Restore"), 309, 181, 50, 14);
    m_restoreButton->setObjectName(QStringLiteral("restore"));
    m_restoreButton->setAutoDefault(false);
    // Stays off until OnCurrentChanged finds a copy without a problem.
    m_restoreButton->setEnabled(false);
    m_close = MakeButton(this, du, NO_ID, QStringLiteral("Close"), 363, 181, 50, 14);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &CDeletedRowsDlg::OnCurrentChanged);
    // The selection can change while the current item stays, so both signals are needed. A click
    // may raise both; the handler works from the present state alone, so a second run changes
    // nothing.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CDeletedRowsDlg::OnCurrentChanged);
    connect(m_restoreButton, &QPushButton::clicked, this, &CDeletedRowsDlg::OnRestore);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it ends in OnCurrentChanged, which uses the label and the button made
    // above.
    Refill();
}

CDeletedRowsDlg::~CDeletedRowsDlg() = default;

int CDeletedRowsDlg::DoModal() {
    return exec();
}

// With an empty path, or one that is no longer listed, the first line is chosen instead.
void CDeletedRowsDlg::Refill(const std::string& path) {
    m_copies = ListDeletedRowCopies(m_folder);
    m_list->clear();
    const QLocale locale;
    QTreeWidgetItem* chosen = nullptr;
    for (std::size_t c = 0; c < m_copies.size(); ++c) {
        const DeletedRowsCopy& copy = m_copies[c];
        auto* item = new QTreeWidgetItem(m_list);
        // Seconds since the epoch, shown in local time; zero or less counts as unknown and gives
        // "?".
        item->setText(TIME, copy.time > 0 ? QDateTime::fromSecsSinceEpoch(copy.time).toString(
                                                QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                          : QStringLiteral("?"));
        item->setText(DATABASE, QString::fromStdString(copy.database));
        item->setText(TABLE, QString::fromStdString(copy.table));
        item->setText(ROWS, locale.toString(copy.rows));
        item->setTextAlignment(ROWS, Qt::AlignRight | Qt::AlignVCenter);
        // Every copy is in the one folder: the column shows the file's name, its tooltip the whole path.
        const std::size_t slash = copy.path.rfind('/');
        // "/a/b.txt" has its last slash at 2, so substr(3) leaves "b.txt"; a path without a slash
        // is shown whole.
        item->setText(FILE, QString::fromStdString(slash == std::string::npos ? copy.path : copy.path.substr(slash + 1)));
        item->setToolTip(FILE, QString::fromStdString(copy.path));
        // Kept in column 0, where Chosen reads it, whichever column was clicked.
        item->setData(0, COPY_ROLE, static_cast<qulonglong>(c));
        // The line is only painted grey, not disabled, so it can still be selected and its reason
        // read below the list.
        if (!copy.problem.empty()) {
            item->setToolTip(TIME, QString::fromStdString(copy.problem));
            for (int column = 0; column < COLUMN_COUNT; ++column) {
                item->setForeground(column, palette().brush(QPalette::Disabled, QPalette::Text));
            }
        }
        if (!path.empty() && copy.path == path) {
            chosen = item;
        }
    }
    // Stops before FILE, the last column, which stretches over the remaining width.
    for (int column = 0; column < FILE; ++column) {
        m_list->resizeColumnToContents(column);
    }
    // Stays visible when the list is empty, as OnCurrentChanged then returns before it touches the
    // label.
    m_state->setText(QString::fromStdString((m_copies.empty() ? "No copies of deleted rows in " : "In ") + m_folder +
                                            "."));
    m_list->setCurrentItem(chosen != nullptr ? chosen : m_list->topLevelItem(0));
    OnCurrentChanged();
}

// The pointer leads into m_copies and holds only until the next Refill; nullptr means that no line
// is chosen.
const DeletedRowsCopy* CDeletedRowsDlg::Chosen() const {
    // The selected line, however it was selected (assistive technology selects without moving the
    // current item); else the current one.
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    const QTreeWidgetItem* item = selected.isEmpty() ? m_list->currentItem() : selected.front();
    if (item == nullptr) {
        return nullptr;
    }
    const std::size_t index = item->data(0, COPY_ROLE).toULongLong();
    // Refill replaces m_copies before it clears the list, so a line of the old list may still ask
    // here with an index past the new end.
    return index < m_copies.size() ? &m_copies[index] : nullptr;
}

// A problem takes precedence over a foreign database in the text. A whole copy of another database
// leaves the button on, and OnRestore then explains the refusal.
void CDeletedRowsDlg::OnCurrentChanged() {
    const DeletedRowsCopy* copy = Chosen();
    m_restoreButton->setEnabled(copy != nullptr && copy->problem.empty());
    if (copy == nullptr) {
        return;
    }
    if (!copy->problem.empty()) {
        m_state->setText(QString::fromStdString("Cannot be restored: " + copy->problem));
    } else if (copy->database != m_database) {
        m_state->setText(QString::fromStdString("Rows of the database " + copy->database +
                                                "; the settings name " + m_database + "."));
    } else {
        m_state->setText(QString::fromStdString(copy->path));
    }
}

void CDeletedRowsDlg::OnRestore() {
    const DeletedRowsCopy* chosen = Chosen();
    if (chosen == nullptr || !m_restore) {
        return;
    }
    // A copy of its own, not a reference: Refill below replaces m_copies while it still needs this
    // path to find the line again.
    const DeletedRowsCopy copy = *chosen;
    // The rows go back into the database that the settings name; a copy of another one would put them
    // into a table of the same name there, or nowhere.
    if (copy.database != m_database) {
        ShowMessage(this, QStringLiteral("Restore"),
                    QString::fromStdString("The copy " + copy.path + " holds rows of the database " +
                                           copy.database + ", but the settings name " + m_database +
                                           ". Nothing was put back; change the Database in Settings... to "
                                           "restore it."));
        return;
    }
    const RestoreResult result = m_restore(copy);
    const QString text = QString::fromStdString(RestoreResultText(result));
    // An error text of exactly "Error:" brings up no box; any other goes to ShowError.
    if (result.error.empty()) {
        ShowMessage(this, QStringLiteral("Restore"), text);
    } else if (result.error != "Error:") {
        ShowError(this, text);
    }
    // Runs after a failure too, so the list shows what the folder holds now.
    Refill(copy.path);
}
