/*
 * Checks that EmitEscaped puts a backslash escape in place of each byte of a ByteSet and passes
 * the others through unchanged. Escaped gathers the emitted pieces into one string; a table of
 * samples checks positions, then a loop over the 256 byte values checks lookup and output.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "gateway/ValueEscape.h"

namespace {

std::string Escaped(std::string_view value, const ByteSet& special) {
    std::string out;
    EmitEscaped(value, special, [&out](std::string_view piece) { out += piece; });
    return out;
}

using namespace std::string_view_literals;

// The sv literal carries its length, so the NUL at its end belongs to the set; taken as a C string
// it would be lost.
constexpr ByteSet TSV("\\\t\n\0"sv);

TEST(ValueEscapeTest, EscapesTheBytesOfTheSetWhereverTheyStand) {
    const struct {
        std::string_view value, escaped;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\\", "\\\\"},
        {"a\tb", "a\\tb"},
        {"\nstart", "\\nstart"},
        {"end\n", "end\\n"},
        {"\t\t\\\n", "\\t\\t\\\\\\n"},
        {"nul\0byte"sv, "nul\\0byte"},
        {"cr\rstays", "cr\rstays"},  // not in the set
        {"C:\\x\\y", "C:\\\\x\\\\y"},
        {"\xc3\xa9\xff\x80", "\xc3\xa9\xff\x80"},  // bytes above 127 are never special
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Escaped(c.value, TSV), c.escaped) << c.value;
    }
}

TEST(ValueEscapeTest, EveryByteIsLookedUpInTheSet) {
    const ByteSet crOnly("\r"sv);
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        const std::string one(1, byte);
        const bool tsv = byte == '\\' || byte == '\t' || byte == '\n' || byte == '\0';
        EXPECT_EQ(TSV.Has(byte), tsv) << b;
        // EscapeOf is asked only for bytes of the set.
        EXPECT_EQ(Escaped(one, TSV), tsv ? std::string(EscapeOf(byte)) : one) << b;
        EXPECT_EQ(Escaped("x" + one + "y", crOnly), byte == '\r' ? "x\\ry" : "x" + one + "y") << b;
    }
}

}  // namespace
