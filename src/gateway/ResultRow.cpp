/*
 * Reads and changes the values of a packed row, where a value's bytes lie between the end offset
 * before it and its own. Reads give views into the block. A change packs a whole new heap block,
 * copies the other values over from the old one and then swaps the two, so a row that began in an
 * arena owns its block from then on.
 */
#include "gateway/ResultRow.h"

#include <cstring>
#include <memory>

namespace {

char* AllocateBlock(std::size_t headerBytes, std::size_t dataBytes) {
    const std::size_t bytes = headerBytes + dataBytes;
    return new char[bytes > 0 ? bytes : 1];
}

}  // namespace

CResultRow::CResultRow(int valueCount) : m_valueCount(valueCount > 0 ? valueCount : 0) {
    const std::size_t endsBytes = sizeof(std::uint32_t) * static_cast<std::size_t>(m_valueCount);
    m_block = AllocateBlock(endsBytes, 0);
    m_ownsBlock = true;
    // With all end offsets zero, a new row reads as empty values until SetAt fills them.
    std::memset(m_block, 0, endsBytes);
}

CResultRow::~CResultRow() {
    // Whether the block is the arena's is recorded, not guessed from where it lies: an allocator
    // with size classes can place a heap block right behind the row.
    if (m_ownsBlock) {
        delete[] m_block;
    }
}

// With the ends 3, 3 and 7, value 0 is bytes 0 to 2, value 1 is empty and value 2 is the four
// bytes from 3 on.
std::string_view CResultRow::ValueView(int i) const {
    if (i < 0 || i >= m_valueCount) {
        return {};
    }
    const std::uint32_t* ends = Ends();
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return {Data() + begin, ends[i] - begin};
}

bool CResultRow::IsNull(int i) const {
    if (!m_hasNulls || i < 0 || i >= m_valueCount) {
        return false;
    }
    const auto bit = static_cast<std::size_t>(i);
    const unsigned char* map = NullMapInBlock() ? NullMap() : m_inlineNulls;
    return (map[bit / 8] >> (bit % 8)) & 1u;
}

void CResultRow::SetAt(int i, const std::string& text) {
    if (i < 0 || i >= m_valueCount) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(m_valueCount);
    const std::uint32_t* oldEnds = Ends();
    const std::size_t oldTotal = oldEnds[count - 1];
    const std::size_t oldLength = ValueView(i).size();
    // The growth is held against the room left, not added to the total first, so the check itself
    // cannot wrap.
    if (text.size() > oldLength && text.size() - oldLength > CResultRow::MAX_DATA_BYTES - oldTotal) {
        return;
    }
    const std::size_t newTotal = oldTotal - oldLength + text.size();

    const std::size_t endsBytes = sizeof(std::uint32_t) * count;
    const std::size_t mapBytes = NullMapInBlock() ? NullMapBytes(count) : 0;
    char* block = AllocateBlock(endsBytes + mapBytes, newTotal);
    auto* ends = reinterpret_cast<std::uint32_t*>(block);
    unsigned char* map = m_inlineNulls;
    if (mapBytes > 0) {
        map = reinterpret_cast<unsigned char*>(block + endsBytes);
        std::memcpy(map, NullMap(), mapBytes);
    }
    map[static_cast<std::size_t>(i) / 8] &= static_cast<unsigned char>(~(1u << (i % 8)));
    char* data = block + endsBytes + mapBytes;
    std::size_t at = 0;
    for (int v = 0; v < m_valueCount; ++v) {
        // ValueView still reads the old block here, so m_block may change only after this loop.
        // Setting value 1 of "ab", "c", "def" to "wxyz" gives the ends 2, 6 and 9.
        const std::string_view value = v == i ? std::string_view(text) : ValueView(v);
        if (!value.empty()) {
            std::memcpy(data + at, value.data(), value.size());
        }
        at += value.size();
        ends[v] = static_cast<std::uint32_t>(at);
    }
    if (m_ownsBlock) {
        delete[] m_block;
    }
    m_block = block;
    m_ownsBlock = true;
}
