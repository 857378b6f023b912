/*
 * Looks up a text by hashing it to a slot and probing onward; the slot holds a position shared by
 * three parallel arrays. Additions append to all three, and growth rebuilds only the slots. The
 * stored views need their characters alive until Clear.
 */
#include "app/KeyTextIndex.h"

#include <functional>

namespace {

std::uint32_t HashOf(std::string_view text) {
    return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text));
}

}  // namespace

void CKeyTextIndex::Clear() {
    m_slots.clear();
    m_texts.clear();
    m_hashes.clear();
    m_numbers.clear();
}

void CKeyTextIndex::Reserve(std::size_t keys) {
    m_texts.reserve(keys);
    m_hashes.reserve(keys);
    m_numbers.reserve(keys);
    // Doubling keeps the power of two that masking needs: 100 keys give 256 slots.
    std::size_t slots = 16;
    while (slots < keys * 2) {
        slots *= 2;
    }
    if (slots > m_slots.size()) {
        Rehash(slots);
    }
}

std::size_t CKeyTextIndex::SlotOf(std::string_view text, std::uint32_t hash) const {
    // Needs a non-empty table, and a free slot to end the probe for an absent text.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::int32_t entry = m_slots[slot];
        if (entry < 0) {
            return slot;
        }
        const auto e = static_cast<std::size_t>(entry);
        // Comparing hashes first skips most text comparisons.
        if (m_hashes[e] == hash && m_texts[e] == text) {
            return slot;
        }
    }
}

void CKeyTextIndex::Rehash(std::size_t slots) {
    m_slots.assign(slots, -1);
    for (std::size_t e = 0; e < m_texts.size(); ++e) {
        // Stored hashes spare rehashing the texts.
        m_slots[SlotOf(m_texts[e], m_hashes[e])] = static_cast<std::int32_t>(e);
    }
}

std::pair<std::int32_t, bool> CKeyTextIndex::FindOrAdd(std::string_view text, std::int32_t number) {
    // At most half the slots in use, so that a probe ends soon.
    if ((m_texts.size() + 1) * 2 > m_slots.size()) {
        // Growing precedes the probe, since it moves slots; the ninth key turns 16 into 32.
        Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
    }
    const std::uint32_t hash = HashOf(text);
    const std::size_t slot = SlotOf(text, hash);
    if (m_slots[slot] >= 0) {
        return {m_numbers[static_cast<std::size_t>(m_slots[slot])], false};
    }
    // Taken before push_back, the size is the new entry's position.
    m_slots[slot] = static_cast<std::int32_t>(m_texts.size());
    m_texts.push_back(text);
    m_hashes.push_back(hash);
    m_numbers.push_back(number);
    return {number, true};
}

std::int32_t CKeyTextIndex::Find(std::string_view text) const {
    // Before any slots exist, SlotOf would have no valid mask.
    if (m_slots.empty()) {
        return -1;
    }
    const std::int32_t entry = m_slots[SlotOf(text, HashOf(text))];
    return entry < 0 ? -1 : m_numbers[static_cast<std::size_t>(entry)];
}
