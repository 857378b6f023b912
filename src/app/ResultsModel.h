#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/KeyTextIndex.h"
#include "gateway/ResultSet.h"
#include "output/OutputFormat.h"

// Status of a results-list item; a handled item never changes again.
inline constexpr int ROW_PENDING = 0;
inline constexpr int ROW_DELETED = 1;
inline constexpr int ROW_ADDED = 2;

// The items of the results list: one per row of the check's result. The model owns that result, so
// what the list shows and what the commands act on cannot change under it when the query object takes
// a newer reply (a structure load, a later check that fails half way), and the worker of a wait box
// never writes what the list is painting from.
//
// An item is a row of the result and is numbered as that row; the list shows the items in result order
// or sorted by a column, through an order of item numbers, so that the commands, the marks and the
// add-row dialog never depend on where an item is shown. Model rows are list positions; the functions
// below that take an "item" take the item's own number.
class CResultsModel : public QAbstractTableModel {
  public:
    // Data roles beyond Qt's own.
    static constexpr int NullRole = Qt::UserRole + 1;      // bool: the value is a known NULL
    static constexpr int ItemDataRole = Qt::UserRole + 2;  // the item word: row number << 16 | status

    explicit CResultsModel(QObject* parent = nullptr);

    // Replaces columns and items by those of result: "Delete", the result columns, "Add"; every item
    // pending, in result order. The key column is the first result column whose name equals keyName
    // byte for byte. nullsKnown: the reply told NULL from empty text. columns, when it describes as many
    // columns as the result has, gives the headers (a name that two columns share carries its table)
    // and which columns sort as numbers.
    void Fill(CResultSet result, const std::string& keyName, bool nullsKnown,
              const std::vector<OutputColumn>& columns = {});
    bool NullsKnown() const { return m_nullsKnown; }

    int GetItemCount() const { return m_itemCount; }
    // List column of the key column; 0 when no result column carries the key's name.
    int GetKeyColumn() const { return m_keyColumn; }
    int GetStatus(int item) const;
    // The row of the result that the item shows: the item's own number, also past 65,535.
    int GetRowNumber(int item) const { return IsItem(item) ? item : -1; }
    // The word the list keeps per item: row number modulo 65536 in the high half, status in the low.
    std::uint32_t GetItemData(int item) const;
    std::string_view GetKeyText(int item) const;
    bool IsKeyNull(int item) const;
    // Text of one list column of an item, as a value (a NULL is empty here).
    std::string GetText(int item, int column) const;
    // The check's result, positioned by SeekRow for readers such as the add-row dialog.
    CResultSet& GetResult() { return m_result; }

    // The item shown at a list position, and the position of an item; -1 outside.
    int ItemAt(int position) const;
    int PositionOf(int item) const;
    // Sorts the list by a value column (1 to the number of result columns): numbers as numbers in the
    // columns of numeric fields, text by letters before case, NULL first; equal values keep their order
    // in the result. Descending reverses the values, not the ties. Any other column restores the
    // result's order.
    void SortByColumn(int column, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // The headers of the value columns, as the list shows them.
    std::vector<std::string> ValueLabels() const;
    // Writes the items given (in the order given) through writer, after a header line: the value
    // columns, and with statusColumns also "Delete" first and "Add" last, as the list shows them.
    // Values go from the result to the writer without a copy of their own.
    void WriteHeader(CRowWriter& writer, bool statusColumns) const;
    void WriteItem(CRowWriter& writer, int item, bool statusColumns) const;

    // Marks every pending item whose key equals the given one (NULL only matches NULL) with status.
    void MarkRows(std::string_view keyText, bool keyIsNull, int status);

    // Commands that touch many keys mark without telling the views item by item, then once.
    // KeyOf gives a dense number per distinct key (0 ... GetKeyCount() - 1), -1 when there is no key column.
    int KeyOf(int item) const;
    int GetKeyCount() const;
    // Marks the pending items of key with status; ROW_PENDING marks its deleted items pending again.
    void MarkKey(int key, int status);
    // The key of that text (NULL only for NULL, and after a plain reply never); -1 when no item holds it.
    int FindKey(std::string_view keyText, bool keyIsNull) const;
    // Pending items that hold key.
    int CountPending(int key) const;
    void FlushMarks();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  private:
    bool IsItem(int item) const { return item >= 0 && item < m_itemCount; }
    // The value of result column for an item; positions the result's cursor.
    std::string_view ValueOf(int item, int resultColumn, bool* isNull = nullptr) const;
    const char* StatusText(int item, int column) const;
    void BuildKeyIndex() const;

    // mutable: reading a row by number moves the result's cursor, which is no state of the list.
    mutable CResultSet m_result;
    int m_itemCount = 0;
    int m_resultColumns = 0;
    int m_keyColumn = 0;
    bool m_nullsKnown = false;
    std::vector<std::uint8_t> m_status;
    std::vector<QString> m_headers;
    std::vector<std::string> m_labels;  // the value columns' headers as bytes, for the writers
    std::vector<bool> m_numeric;        // per result column

    // The list's order: the item at each position and the position of each item; both empty while the
    // list is in result order.
    std::vector<std::int32_t> m_order;
    std::vector<std::int32_t> m_position;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    // Key index, built on the first command: the items of each distinct key in result order.
    mutable bool m_keyIndexBuilt = false;
    mutable std::vector<std::int32_t> m_keyOfItem;
    mutable std::vector<std::int32_t>
        m_keyStart;  // items of key k: m_keyItems[m_keyStart[k] ... m_keyStart[k+1])
    mutable std::vector<std::int32_t> m_keyItems;
    mutable CKeyTextIndex m_keyByText;
    mutable std::int32_t m_nullKey = -1;

    int m_dirtyFirst = -1;
    int m_dirtyLast = -1;
};
