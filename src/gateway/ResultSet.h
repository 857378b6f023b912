#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/NameArray.h"
#include "gateway/ResultRow.h"

// Column names, rows in arrival order and a cursor: what one successful query returned.
// The rows live in an arena of large blocks, so a reply of a million lines costs a few allocations;
// an index of rows by number, in chunks so that it never moves, takes the cursor to any row at once.
class CResultSet {
  public:
    CResultSet() = default;
    ~CResultSet();
    CResultSet(const CResultSet&) = delete;
    CResultSet& operator=(const CResultSet&) = delete;
    CResultSet(CResultSet&& other) noexcept;
    CResultSet& operator=(CResultSet&& other) noexcept;

    int GetColumnCount() const { return m_columnCount; }
    int GetRowCount() const { return m_rowCount; }
    void GetColumnName(int index, std::string& out) const { m_names.GetAt(index, out); }
    int FindColumn(const std::string& name) const { return m_names.Find(name); }

    bool NextRow();
    int GetRowNumber() const { return m_cursor; }
    bool SeekRow(int number);
    std::string GetValue(int index) const { return std::string(ValueView(index)); }
    std::string_view ValueView(int index) const;
    // Whether value index of the row under the cursor is NULL; false when no row is under the cursor
    // or the index is outside the columns. A NULL reads as empty text through GetValue.
    bool IsNull(int index) const;
    void ResetCursor() { m_cursor = -1; }

    // The plain reply: TAB-ended fields taken as they are.
    bool ParseHeader(std::string_view line);
    // False, with nothing added, for a row that cannot be held: values of more than
    // CResultRow::MAX_DATA_BYTES together, or a row past the largest row number.
    bool AddRow(std::string_view line);
    // How many of the columns the line last given to AddRow held a field for (the rest read as empty).
    std::size_t FieldsOfLastLine() const { return m_fields.size(); }

    // The extended reply: every field escaped (ValueEscape.h), exactly one TAB-ended field per column
    // and nothing after the last TAB. A line of another shape is refused with nothing changed.
    enum class RowStatus { Added, TooLarge, Malformed };
    bool ParseEscapedHeader(std::string_view line);
    RowStatus AddEscapedRow(std::string_view line);

    // Bytes held by the rows (arena blocks), for measurements.
    std::size_t ArenaBytes() const;
    // Bytes the rows and their index take up, kept as they are added: what a reply has cost so far.
    std::size_t HeldBytes() const { return m_heldBytes; }
    // Drops every row but keeps the column names and the memory of the first block, for a reader that
    // hands the rows on as they come; the next row added is row 0 again.
    void DropRows();

  private:
    void DiscardRows();
    char* Allocate(std::size_t bytes);
    const CResultRow* Row(int number) const;
    void SetNames(const std::vector<std::string>& names);
    // Lays out the row whose fields are in m_fields (escaped or as they are) and appends it.
    void StoreRow(std::size_t dataBytes, bool hasNulls, bool escaped);

    CNameArray m_names;
    int m_columnCount = 0;
    int m_rowCount = 0;
    int m_cursor = -1;  // the row number under the cursor, -1 for none

    static constexpr std::size_t kIndexChunk = 4096;
    std::vector<std::unique_ptr<CResultRow*[]>> m_index;
    // The fields of the row being added, reused from row to row.
    std::vector<std::string_view> m_fields;
    std::vector<unsigned char> m_nulls;

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    std::vector<Block> m_blocks;
    std::size_t m_blockUsed = 0;  // bytes used of m_blocks.back()
    std::size_t m_heldBytes = 0;
};
