/*
 * Turns the header and row lines of a reply into rows packed in an arena of large blocks, and
 * reads them back through a cursor. A header must be parsed first, because its column count
 * decides how a row line is cut. Both row parsers leave views of the line in m_fields (and NULL
 * bits in m_nulls), which StoreRow then copies into the arena, so the line has to live until
 * StoreRow is done. Rows are found by number through a chunked index of pointers, which stays
 * valid because arena blocks are never moved or resized.
 */
#include "gateway/ResultSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "gateway/ValueEscape.h"

namespace {

constexpr std::size_t kBlockSize = std::size_t{4} << 20;
constexpr std::size_t kAlign = alignof(CResultRow);

// Works because an alignment is a power of two: with 8, 29 becomes 32 and 32 stays 32.
constexpr std::size_t RoundUp(std::size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace

CResultSet::~CResultSet() = default;

CResultSet::CResultSet(CResultSet&& other) noexcept {
    *this = std::move(other);
}

// The source is left as an empty result without columns. Its count, cursor and fill level are
// reset along with its blocks, since any of them left behind would point into memory that now
// belongs to this set.
CResultSet& CResultSet::operator=(CResultSet&& other) noexcept {
    if (this != &other) {
        m_names = std::move(other.m_names);
        m_columnCount = std::exchange(other.m_columnCount, 0);
        m_rowCount = std::exchange(other.m_rowCount, 0);
        m_cursor = std::exchange(other.m_cursor, -1);
        m_index = std::move(other.m_index);
        m_blocks = std::move(other.m_blocks);
        m_blockUsed = std::exchange(other.m_blockUsed, 0);
        other.m_names.SetSize(0);
        other.m_index.clear();
        other.m_blocks.clear();
    }
    return *this;
}

// Does no range check: the caller passes a number from 0 to m_rowCount - 1.
const CResultRow* CResultSet::Row(int number) const {
    const auto n = static_cast<std::size_t>(number);
    return m_index[n / kIndexChunk][n % kIndexChunk];
}

// Past the last row the cursor returns to -1, so one more call starts over: with two rows it goes
// 0, 1, -1, 0.
bool CResultSet::NextRow() {
    m_cursor = m_cursor + 1 < m_rowCount ? m_cursor + 1 : -1;
    return m_cursor >= 0;
}

bool CResultSet::SeekRow(int number) {
    m_cursor = number >= 0 && number < m_rowCount ? number : -1;
    return m_cursor >= 0;
}

std::string_view CResultSet::ValueView(int index) const {
    if (m_cursor < 0 || index < 0 || index >= m_columnCount) {
        return {};
    }
    return Row(m_cursor)->ValueView(index);
}

bool CResultSet::IsNull(int index) const {
    if (m_cursor < 0 || index < 0 || index >= m_columnCount) {
        return false;
    }
    return Row(m_cursor)->IsNull(index);
}

// The old rows go first, as they were laid out for the old column count.
void CResultSet::SetNames(const std::vector<std::string>& names) {
    DiscardRows();
    const int count = static_cast<int>(names.size());
    m_names.SetSize(count);
    for (int j = 0; j < count; ++j) {
        m_names.SetAt(j, names[static_cast<std::size_t>(j)]);
    }
    m_columnCount = count;
}

// A name counts only if a TAB ends it: "id\tname\t" gives two columns, "id\tname" just "id". A
// line without a TAB is refused before SetNames, so the present result stays as it was.
bool CResultSet::ParseHeader(std::string_view line) {
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    if (tabs == 0) {
        return false;
    }
    const auto count = static_cast<std::size_t>(std::min<std::ptrdiff_t>(tabs, INT32_MAX));
    std::vector<std::string> names;
    names.reserve(count);
    std::size_t at = 0;
    while (names.size() < count) {
        const std::size_t tab = line.find('\t', at);
        names.emplace_back(line.substr(at, tab - at));
        at = tab + 1;
    }
    SetNames(names);
    return true;
}

bool CResultSet::ParseEscapedHeader(std::string_view line) {
    // The TAB at the end guarantees that the find below always hits, so tab is never npos in the
    // loop.
    if (line.empty() || line.back() != '\t') {
        return false;
    }
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t tab = line.find('\t', at);
        const std::string_view field = line.substr(at, tab - at);
        const EscapedField measured = MeasureEscaped(field);
        // A column must have a name, so the NULL mark is refused here although a row may hold it.
        if (!measured.valid || measured.isNull || names.size() == INT32_MAX) {
            return false;
        }
        std::string name(measured.length, '\0');
        DecodeEscaped(field, name.data());
        names.push_back(std::move(name));
        at = tab + 1;
    }
    SetNames(names);
    return true;
}

// Lenient about the shape of a line: with three columns, "a\tb" is stored as "a" and two empty
// values. False means that the row cannot be held, not that it is malformed.
bool CResultSet::AddRow(std::string_view line) {
    if (m_rowCount == INT32_MAX) {
        return false;
    }
    // Fields are TAB-ended: text after the last TAB is no field, fields past the column count are dropped.
    const std::size_t count = static_cast<std::size_t>(m_columnCount);
    m_fields.clear();
    std::size_t dataBytes = 0;
    std::size_t end = 0;  // just past the TAB of the last field used
    const char* const begin = line.data();
    while (m_fields.size() < count && end < line.size()) {
        const void* tab = std::memchr(begin + end, '\t', line.size() - end);
        if (!tab) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(tab) - begin);
        m_fields.push_back(line.substr(end, at - end));
        dataBytes += at - end;
        end = at + 1;
    }
    // Past this the 32-bit end offsets would wrap, and a value would be read from outside the row.
    if (dataBytes > CResultRow::MAX_DATA_BYTES) {
        return false;
    }
    StoreRow(dataBytes, false, false);
    return true;
}

