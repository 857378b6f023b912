#include <gtest/gtest.h>

#include <string>

#include "gateway/ShownText.h"

namespace {

TEST(ShownTextTest, ControlBytesAreEscapedAndAllElseStays) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"Error: \x1b[31mred\x1b[0m", "Error: \\x1b[31mred\\x1b[0m"},
        {"title\x1b]0;owned\x07", "title\\x1b]0;owned\\x07"},
        {"a\rb\bc\x7f", "a\\x0db\\x08c\\x7f"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"C1 CSI \xc2\x9b"
         "2J",
         "C1 CSI \\xc2\\x9b2J"},
        {"tab\tand\nlines stay", "tab\tand\nlines stay"},
        {"Grüße, 日本, \xc2\xa0 and \\x1b as text", "Grüße, 日本, \xc2\xa0 and \\x1b as text"},
        {"cut \xc2", "cut \xc2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlBytes(c.text), c.shown);
    }
}

}  // namespace
