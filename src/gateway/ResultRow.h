#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One row of a result. The values are packed in one block: the end offset of every value, a bitmap of
// the NULL values when the row has any and more columns than the header holds bits for, then the
// values' bytes. Rows that a result set reads from a
// reply live in that result set's arena; a row made with the public constructor owns a heap block of
// its own. Not polymorphic on purpose: a result of a million rows pays for every byte of a row's header.
class CResultRow {
  public:
    // The end offsets are 32-bit: the values of one row hold at most this many bytes together.
    static constexpr std::size_t MAX_DATA_BYTES = UINT32_MAX;

    explicit CResultRow(int valueCount);
    ~CResultRow();
    CResultRow(const CResultRow&) = delete;
    CResultRow& operator=(const CResultRow&) = delete;

    int GetValueCount() const { return m_valueCount; }
    int GetRowNumber() const { return m_rowNumber; }

    // A text that would take the row's values past MAX_DATA_BYTES is refused: the row stays as it was.
    // A value that is set holds text, so it is no longer NULL.
    void SetAt(int i, const std::string& text);
    std::string GetValue(int i) const { return std::string(ValueView(i)); }
    // The value without a copy; valid while the row lives and is not changed. A NULL reads as empty.
    std::string_view ValueView(int i) const;
    // False for an index outside the row.
    bool IsNull(int i) const;

  private:
    friend class CResultSet;
    CResultRow() = default;  // arena rows: the result set lays out the block itself

    // The NULL flags of a row of up to this many values fit in the header's otherwise unused bytes.
    static constexpr int INLINE_NULLS = 48;
    static std::size_t NullMapBytes(std::size_t valueCount) { return (valueCount + 7) / 8; }
    bool NullMapInBlock() const { return m_hasNulls && m_valueCount > INLINE_NULLS; }
    const std::uint32_t* Ends() const { return reinterpret_cast<const std::uint32_t*>(m_block); }
    const unsigned char* NullMap() const {
        return reinterpret_cast<const unsigned char*>(m_block) +
               sizeof(std::uint32_t) * static_cast<std::size_t>(m_valueCount);
    }
    const char* Data() const {
        const std::size_t count = static_cast<std::size_t>(m_valueCount);
        return m_block + sizeof(std::uint32_t) * count + (NullMapInBlock() ? NullMapBytes(count) : 0);
    }

    char* m_block = nullptr;
    std::int32_t m_rowNumber = 0;
    std::int32_t m_valueCount = 0;
    bool m_ownsBlock = false;
    bool m_hasNulls = false;
    std::uint8_t m_inlineNulls[INLINE_NULLS / 8] = {};
};