// Strict where AddRow is lenient: too few fields, too many, or text after the last TAB make the
// row Malformed. The whole line is checked before anything is stored, so a refused row leaves the
// result unchanged.
CResultSet::RowStatus CResultSet::AddEscapedRow(std::string_view line) {
    const std::size_t count = static_cast<std::size_t>(m_columnCount);
    m_fields.clear();
    m_nulls.assign((count + 7) / 8, 0);
    bool hasNulls = false;
    std::size_t dataBytes = 0;
    std::size_t at = 0;
    const char* const begin = line.data();
    while (at < line.size()) {
        const void* tab = std::memchr(begin + at, '\t', line.size() - at);
        if (!tab || m_fields.size() == count) {
            return RowStatus::Malformed;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(tab) - begin);
        const std::string_view field = line.substr(at, end - at);
        const EscapedField measured = MeasureEscaped(field);
        if (!measured.valid) {
            return RowStatus::Malformed;
        }
        if (measured.isNull) {
            // The field's index is the size of m_fields before the push, so field 10 sets bit 2 of
            // byte 1. A NULL is pushed as well, to keep later fields in their columns.
            m_nulls[m_fields.size() / 8] |= static_cast<unsigned char>(1u << (m_fields.size() % 8));
            hasNulls = true;
        }
        dataBytes += measured.length;
        m_fields.push_back(field);
        at = end + 1;
    }
    if (m_fields.size() != count) {
        return RowStatus::Malformed;
    }
    if (m_rowCount == INT32_MAX || dataBytes > CResultRow::MAX_DATA_BYTES) {
        return RowStatus::TooLarge;
    }
    StoreRow(dataBytes, hasNulls, true);
    return RowStatus::Added;
}

