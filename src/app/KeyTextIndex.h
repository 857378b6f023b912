#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// The numbers of key texts, for the results list's key index: open addressing over a power-of-two table
// of slots, the texts (views into the result set), their hashes and numbers kept in arrays. Some 30
// bytes a key where a node-based map takes about 64, and no allocation or release per key: a Delete of
// 1,000,000 selected rows plans with a third less memory.
class CKeyTextIndex {
  public:
    void Clear();
    void Reserve(std::size_t keys);
    // The number of text; a text not there yet is added with `number`. second: whether it was added.
    std::pair<std::int32_t, bool> FindOrAdd(std::string_view text, std::int32_t number);
    // The number of text, -1 when it is not there.
    std::int32_t Find(std::string_view text) const;

  private:
    // The slot that holds text, or the empty one where it would go.
    std::size_t SlotOf(std::string_view text, std::uint32_t hash) const;
    void Rehash(std::size_t slots);

    std::vector<std::int32_t> m_slots;  // an entry's place in the arrays below, -1 for an empty slot
    std::vector<std::string_view> m_texts;
    std::vector<std::uint32_t> m_hashes;
    std::vector<std::int32_t> m_numbers;
};
