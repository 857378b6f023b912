/*
 * Holds a query result as a table with a Delete column before the values and an Add column after
 * them, and tracks a status per row. An item is a row's number in the result and never changes; a
 * position is where the list shows it, and sorting changes only the two maps between them. Fill
 * must come first, since it resets the state that the other methods read. Marking goes by key:
 * FindKey turns a key value into a number, MarkKey sets the status of that key's items, and
 * FlushMarks tells the views. Reads of values go through ValueOf or WriteItem, which move the
 * result's one shared cursor.
 */
#include "app/ResultsModel.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace {

// Passes the length along, so the view needs no terminating zero and the bytes are read as UTF-8.
QString FromBytes(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// One shared string serves every NULL cell, so painting them allocates no new text.
const QString& NullText() {
    static const QString text = QStringLiteral("NULL");
    return text;
}

// How a value compares when the list is sorted: NULL before every value, then whatever does not read as
// a number (in a numeric column: the empty text of a plain reply), then the numbers.
struct SortKey {
    // Items are numbered from 0 in result order, whatever the list shows at the moment.
    std::int32_t item;
    std::uint8_t rank;  // 0 NULL, 1 text, 2 number
    double number;
    // A view into the result's own memory, not a copy. It must outlive the sort, so the result may
    // not change while keys exist.
    std::string_view text;
};

// True only when the whole text is one number: "12" passes, while "12 kg", "+5" and a value
// outside the range of double fail. A partial read may still change number, which is harmless to
// the sort because keys of rank 1 never look at it.
bool ReadNumber(std::string_view text, double& number) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    return error == std::errc() && stop == end;
}

// Exact order of two decimal texts whose nearest doubles are equal (integers beyond 2^53, decimals with
// more digits than a double holds): sign, then the digits before the point, then those after.
int CompareDecimals(std::string_view a, std::string_view b) {
    // The sign decides alone when it differs, so "-0" comes before "0" although the doubles
    // compare equal.
    const bool negativeA = !a.empty() && a.front() == '-';
    const bool negativeB = !b.empty() && b.front() == '-';
    if (negativeA != negativeB) {
        return negativeA ? -1 : 1;
    }
    const auto parts = [](std::string_view text) {
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            text.remove_prefix(1);
        }
        if (text.find_first_of("eE") != std::string_view::npos) {
            return std::pair<std::string_view, std::string_view>{};  // exponent forms: equal as doubles
        }
        const std::size_t point = text.find('.');
        std::string_view whole = text.substr(0, point);
        std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
        // Leading zeros of the whole part and trailing zeros of the fraction carry no value.
        // "007.50" and "7.5" both become 7 and 5 and so compare equal.
        while (!whole.empty() && whole.front() == '0') {
            whole.remove_prefix(1);
        }
        while (!fraction.empty() && fraction.back() == '0') {
            fraction.remove_suffix(1);
        }
        return std::pair{whole, fraction};
    };
    const auto [wholeA, fractionA] = parts(a);
    const auto [wholeB, fractionB] = parts(b);
    int order = 0;
    // Without leading zeros the longer whole part is the larger number. With equal lengths,
    // comparing characters is comparing digits: 9007199254740992 and 9007199254740993 read as the
    // same double, but differ here in the last digit.
    if (wholeA.size() != wholeB.size()) {
        order = wholeA.size() < wholeB.size() ? -1 : 1;
    } else if (const int c = wholeA.compare(wholeB); c != 0) {
        order = c < 0 ? -1 : 1;
    } else if (const int f = fractionA.compare(fractionB); f != 0) {
        order = f < 0 ? -1 : 1;
    }
    // The digits were compared without their sign; of two negative numbers the one with the larger
    // digits is the smaller.
    return negativeA ? -order : order;
}