// Lays out header, end offsets, NULL map if needed and data in one piece of the arena. dataBytes
// must cover all that the loop writes, as nothing is checked again here.
void CResultSet::StoreRow(std::size_t dataBytes, bool hasNulls, bool escaped) {
    const std::size_t count = static_cast<std::size_t>(m_columnCount);
    const std::size_t endsBytes = sizeof(std::uint32_t) * count;
    const bool mapInBlock = hasNulls && m_columnCount > CResultRow::INLINE_NULLS;
    const std::size_t mapBytes = mapInBlock ? CResultRow::NullMapBytes(count) : 0;
    const auto number = static_cast<std::size_t>(m_rowCount);
    // The second condition reuses a chunk that is already there, as when an earlier Allocate threw
    // after the chunk had been added.
    if (number % kIndexChunk == 0 && number / kIndexChunk == m_index.size()) {
        m_index.push_back(std::make_unique<CResultRow*[]>(kIndexChunk));
    }
    char* memory = Allocate(sizeof(CResultRow) + endsBytes + mapBytes + dataBytes);
    static_assert(sizeof(CResultRow) == 24, "a row's header costs every row of a large result");
    auto* row = new (memory) CResultRow();
    row->m_block = memory + sizeof(CResultRow);
    row->m_valueCount = m_columnCount;
    row->m_rowNumber = m_rowCount;
    row->m_hasNulls = hasNulls;

    auto* ends = reinterpret_cast<std::uint32_t*>(row->m_block);
    if (mapInBlock) {
        std::memcpy(row->m_block + endsBytes, m_nulls.data(), mapBytes);
    } else if (hasNulls) {
        // Without a map in the block there are at most 48 columns, so m_nulls is at most the 6
        // bytes that the header has room for.
        std::memcpy(row->m_inlineNulls, m_nulls.data(), m_nulls.size());
    }
    char* const data = row->m_block + endsBytes + mapBytes;
    char* write = data;
    for (std::size_t i = 0; i < count; ++i) {
        if (i < m_fields.size()) {
            const std::string_view field = m_fields[i];
            if (!escaped) {
                std::memcpy(write, field.data(), field.size());
                write += field.size();
            } else if (!(hasNulls && ((m_nulls[i / 8] >> (i % 8)) & 1u))) {
                write = DecodeEscaped(field, write);
            }
        }
        // Set for missing and NULL fields too: they repeat the previous end and so read as empty.
        ends[i] = static_cast<std::uint32_t>(write - data);
    }

    m_index[number / kIndexChunk][number % kIndexChunk] = row;
    ++m_rowCount;
}

// Counts whole blocks, not the bytes used in them, so the first short row already adds 4 MiB.
std::size_t CResultSet::ArenaBytes() const {
    std::size_t total = 0;
    for (const Block& block : m_blocks) {
        total += block.size;
    }
    return total + m_index.size() * kIndexChunk * sizeof(CResultRow*);
}

void CResultSet::DiscardRows() {
    // Arena rows hold no memory of their own (nothing can change them after AddRow), so the
    // blocks go without walking the rows.
    m_blocks.clear();
    // The index holds pointers into the freed blocks, so it has to go with them. Names and column
    // count stay, ready for more rows.
    m_index.clear();
    m_blockUsed = 0;
    m_cursor = -1;
    m_rowCount = 0;
}

char* CResultSet::Allocate(std::size_t bytes) {
    bytes = RoundUp(bytes);
    // Past 1 MiB a row goes its own way, so less than that is left unused when a shared block is
    // given up for a new one.
    if (bytes > kBlockSize / 4) {
        // A very long row gets a block of its own, placed before the current one so that the
        // current block goes on filling.
        Block big{std::make_unique<char[]>(bytes), bytes};
        char* memory = big.data.get();
        m_blocks.insert(m_blocks.empty() ? m_blocks.end() : m_blocks.end() - 1, std::move(big));
        // With no current block, the long row's block becomes the last one. Marking it full makes
        // the next short row open a new block instead of writing over this row.
        if (m_blocks.size() == 1) {
            m_blockUsed = bytes;
        }
        return memory;
    }
    if (m_blocks.empty() || m_blockUsed + bytes > m_blocks.back().size) {
        // Plain new char[] leaves the 4 MiB unset, whereas make_unique would zero them first.
        m_blocks.push_back(Block{std::unique_ptr<char[]>(new char[kBlockSize]), kBlockSize});
        m_blockUsed = 0;
    }
    char* memory = m_blocks.back().data.get() + m_blockUsed;
    m_blockUsed += bytes;
    return memory;
}
