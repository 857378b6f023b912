#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/KeyTextIndex.h"

namespace {

// Texts that differ by one byte, the empty one, and prefixes of each other, through growths of the table
// (no reserve) and with a reserve: each gets the number it came with, once.
TEST(KeyTextIndexTest, EveryTextKeepsTheNumberItCameWith) {
    std::vector<std::string> texts = {"", "a", "ab", "abc", "A", "a ", std::string("a\0b", 3), std::string("a\0c", 3)};
    for (int i = 0; i < 50000; ++i) {
        texts.push_back(std::to_string(i));
        texts.push_back("k" + std::to_string(i));
    }
    for (const bool reserve : {false, true}) {
        SCOPED_TRACE(reserve);
        CKeyTextIndex index;
        if (reserve) {
            index.Reserve(texts.size());
        }
        // Numbers as the model gives them: in order, one left out for the NULL key.
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto number = static_cast<std::int32_t>(i < 3 ? i : i + 1);
            EXPECT_EQ(index.FindOrAdd(texts[i], number), std::make_pair(number, true)) << i;
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto number = static_cast<std::int32_t>(i < 3 ? i : i + 1);
            ASSERT_EQ(index.Find(texts[i]), number) << i;
            ASSERT_EQ(index.FindOrAdd(texts[i], 999999), std::make_pair(number, false)) << i;
        }
        for (const char* absent : {"abcd", "b", "50000", "k-1", " a"}) {
            EXPECT_EQ(index.Find(absent), -1) << absent;
        }
        index.Clear();
        EXPECT_EQ(index.Find("a"), -1);
        EXPECT_EQ(index.FindOrAdd("a", 7), std::make_pair(7, true));
    }
}

}  // namespace