// Letters before case ("apple" < "Banana" < "banana"), then the bytes.
int CompareTexts(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto lower = [](char c) {
            // Bytes are compared unsigned, so those of UTF-8 letters beyond ASCII come after the
            // ASCII ones instead of turning negative. Only A to Z are folded.
            const auto u = static_cast<unsigned char>(c);
            return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
        };
        const unsigned char x = lower(a[i]);
        const unsigned char y = lower(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // One text is the beginning of the other, letter case aside: the shorter comes first, as "ab"
    // before "ABC".
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    // Only texts that differ at most in case get here. The byte order makes the result definite:
    // "Banana" before "banana", since B is 0x42 and b is 0x62.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Ranks separate the kinds first, so number is compared only between two numbers and text only
// within one kind. A result of 0 leaves the order of the two items to the stable sort.
int CompareKeys(const SortKey& a, const SortKey& b) {
    if (a.rank != b.rank) {
        return a.rank < b.rank ? -1 : 1;
    }
    switch (a.rank) {
        case 0:
            return 0;
        case 2:
            if (a.number != b.number) {
                return a.number < b.number ? -1 : 1;
            }
            return CompareDecimals(a.text, b.text);
        default:
            return CompareTexts(a.text, b.text);
    }
}

}  // namespace

CResultsModel::CResultsModel(QObject* parent) : QAbstractTableModel(parent) {}

void CResultsModel::Fill(CResultSet result, const std::string& keyName, bool nullsKnown,
                         const std::vector<OutputColumn>& columns) {
    // Everything up to endResetModel happens inside one reset, so views drop their indexes and
    // never see new rows with old headers or old order maps.
    beginResetModel();
    m_nullsKnown = nullsKnown;
    m_result = std::move(result);
    m_result.ResetCursor();
    m_itemCount = m_result.GetRowCount();
    m_resultColumns = m_result.GetColumnCount();
    m_status.assign(static_cast<std::size_t>(m_itemCount), static_cast<std::uint8_t>(ROW_PENDING));
    // Empty maps mean that position and item are the same number, which spares two arrays until
    // the user sorts.
    m_order.clear();
    m_position.clear();
    m_sortColumn = -1;

    // The descriptions are used only when there is one for each result column. Otherwise labels
    // are the result's own column names and no column counts as numeric.
    const bool described = static_cast<int>(columns.size()) == m_resultColumns;
    m_labels = described ? ColumnLabels(columns, LabelQualifier::Table) : std::vector<std::string>();
    m_numeric.assign(static_cast<std::size_t>(m_resultColumns), false);
    m_headers.clear();
    m_headers.reserve(static_cast<std::size_t>(m_resultColumns) + 2);
    m_headers.push_back(QStringLiteral("Delete"));
    // Counted as the list counts columns, where 0 is the Delete column, so 0 can stand for "no key
    // column". Result column i is list column i + 1.
    m_keyColumn = 0;
    for (int i = 0; i < m_resultColumns; ++i) {
        std::string name;
        m_result.GetColumnName(i, name);
        // The first column with the key's name wins; a later column of the same name is not looked
        // at.
        if (m_keyColumn == 0 && name == keyName) {
            m_keyColumn = i + 1;
        }
        if (described) {
            m_numeric[static_cast<std::size_t>(i)] = columns[static_cast<std::size_t>(i)].numeric;
        } else {
            m_labels.push_back(name);
        }
        m_headers.push_back(FromBytes(m_labels[static_cast<std::size_t>(i)]));
    }
    m_headers.push_back(QStringLiteral("Add"));

    // The key index belongs to the old rows. It is only dropped here and built again when a key is
    // first asked for.
    m_keyIndexBuilt = false;
    m_keyOfItem.clear();
    m_keyStart.clear();
    m_keyItems.clear();
    m_keyByText.Clear();
    m_nullKey = -1;
    m_dirtyFirst = m_dirtyLast = -1;
    endResetModel();
}

// Position to item; -1 outside the list, which data() relies on to return nothing.
int CResultsModel::ItemAt(int position) const {
    if (position < 0 || position >= m_itemCount) {
        return -1;
    }
    return m_order.empty() ? position : m_order[static_cast<std::size_t>(position)];
}

// The inverse of ItemAt: for each valid item, ItemAt(PositionOf(item)) gives the item back.
int CResultsModel::PositionOf(int item) const {
    if (!IsItem(item)) {
        return -1;
    }
    return m_position.empty() ? item : m_position[static_cast<std::size_t>(item)];
}

// Builds a new order from the values and carries the persistent indexes along. A column that is
// not a value column puts back the order of the result.
void CResultsModel::SortByColumn(int column, Qt::SortOrder order) {
    const bool valueColumn = column >= 1 && column <= m_resultColumns;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The items behind the persistent indexes have to be noted before the maps change; afterwards
    // their old rows would lead to other items.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::int32_t> itemsBefore;
    itemsBefore.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& index : before) {
        itemsBefore.push_back(ItemAt(index.row()));
    }

    if (!valueColumn) {
        m_order.clear();
        m_position.clear();
        m_sortColumn = -1;
    } else {
        const int resultColumn = column - 1;
        const bool numeric = m_numeric[static_cast<std::size_t>(resultColumn)];
        std::vector<SortKey> keys(static_cast<std::size_t>(m_itemCount));
        for (int item = 0; item < m_itemCount; ++item) {
            bool isNull = false;
            // The keys keep these views while ValueOf seeks on to later rows, so the sort needs
            // ValueView results to stay valid after the cursor moves.
            const std::string_view text = ValueOf(item, resultColumn, &isNull);
            SortKey& key = keys[static_cast<std::size_t>(item)];
            key.item = item;
            key.text = text;
            key.number = 0;
            if (isNull) {
                // A value in a numeric column that does not read as a number falls to rank 1 and
                // is sorted as text between the NULLs and the numbers.
                key.rank = 0;
            } else if (numeric && ReadNumber(text, key.number)) {
                key.rank = 2;
            } else {
                key.rank = 1;
            }
        }
        // The keys start in item order, not in the order now shown, so equal values stand in
        // result order whatever was sorted before. Descending uses its own comparison rather than
        // a reversal, which would turn the equal values around too.
        if (order == Qt::AscendingOrder) {
            std::stable_sort(keys.begin(), keys.end(),
                             [](const SortKey& a, const SortKey& b) { return CompareKeys(a, b) < 0; });
        } else {
            std::stable_sort(keys.begin(), keys.end(),
                             [](const SortKey& a, const SortKey& b) { return CompareKeys(a, b) > 0; });
        }
        m_order.resize(keys.size());
        m_position.resize(keys.size());
        // Fills both maps in one pass. If the sorted items are 2, 0, 1, then m_order is 2, 0, 1
        // and m_position is 1, 2, 0.
        for (std::size_t at = 0; at < keys.size(); ++at) {
            m_order[at] = keys[at].item;
            m_position[static_cast<std::size_t>(keys[at].item)] = static_cast<std::int32_t>(at);
        }
        m_sortColumn = column;
        m_sortOrder = order;
    }

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Each index follows its item to the new row and keeps its column.
        after.push_back(index(PositionOf(itemsBefore[static_cast<std::size_t>(i)]), before[i].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<std::string> CResultsModel::ValueLabels() const {
    return m_labels;
}

// Use the same statusColumns here and in WriteItem for one writer, or the names and the values
// will not line up.
void CResultsModel::WriteHeader(CRowWriter& writer, bool statusColumns) const {
    std::vector<std::string> names;
    names.reserve(m_labels.size() + 2);
    if (statusColumns) {
        names.emplace_back("Delete");
    }
    names.insert(names.end(), m_labels.begin(), m_labels.end());
    if (statusColumns) {
        names.emplace_back("Add");
    }
    writer.Begin(std::move(names));
}

void CResultsModel::WriteItem(CRowWriter& writer, int item, bool statusColumns) const {
    if (!IsItem(item) || !m_result.SeekRow(item)) {
        return;
    }
    // Stack room for the usual few columns; a wider result takes the heap once per row.
    constexpr std::size_t kInline = 32;
    // With the two status columns, 30 result columns still fit the stack arrays and 31 take the
    // heap.
    const std::size_t count = static_cast<std::size_t>(m_resultColumns) + (statusColumns ? 2 : 0);
    std::string_view inlineValues[kInline];
    bool inlineNulls[kInline];
    std::vector<std::string_view> heapValues;
    std::unique_ptr<bool[]> heapNulls;
    std::string_view* values = inlineValues;
    bool* nulls = inlineNulls;
    if (count > kInline) {
        heapValues.resize(count);
        // A plain bool array, because std::vector<bool> packs bits and could not be passed as a
        // span of bool.
        heapNulls.reset(new bool[count]);
        values = heapValues.data();
        nulls = heapNulls.get();
    }
    std::size_t at = 0;
    if (statusColumns) {
        nulls[at] = false;
        values[at++] = StatusText(item, 0);
    }
    for (int c = 0; c < m_resultColumns; ++c) {
        nulls[at] = m_result.IsNull(c);
        values[at++] = m_result.ValueView(c);
    }
    if (statusColumns) {
        nulls[at] = false;
        values[at++] = StatusText(item, m_resultColumns + 1);
    }
    // The spans point into this call's arrays and the result's current row, so they hold only for
    // the duration of the call.
    writer.Row(std::span<const std::string_view>(values, count), std::span<const bool>(nulls, count));
}

int CResultsModel::GetStatus(int item) const {
    return IsItem(item) ? m_status[static_cast<std::size_t>(item)] : -1;
}

std::uint32_t CResultsModel::GetItemData(int item) const {
    if (!IsItem(item)) {
        return 0;
    }
    // The low half holds the status, the high half the low 16 bits of the item: item 3 with status
    // 1 gives 0x00030001. Items 65536 apart share the same high half, so it does not identify an
    // item in a longer list.
    return (static_cast<std::uint32_t>(item & 0xFFFF) << 16) | m_status[static_cast<std::size_t>(item)];
}

std::string_view CResultsModel::ValueOf(int item, int resultColumn, bool* isNull) const {
    if (isNull) {
        *isNull = false;
    }
    // An invalid item or column, or a failed seek, gives an empty view with isNull false, just
    // like an empty text. The seek also moves the shared cursor, so do not call this halfway
    // through reading another row.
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

// The caller must pass a valid item; it is not checked here.
const char* CResultsModel::StatusText(int item, int column) const {
    const int status = m_status[static_cast<std::size_t>(item)];
    if (status == ROW_PENDING) {
        return "";
    }
    // Each finished row is "Done" in the column of the action taken and "Unable" in the other. A
    // deleted row reads Done under Delete and Unable under Add; an added row the reverse.
    const bool doneHere = (column == 0) == (status == ROW_DELETED);
    return doneHere ? "Done" : "Unable";
}

std::string CResultsModel::GetText(int item, int column) const {
    if (!IsItem(item) || column < 0 || column > m_resultColumns + 1) {
        return {};
    }
    if (column == 0 || column == m_resultColumns + 1) {
        return StatusText(item, column);
    }
    return std::string(ValueOf(item, column - 1));
}

// Const, as lookups trigger it: it fills cached members on first use and returns at once until the
// next Fill. Without a key column the index stays empty.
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
    m_keyByText.Reserve(count);
    std::vector<std::int32_t> sizes;
    for (int item = 0; item < m_itemCount; ++item) {
        bool isNull = false;
        const std::string_view text = ValueOf(item, m_keyColumn - 1, &isNull);
        std::int32_t key;
        if (isNull) {
            // NULL gets a number of its own, apart from the empty text and from a text reading
            // "NULL". Both kinds of key draw from the same sequence, in which sizes.size() is the
            // next free number.
            if (m_nullKey < 0) {
                m_nullKey = static_cast<std::int32_t>(sizes.size());
                sizes.push_back(0);
            }
            key = m_nullKey;
        } else {
            const auto [number, added] = m_keyByText.FindOrAdd(text, static_cast<std::int32_t>(sizes.size()));
            if (added) {
                sizes.push_back(0);
            }
            key = number;
        }
        m_keyOfItem[static_cast<std::size_t>(item)] = key;
        ++sizes[static_cast<std::size_t>(key)];
    }
    // The extra last entry lets the items of key k be read as the range from m_keyStart[k] up to
    // m_keyStart[k + 1], with no special case for the last key.
    m_keyStart.assign(sizes.size() + 1, 0);
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        m_keyStart[k + 1] = m_keyStart[k] + sizes[k];
    }
    // The next free place for each key. For keys a, b, a the sizes are 2 and 1, the starts 0, 2,
    // 3, and the placed items 0, 2, 1.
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
    // m_keyStart has one entry more than there are keys, and is empty when there is no key column.
    return m_keyStart.empty() ? 0 : static_cast<int>(m_keyStart.size()) - 1;
}

// Changes statuses without telling the views, so that many keys can be marked before a single
// FlushMarks. A key of -1, as FindKey returns for no match, is ignored.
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
        // A row moves only between pending and one finished state: marking a deleted row as added,
        // or an added one as pending, leaves it as it is.
        if (itemStatus != from) {
            continue;
        }
        itemStatus = static_cast<std::uint8_t>(status);
        // The range is kept in item numbers and spans all marks since the last flush, including
        // unmarked rows between them.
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
    // Taking the range also clears it, so a slot that marks rows during the signals below starts a
    // new one.
    int first = std::exchange(m_dirtyFirst, -1);
    int last = std::exchange(m_dirtyLast, -1);
    if (!m_order.empty()) {
        // Sorted, the marked items lie anywhere in the list.
        first = 0;
        last = m_itemCount - 1;
    }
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
        // Still -1 when the result holds no NULL key, so marking then does nothing.
        return m_nullKey;
    }
    // When the result cannot tell NULLs, a NULL key is looked up as the empty text; one that comes
    // with text matches nothing.
    if (keyIsNull && !keyText.empty()) {
        return -1;
    }
    return m_keyByText.Find(keyText);
}

