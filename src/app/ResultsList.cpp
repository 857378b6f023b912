#include "app/ResultsList.h"

#include <QHeaderView>
#include <QPalette>
#include <QString>

#include <algorithm>
#include <utility>

namespace {

constexpr int kStatusColumnWidth = 50;
constexpr int kValueColumnWidth = 100;

QString FromBytes(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CResultsModel::CResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CResultsModel::Fill(CResultSet result, const std::string& keyName, bool nullsKnown) {
    beginResetModel();
    m_nullsKnown = nullsKnown;
    m_result = std::move(result);
    m_result.ResetCursor();
    m_itemCount = m_result.GetRowCount();
    m_resultColumns = m_result.GetColumnCount();
    m_status.assign(static_cast<std::size_t>(m_itemCount), static_cast<std::uint8_t>(ROW_PENDING));
    m_headers.clear();
    m_headers.reserve(static_cast<std::size_t>(m_resultColumns) + 2);
    m_headers.push_back(QStringLiteral("Delete"));
    m_keyColumn = 0;
    for (int i = 0; i < m_resultColumns; ++i) {
        std::string name;
        m_result.GetColumnName(i, name);
        if (m_keyColumn == 0 && name == keyName) {
            m_keyColumn = i + 1;
        }
        m_headers.push_back(FromBytes(name));
    }
    m_headers.push_back(QStringLiteral("Add"));

    m_keyIndexBuilt = false;
    m_keyOfItem.clear();
    m_keyStart.clear();
    m_keyItems.clear();
    m_keyByText.clear();
    m_nullKey = -1;
    m_dirtyFirst = m_dirtyLast = -1;
    endResetModel();
}

int CResultsModel::GetStatus(int item) const {
    return IsItem(item) ? m_status[static_cast<std::size_t>(item)] : -1;
}

std::uint32_t CResultsModel::GetItemData(int item) const {
    if (!IsItem(item)) {
        return 0;
    }
    return (static_cast<std::uint32_t>(item & 0xFFFF) << 16) | m_status[static_cast<std::size_t>(item)];
}

std::string_view CResultsModel::ValueOf(int item, int resultColumn, bool* isNull) const {
    if (isNull) {
        *isNull = false;
    }
    if (!IsItem(item) || resultColumn < 0 || resultColumn >= m_resultColumns || !m_result.SeekRow(item)) {
        return {};
    }
    if (isNull) {
        *isNull = m_result.IsNull(resultColumn);
    }
    return m_result.ValueView(resultColumn);
}

std::string_view CResultsModel::GetKeyText(int item) const {
    return m_keyColumn == 0 ? std::string_view() : ValueOf(item, m_keyColumn - 1);
}

bool CResultsModel::IsKeyNull(int item) const {
    bool isNull = false;
    if (m_keyColumn != 0) {
        ValueOf(item, m_keyColumn - 1, &isNull);
    }
    return isNull;
}

std::string CResultsModel::GetText(int item, int column) const {
    if (!IsItem(item) || column < 0 || column > m_resultColumns + 1) {
        return {};
    }
    if (column == 0 || column == m_resultColumns + 1) {
        const int status = m_status[static_cast<std::size_t>(item)];
        if (status == ROW_PENDING) {
            return {};
        }
        const bool doneHere = (column == 0) == (status == ROW_DELETED);
        return doneHere ? "Done" : "Unable";
    }
    return std::string(ValueOf(item, column - 1));
}

void CResultsModel::BuildKeyIndex() const {
    if (m_keyIndexBuilt) {
        return;
    }
    m_keyIndexBuilt = true;
    if (m_keyColumn == 0) {
        return;
    }
    // Counting sort of the items by key: one pass numbers the keys, one places the items, so the
    // items of every key stay in list order and the whole build is linear.
    const auto count = static_cast<std::size_t>(m_itemCount);
    m_keyOfItem.resize(count);
    m_keyByText.reserve(count);
    std::vector<std::int32_t> sizes;
    for (int item = 0; item < m_itemCount; ++item) {
        bool isNull = false;
        const std::string_view text = ValueOf(item, m_keyColumn - 1, &isNull);
        std::int32_t key;
        if (isNull) {
            if (m_nullKey < 0) {
                m_nullKey = static_cast<std::int32_t>(sizes.size());
                sizes.push_back(0);
            }
            key = m_nullKey;
        } else {
            const auto [at, added] = m_keyByText.try_emplace(text, static_cast<std::int32_t>(sizes.size()));
            if (added) {
                sizes.push_back(0);
            }
            key = at->second;
        }
        m_keyOfItem[static_cast<std::size_t>(item)] = key;
        ++sizes[static_cast<std::size_t>(key)];
    }
    m_keyStart.assign(sizes.size() + 1, 0);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        m_keyStart[k + 1] = m_keyStart[k] + sizes[k];
    }
    std::vector<std::int32_t> next(m_keyStart.begin(), m_keyStart.end() - 1);
    m_keyItems.resize(count);
    for (int item = 0; item < m_itemCount; ++item) {
        const auto key = static_cast<std::size_t>(m_keyOfItem[static_cast<std::size_t>(item)]);
        m_keyItems[static_cast<std::size_t>(next[key]++)] = item;
    }
}

int CResultsModel::KeyOf(int item) const {
    if (!IsItem(item) || m_keyColumn == 0) {
        return -1;
    }
    BuildKeyIndex();
    return m_keyOfItem[static_cast<std::size_t>(item)];
}

int CResultsModel::GetKeyCount() const {
    BuildKeyIndex();
    return m_keyStart.empty() ? 0 : static_cast<int>(m_keyStart.size()) - 1;
}

void CResultsModel::MarkKey(int key, int status) {
    if (key < 0 || key >= GetKeyCount() ||
        (status != ROW_DELETED && status != ROW_ADDED && status != ROW_PENDING)) {
        return;
    }
    // Pending again is only for deleted rows that were put back.
    const int from = status == ROW_PENDING ? ROW_DELETED : ROW_PENDING;
    const std::int32_t end = m_keyStart[static_cast<std::size_t>(key) + 1];
    for (std::int32_t at = m_keyStart[static_cast<std::size_t>(key)]; at < end; ++at) {
        const std::int32_t item = m_keyItems[static_cast<std::size_t>(at)];
        std::uint8_t& itemStatus = m_status[static_cast<std::size_t>(item)];
        if (itemStatus != from) {
            continue;
        }
        itemStatus = static_cast<std::uint8_t>(status);
        m_dirtyFirst = m_dirtyFirst < 0 ? item : std::min(m_dirtyFirst, static_cast<int>(item));
        m_dirtyLast = std::max(m_dirtyLast, static_cast<int>(item));
    }
}

int CResultsModel::CountPending(int key) const {
    if (key < 0 || key >= GetKeyCount()) {
        return 0;
    }
    int pending = 0;
    const std::int32_t end = m_keyStart[static_cast<std::size_t>(key) + 1];
    for (std::int32_t at = m_keyStart[static_cast<std::size_t>(key)]; at < end; ++at) {
        pending +=
            m_status[static_cast<std::size_t>(m_keyItems[static_cast<std::size_t>(at)])] == ROW_PENDING;
    }
    return pending;
}

void CResultsModel::FlushMarks() {
    if (m_dirtyFirst < 0) {
        return;
    }
    const int first = std::exchange(m_dirtyFirst, -1);
    const int last = std::exchange(m_dirtyLast, -1);
    // Only the two status columns change.
    emit dataChanged(index(first, 0), index(last, 0), {Qt::DisplayRole});
    emit dataChanged(index(first, m_resultColumns + 1), index(last, m_resultColumns + 1), {Qt::DisplayRole});
}

int CResultsModel::FindKey(std::string_view keyText, bool keyIsNull) const {
    if (m_keyColumn == 0) {
        return -1;
    }
    BuildKeyIndex();
    if (keyIsNull && m_nullsKnown) {
        return m_nullKey;
    }
    if (keyIsNull && !keyText.empty()) {
        return -1;
    }
    const auto found = m_keyByText.find(keyText);
    return found == m_keyByText.end() ? -1 : found->second;
}

void CResultsModel::MarkRows(std::string_view keyText, bool keyIsNull, int status) {
    MarkKey(FindKey(keyText, keyIsNull), status);
    FlushMarks();
}

int CResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_itemCount;
}

int CResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !IsItem(index.row())) {
        return {};
    }
    const int item = index.row();
    const int column = index.column();
    const bool valueColumn = column >= 1 && column <= m_resultColumns;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (valueColumn) {
                return FromBytes(ValueOf(item, column - 1));
            }
            return QString::fromLatin1(GetText(item, column).c_str());
        case NullRole: {
            bool isNull = false;
            if (valueColumn) {
                ValueOf(item, column - 1, &isNull);
            }
            return isNull;
        }
        case ItemDataRole:
            return static_cast<uint>(GetItemData(item));
        default:
            return {};
    }
}

QVariant CResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_headers.size()) ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return m_headers[static_cast<std::size_t>(section)];
}

CResultsList::CResultsList(QWidget* parent) : QTableView(parent), m_model(this) {
    setModel(&m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Fixed row heights keep scrolling independent of the number of items: no row is measured.
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setSectionResizeMode(QHeaderView::Interactive);

    // The selection shows only while the list has the focus.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
}

void CResultsList::Fill(CResultSet result, const std::string& keyName, bool nullsKnown) {
    m_model.Fill(std::move(result), keyName, nullsKnown);
    const int columns = m_model.columnCount();
    for (int c = 0; c < columns; ++c) {
        const bool status = c == 0 || c == columns - 1;
        setColumnWidth(c, status ? kStatusColumnWidth : kValueColumnWidth);
    }
}

std::vector<int> CResultsList::SelectedItems() const {
    const QItemSelectionModel* selection = selectionModel();
    if (!selection || !selection->hasSelection()) {
        return {};
    }
    // The selection's ranges come in the order they were made; a flag per item puts them in list order
    // in linear time.
    std::vector<bool> selected(static_cast<std::size_t>(m_model.GetItemCount()), false);
    for (const QItemSelectionRange& range : selection->selection()) {
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < m_model.GetItemCount();
             ++row) {
            selected[static_cast<std::size_t>(row)] = true;
        }
    }
    std::vector<int> items;
    for (std::size_t item = 0; item < selected.size(); ++item) {
        if (selected[item]) {
            items.push_back(static_cast<int>(item));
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
    if (!selection) {
        return -1;
    }
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex())) {
        return current.row();
    }
    // A selection made by a program need not move the current item: the first selected item stands in.
    const QModelIndexList rows = selection->selectedRows();
    int first = -1;
    for (const QModelIndex& row : rows) {
        first = first < 0 ? row.row() : std::min(first, row.row());
    }
    return first;
}
