/*
 * Runs a table of texts through EscapeControlBytes and compares the results byte for byte. Control
 * bytes come back as a backslash, an x and two lower-case hex digits, while tab, newline and valid
 * UTF-8 come back as they went in.
 */
#include <gtest/gtest.h>

#include <string>

#include "gateway/ShownText.h"

namespace {

TEST(ShownTextTest, ControlBytesAreEscapedAndAllElseStays) {
    // What happens to 0x9B depends on the bytes before it. After 0xC3 it completes U+00DB and
    // stays, after 0xC2 it makes the control U+009B and both bytes are escaped, and after 0xE2
    // alone it completes nothing and is escaped by itself.
    const struct {
        // A std::string, because the NUL case has to give its length of 8; a bare literal would
        // end at the NUL.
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
        // A raw C1 byte is a control to a terminal that reads 8-bit controls: 0x9B is the one-byte CSI.
        {"raw CSI \x9b"
         "2J and \x85 NEL",
         "raw CSI \\x9b2J and \\x85 NEL"},
        {"lead without its follower \xc3\x9b", "lead without its follower \xc3\x9b"},  // U+00DB, valid
        {"stray \xe2\x9b end", "stray \xe2\\x9b end"},
        {"overlong \xc0\x9b", "overlong \xc0\\x9b"},
        {"Latin-1 \xe9t\xe9 stays", "Latin-1 \xe9t\xe9 stays"},
        {"four bytes \xf0\x9f\x98\x80 stay", "four bytes \xf0\x9f\x98\x80 stay"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControlBytes(c.text), c.shown) << c.text;
    }
}

}  // namespace