void CResultsModel::MarkRows(std::string_view keyText, bool keyIsNull, int status) {
    MarkKey(FindKey(keyText, keyIsNull), status);
    FlushMarks();
}

int CResultsModel::rowCount(const QModelIndex& parent) const {
    // A table has no rows below a cell, so a valid parent has none.
    return parent.isValid() ? 0 : m_itemCount;
}

int CResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

QVariant CResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // The view asks by position, while values and statuses are stored by item.
    const int item = ItemAt(index.row());
    if (item < 0) {
        return {};
    }
    const int column = index.column();
    const bool valueColumn = column >= 1 && column <= m_resultColumns;
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            if (valueColumn) {
                bool isNull = false;
                const std::string_view value = ValueOf(item, column - 1, &isNull);
                return isNull ? NullText() : FromBytes(value);
            }
            return QString::fromLatin1(StatusText(item, column));
        case Qt::AccessibleDescriptionRole: {
            bool isNull = false;
            if (valueColumn) {
                ValueOf(item, column - 1, &isNull);
            }
            // The name alone cannot tell a NULL from a text that reads "NULL".
            return isNull ? QStringLiteral("no value") : QString();
        }
        // Lets the list draw, measure and show tooltips for a NULL in its own style without
        // comparing the displayed text.
        case NullRole: {
            bool isNull = false;
            if (valueColumn) {
                ValueOf(item, column - 1, &isNull);
            }
            return isNull;
        }
        case ItemDataRole:
            return static_cast<uint>(GetItemData(item));
        case Qt::TextAlignmentRole:
            // Numbers line up by their last digit, as in every table of figures.
            if (valueColumn && m_numeric[static_cast<std::size_t>(column - 1)]) {
                return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
            }
            return {};
        default:
            return {};
    }
}

QVariant CResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_headers.size()) ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)) {
        // Row headers and other roles, such as fonts, keep Qt's defaults.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return m_headers[static_cast<std::size_t>(section)];
}
