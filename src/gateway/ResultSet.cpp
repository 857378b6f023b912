#include "gateway/ResultSet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kBlockSize = std::size_t{4} << 20;
constexpr std::size_t kAlign = alignof(CResultRow);

constexpr std::size_t RoundUp(std::size_t n) {
    return (n + kAlign - 1) & ~(kAlign - 1);
}

}  // namespace

CResultSet::~CResultSet() = default;

CResultSet::CResultSet(CResultSet&& other) noexcept {
    *this = std::move(other);
}

CResultSet& CResultSet::operator=(CResultSet&& other) noexcept {
    if (this != &other) {
        m_names = std::move(other.m_names);
        m_columnCount = std::exchange(other.m_columnCount, 0);
        m_rowCount = std::exchange(other.m_rowCount, 0);
        m_first = std::exchange(other.m_first, nullptr);
        m_last = std::exchange(other.m_last, nullptr);
        m_cursor = std::exchange(other.m_cursor, nullptr);
        m_blocks = std::move(other.m_blocks);
        m_blockUsed = std::exchange(other.m_blockUsed, 0);
        other.m_names.SetSize(0);
        other.m_blocks.clear();
    }
    return *this;
}

bool CResultSet::NextRow() {
    m_cursor = m_cursor ? m_cursor->m_next : m_first;
    return m_cursor != nullptr;
}

bool CResultSet::SeekRow(int number) {
    for (m_cursor = m_first; m_cursor; m_cursor = m_cursor->m_next) {
        if (m_cursor->m_rowNumber == number) {
            return true;
        }
    }
    return false;
}

std::string_view CResultSet::ValueView(int index) const {
    if (!m_cursor || index < 0 || index >= m_columnCount) {
        return {};
    }
    return m_cursor->ValueView(index);
}

bool CResultSet::ParseHeader(std::string_view line) {
    const auto tabs = std::count(line.begin(), line.end(), '\t');
    if (tabs == 0) {
        return false;
    }
    DiscardRows();
    const int count = static_cast<int>(std::min<std::ptrdiff_t>(tabs, INT32_MAX));
    m_names.SetSize(count);
    std::size_t at = 0;
    for (int j = 0; j < count; ++j) {
        const std::size_t tab = line.find('\t', at);
        m_names.SetAt(j, std::string(line.substr(at, tab - at)));
        at = tab + 1;
    }
    m_columnCount = count;
    return true;
}

bool CResultSet::AddRow(std::string_view line) {
    if (m_rowCount == INT32_MAX) {
        return false;
    }
    // Fields are TAB-ended: text after the last TAB is no field, fields past the column count are dropped.
    const std::size_t count = static_cast<std::size_t>(m_columnCount);
    std::size_t fields = 0;
    std::size_t dataBytes = 0;
    std::size_t end = 0;  // just past the TAB of the last field used
    const char* const begin = line.data();
    while (fields < count && end < line.size()) {
        const void* tab = std::memchr(begin + end, '\t', line.size() - end);
        if (!tab) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(tab) - begin);
        dataBytes += at - end;
        end = at + 1;
        ++fields;
    }
    // Past this the 32-bit end offsets would wrap, and a value would be read from outside the row.
    if (dataBytes > CResultRow::MAX_DATA_BYTES) {
        return false;
    }

    const std::size_t endsBytes = sizeof(std::uint32_t) * count;
    char* memory = Allocate(sizeof(CResultRow) + endsBytes + dataBytes);
    auto* row = new (memory) CResultRow();
    row->m_block = memory + sizeof(CResultRow);
    row->m_valueCount = m_columnCount;
    row->m_rowNumber = m_last ? m_last->m_rowNumber + 1 : 0;

    auto* ends = reinterpret_cast<std::uint32_t*>(row->m_block);
    char* data = row->m_block + endsBytes;
    std::size_t from = 0;
    std::size_t stored = 0;
    for (std::size_t i = 0; i < fields; ++i) {
        const std::size_t tab = static_cast<std::size_t>(
            static_cast<const char*>(std::memchr(begin + from, '\t', line.size() - from)) - begin);
        std::memcpy(data + stored, begin + from, tab - from);
        stored += tab - from;
        ends[i] = static_cast<std::uint32_t>(stored);
        from = tab + 1;
    }
    for (std::size_t i = fields; i < count; ++i) {
        ends[i] = static_cast<std::uint32_t>(stored);
    }

    if (m_last) {
        m_last->m_next = row;
    } else {
        m_first = row;
    }
    m_last = row;
    ++m_rowCount;
    return true;
}

std::size_t CResultSet::ArenaBytes() const {
    std::size_t total = 0;
    for (const Block& block : m_blocks) {
        total += block.size;
    }
    return total;
}

void CResultSet::DiscardRows() {
    // Arena rows hold no memory of their own (nothing can change them after AddRow), so the
    // blocks go without walking the chain.
    m_blocks.clear();
    m_blockUsed = 0;
    m_first = m_last = m_cursor = nullptr;
    m_rowCount = 0;
}

char* CResultSet::Allocate(std::size_t bytes) {
    bytes = RoundUp(bytes);
    if (bytes > kBlockSize / 4) {
        // A very long row gets a block of its own, placed before the current one so that the
        // current block goes on filling.
        Block big{std::make_unique<char[]>(bytes), bytes};
        char* memory = big.data.get();
        m_blocks.insert(m_blocks.empty() ? m_blocks.end() : m_blocks.end() - 1, std::move(big));
        if (m_blocks.size() == 1) {
            m_blockUsed = bytes;
        }
        return memory;
    }
    if (m_blocks.empty() || m_blockUsed + bytes > m_blocks.back().size) {
        m_blocks.push_back(Block{std::unique_ptr<char[]>(new char[kBlockSize]), kBlockSize});
        m_blockUsed = 0;
    }
    char* memory = m_blocks.back().data.get() + m_blockUsed;
    m_blockUsed += bytes;
    return memory;
}
