#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/NameArray.h"
#include "gateway/ResultRow.h"

// Column names, rows in arrival order and a cursor: what one successful query returned.
// The rows live in an arena of large blocks, so a reply of a million lines costs a few allocations.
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
    int GetRowNumber() const { return m_cursor ? m_cursor->GetRowNumber() : -1; }
    bool SeekRow(int number);
    std::string GetValue(int index) const { return std::string(ValueView(index)); }
    std::string_view ValueView(int index) const;
    void ResetCursor() { m_cursor = nullptr; }

    bool ParseHeader(std::string_view line);
    // False, with nothing added, for a row that cannot be held: values of more than
    // CResultRow::MAX_DATA_BYTES together, or a row past the largest row number.
    bool AddRow(std::string_view line);

    // Bytes held by the rows (arena blocks), for measurements.
    std::size_t ArenaBytes() const;

  private:
    void DiscardRows();
    char* Allocate(std::size_t bytes);

    CNameArray m_names;
    int m_columnCount = 0;
    int m_rowCount = 0;
    CResultRow* m_first = nullptr;
    CResultRow* m_last = nullptr;
    CResultRow* m_cursor = nullptr;

    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };
    std::vector<Block> m_blocks;
    std::size_t m_blockUsed = 0;  // bytes used of m_blocks.back()
};
