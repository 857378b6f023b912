#include "app/ResultsList.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QIODevice>
#include <QFocusEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "ui/Numbers.h"

namespace {

// Widths at the template's size; the fitted widths never go below them.
constexpr int kStatusColumnWidth = 50;
constexpr int kValueColumnWidth = 100;
// Column widths are fitted to the header and the values of this many first rows: enough to see what a
// column holds, and the same cost for a million rows as for a hundred.
constexpr int kMeasuredRows = 200;
// A fitted column is at most this many average characters wide; the user may widen it.
constexpr int kMaxColumnChars = 40;

// A known NULL reads as NULL, in the platform's placeholder style, so that it cannot be taken for text.
class CNullStyleDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(CResultsModel::NullRole).toBool()) {
            option->font.setItalic(true);
            const QBrush placeholder = option->palette.brush(QPalette::PlaceholderText);
            option->palette.setBrush(QPalette::Text, placeholder);
            // A selected row shows no highlight while the list lacks the focus: NULL stays grey there too.
            option->palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, placeholder);
        }
    }
};

}  // namespace

QString RowCountText(int rows) {
    if (rows <= 0) {
        return QStringLiteral("No orphan rows.");
    }
    return CountOf(rows, QStringLiteral("orphan row"), QStringLiteral("orphan rows"));
}

CResultsList::CResultsList(QWidget* parent) : QTableView(parent), m_model(this) {
    setModel(&m_model);
    setItemDelegate(new CNullStyleDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab leaves the list for the next control, as in every other list of the desktop; the arrow keys
    // move between the rows.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Fixed row heights keep scrolling independent of the number of items: no row is measured.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A name too long for its column ends in "…"; the whole name is the section's tooltip.
    columns->setTextElideMode(Qt::ElideRight);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    connect(columns, &QHeaderView::sectionClicked, this, [this](int section) { OnHeaderClicked(section); });

    // The selection shows only while the list has the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);

    // The foot of the list, inside its frame below the rows: it moves and grows with the list.
    m_rowCount = new QLabel(this);
    m_rowCount->setObjectName(QStringLiteral("rowCount"));
    m_rowCount->setAccessibleName(QStringLiteral("Row count"));
    m_rowCount->setIndent(4);
    m_rowCount->hide();
    PlaceRowCount();
}

void CResultsList::Fill(CResultSet result, const std::string& keyName, bool nullsKnown,
                        const std::vector<OutputColumn>& columns) {
    m_model.Fill(std::move(result), keyName, nullsKnown, columns);
    horizontalHeader()->setSortIndicatorShown(false);
    m_currentUnselectedFromFocus = false;
    FitColumnWidths();
    // Widths the user gave the same columns before win over the fitted ones.
    ApplyHeaderState();
    const QString count = RowCountText(m_model.GetItemCount());
    m_rowCount->setText(count);
    m_rowCount->show();
    // Assistive technology reads the count with the list, where a screen-reader user looks for it.
    setAccessibleDescription(count);
    PlaceRowCount();
}

void CResultsList::Clear() {
    m_model.Fill(CResultSet(), std::string(), false, {});
    m_currentUnselectedFromFocus = false;
    m_rowCount->clear();
    m_rowCount->hide();
    setAccessibleDescription(QString());
    PlaceRowCount();
}

void CResultsList::FitColumnWidths() {
    const QFontMetrics metrics(font());
    const QFontMetrics headerMetrics(horizontalHeader()->font());
    // The room a cell and a header section take beside their text.
    const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 6;
    const int headerMargin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 6;
    const int maxWidth = std::max(kValueColumnWidth, kMaxColumnChars * metrics.averageCharWidth());
    const int columns = m_model.columnCount();
    const int measured = std::min(m_model.rowCount(), kMeasuredRows);
    QFont italic = font();
    italic.setItalic(true);
    const QFontMetrics nullMetrics(italic);
    for (int c = 0; c < columns; ++c) {
        const bool status = c == 0 || c == columns - 1;
        int width = headerMetrics.horizontalAdvance(m_model.headerData(c, Qt::Horizontal).toString()) + headerMargin;
        if (status) {
            width = std::max(width, metrics.horizontalAdvance(QStringLiteral("Unable")) + cellMargin);
            setColumnWidth(c, std::max(kStatusColumnWidth, width));
            continue;
        }
        for (int row = 0; row < measured && width < maxWidth; ++row) {
            const QModelIndex index = m_model.index(row, c);
            const QString text = index.data().toString();
            const QFontMetrics& used = index.data(CResultsModel::NullRole).toBool() ? nullMetrics : metrics;
            width = std::max(width, used.horizontalAdvance(text) + cellMargin);
        }
        setColumnWidth(c, std::clamp(width, kValueColumnWidth, maxWidth));
    }
}

void CResultsList::PlaceRowCount() {
    updateGeometries();
}

void CResultsList::updateGeometries() {
    QTableView::updateGeometries();
    // The table view sets the margins for its headers; the foot takes its own below the rows.
    const int foot = m_rowCount && !m_rowCount->text().isEmpty() ? fontMetrics().height() + 4 : 0;
    const QMargins margins = viewportMargins();
    if (margins.bottom() != foot) {
        setViewportMargins(margins.left(), margins.top(), margins.right(), foot);
    }
    if (m_rowCount) {
        const QRect area = viewport()->geometry();
        m_rowCount->setGeometry(area.left(), area.bottom() + 1, area.width(), foot);
    }
}

void CResultsList::OnHeaderClicked(int section) {
    if (section < 1 || section > m_model.columnCount() - 2) {
        return;  // the status columns keep the order
    }
    // The header flips its own indicator on a click; the order is the list's.
    const Qt::SortOrder order = m_model.SortColumn() == section && m_model.SortOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    SortByColumn(section, order);
}

void CResultsList::SortByColumn(int column, Qt::SortOrder order) {
    // The selection is held as items and put back as runs of positions in the new order: carried index by
    // index through the reorder, a selection of every row of a large list would cost a persistent index
    // per row.
    std::vector<bool> selected(static_cast<std::size_t>(m_model.GetItemCount()), false);
    for (const int item : SelectedItems()) {
        selected[static_cast<std::size_t>(item)] = true;
    }
    const bool anySelected = HasSelection();
    if (anySelected) {
        selectionModel()->clearSelection();
    }
    m_model.SortByColumn(column, order);
    if (m_model.SortColumn() > 0) {
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setSortIndicator(column, order);
    } else {
        horizontalHeader()->setSortIndicatorShown(false);
    }
    if (anySelected) {
        QItemSelection runs;
        const int count = m_model.GetItemCount();
        const int last = m_model.columnCount() - 1;
        for (int position = 0; position < count;) {
            if (!selected[static_cast<std::size_t>(m_model.ItemAt(position))]) {
                ++position;
                continue;
            }
            int end = position;
            while (end + 1 < count && selected[static_cast<std::size_t>(m_model.ItemAt(end + 1))]) {
                ++end;
            }
            runs.append(QItemSelectionRange(m_model.index(position, 0), m_model.index(end, last)));
            position = end + 1;
        }
        selectionModel()->select(runs, QItemSelectionModel::Select);
    }
    // The selected rows stay in sight; without a selection the list shows its new first rows.
    if (anySelected && currentIndex().isValid()) {
        scrollTo(currentIndex());
    } else {
        scrollToTop();
    }
}

std::vector<int> CResultsList::SelectedItems() const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return {};
    }
    // The selection's ranges come in the order they were made; a flag per position puts them in list
    // order in linear time.
    const int count = m_model.GetItemCount();
    std::vector<bool> selected(static_cast<std::size_t>(count), false);
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < count; ++row) {
            selected[static_cast<std::size_t>(row)] = true;
        }
    }
    std::vector<int> items;
    for (int position = 0; position < count; ++position) {
        if (selected[static_cast<std::size_t>(position)]) {
            items.push_back(m_model.ItemAt(position));
        }
    }
    return items;
}

bool CResultsList::HasSelection() const {
    const QItemSelectionModel* selection = selectionModel();
    return selection && selection->hasSelection();
}

int CResultsList::SelectionMark() const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return -1;
    }
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex())) {
        return current.row();
    }
    // A selection made by a program need not move the current item: the first selected row stands in.
    int first = -1;
    for (const QItemSelectionRange& range : selection->selection()) {
        first = first < 0 ? range.top() : std::min(first, range.top());
    }
    return first;
}

std::string CResultsList::SelectionAsTsv() const {
    std::string text;
    const std::vector<int> items = SelectedItems();
    if (items.empty()) {
        return text;
    }
    COutputBuffer out([&text](std::string_view block) {
        text.append(block);
        return true;
    });
    CRowWriter writer(OutputFormat::Tsv, out);
    m_model.WriteHeader(writer, false);
    for (const int item : items) {
        m_model.WriteItem(writer, item, false);
    }
    writer.End();
    out.Flush();
    return text;
}

void CResultsList::CopySelection() {
    const std::string text = SelectionAsTsv();
    if (text.empty()) {
        return;
    }
    QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void CResultsList::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        CopySelection();
        event->accept();
        return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (menuKey || shiftF10) {
        // The row menu opens where a right click would put it; the handler places it at the selection.
        // Right after a check nothing is selected yet: the row the cursor stands on (the first one) is.
        event->accept();
        SelectCurrentRowIfNone();
        emit customContextMenuRequested(viewport()->rect().topLeft());
        return;
    }
    if (std::exchange(m_currentUnselectedFromFocus, false) && event->key() == Qt::Key_Down &&
        (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier && currentIndex().isValid() && !HasSelection()) {
        // The first Down after the focus came in selects the row the focus stands on, not the one below.
        selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    // A move that lands on the row the cursor already stood on (Home on the first row) changes no
    // selection by itself; a keyboard user still means that row.
    switch (event->key()) {
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if ((event->modifiers() & Qt::ControlModifier) == 0) {
                SelectCurrentRowIfNone();
            }
            break;
        default:
            break;
    }
}

void CResultsList::SelectCurrentRowIfNone() {
    if (HasSelection() || m_model.rowCount() == 0) {
        return;
    }
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : m_model.index(0, 0);
    selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_currentUnselectedFromFocus = false;
}

void CResultsList::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(event);
    // Qt puts the current item on the first row when the focus comes in, without selecting it.
    m_currentUnselectedFromFocus = !hadCurrent && currentIndex().isValid() && !HasSelection();
}

QModelIndex CResultsList::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    // Rows, not cells: Home and End go to the first and the last row.
    const int rows = m_model.rowCount();
    if (rows > 0 && (cursorAction == MoveHome || cursorAction == MoveEnd)) {
        const QModelIndex current = currentIndex();
        return m_model.index(cursorAction == MoveHome ? 0 : rows - 1, current.isValid() ? current.column() : 0);
    }
    return QTableView::moveCursor(cursorAction, modifiers);
}

void CResultsList::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        // The table view tells assistive technology of every cell whose selection changed: for Ctrl+A on
        // a large list that is an event per cell, which keeps the program and the accessibility bus busy
        // for minutes. One event says the table's selection changed; a reader asks for what it needs.
        QAbstractItemView::selectionChanged(selected, deselected);
        QAccessibleEvent event(this, QAccessible::SelectionWithin);
        QAccessible::updateAccessibility(&event);
        return;
    }
#endif
    QTableView::selectionChanged(selected, deselected);
}

bool CResultsList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // A value cut off by its column shows whole in a tooltip; one that fits shows none.
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid()) {
            const QString text = index.data().toString();
            const QRect cell = visualRect(index);
            QFont cellFont = font();
            cellFont.setItalic(index.data(CResultsModel::NullRole).toBool());
            const int cellMargin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
            if (QFontMetrics(cellFont).horizontalAdvance(text) + cellMargin > cell.width()) {
                QToolTip::showText(help->globalPos(), text, viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QTableView::viewportEvent(event);
}

namespace {

QStringList ColumnNames(const QAbstractItemModel& model) {
    QStringList names;
    for (int c = 0; c < model.columnCount(); ++c) {
        names << model.headerData(c, Qt::Horizontal).toString();
    }
    return names;
}

}  // namespace

QByteArray CResultsList::SaveHeaderState() const {
    if (m_model.columnCount() == 0) {
        return m_headerState;
    }
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out << ColumnNames(m_model) << horizontalHeader()->saveState();
    return state;
}

void CResultsList::RestoreHeaderState(const QByteArray& state) {
    m_headerState = state;
    ApplyHeaderState();
}

void CResultsList::ApplyHeaderState() {
    if (m_headerState.isEmpty() || m_model.columnCount() == 0) {
        return;
    }
    QDataStream in(m_headerState);
    QStringList names;
    QByteArray header;
    in >> names >> header;
    // The widths of other columns would fit nothing here.
    if (in.status() != QDataStream::Ok || names != ColumnNames(m_model)) {
        return;
    }
    horizontalHeader()->restoreState(header);
    // The list opens in the result's order; a remembered sort indicator would say otherwise.
    horizontalHeader()->setSortIndicatorShown(false);
    m_headerState.clear();
}
