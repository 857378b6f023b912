/*
 * Writes values to a table on the sandbox server, reads them back through the gateway and compares
 * bytes, NULL flags, column names and counts of changed rows. Tests that need a table create it
 * under the fixture's name, which holds the process id so that runs side by side do not meet, and
 * TearDown drops it after each test. Stored values are read in order of id, so that a value's
 * place in the list is its row.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "support/SandboxGateway.h"

// Values read back byte for byte through the real gateway: the extended reply carries any bytes and
// tells NULL from empty text.
namespace {

class ExactValuesE2ETest : public SandboxTest {
  protected:
    // TearDown also runs after a test that made no table or was skipped, hence the if exists.
    void TearDown() override { query.Execute("drop table if exists " + table); }

    const std::string table = "kw_e2e_exact_" + std::to_string(::getpid());
    CDbQuery query{MakeCurlTransport(), nullptr, [this] { return settings; }};
};

std::string Hex(const std::string& bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    // The byte is unsigned because a negative char would index before DIGITS: E3 gives 14 and 3,
    // so the digits E and 3.
    for (unsigned char c : bytes) {
        hex += DIGITS[c >> 4];
        hex += DIGITS[c & 0xF];
    }
    return hex;
}

TEST_F(ExactValuesE2ETest, AnyBytesAndNullComeBackAsStored) {
    std::string everyByte;
    for (int c = 0; c < 256; ++c) {
        everyByte += static_cast<char>(c);
    }
    // The last two texts go into the blob column only, with NULL in t, as the 256 byte values
    // together are not valid UTF-8. Both loops pick them by position, so a new text belongs before
    // them. Texts such as \N, NULL and end! would suffer if a reader took plain data for a marker.
    const std::vector<std::string> texts = {
        "a\tb",
        "line\nbreak",
        "cr\ronly",
        "BEGIN:VCARD\r\nFN:Ann\r\nEND:VCARD\r\n",
        "back\\slash\\",
        std::string("nul\0inside", 10),
        "\\N",
        "NULL",
        "\\",
        "Grüße 日本語 \xF0\x9F\x98\x80",
        "end!",
        "end! 3",
        "Error: not an error",
        everyByte,
        std::string(100000, '\t') + "\n",
    };
    query.Execute("create table " + table + " (id int not null primary key, t mediumtext, b mediumblob)");
    ASSERT_EQ(query.GetError(), "");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The texts go in as hex so that the test does not depend on the escaping it checks.
        const bool utf8 = i + 2 < texts.size();
        const std::string literal = "unhex('" + Hex(texts[i]) + "')";
        query.Execute("insert into " + table + " values (" + std::to_string(i) + ", " +
                      (utf8 ? "convert(" + literal + " using utf8mb4)" : "NULL") + ", " + literal + ")");
        ASSERT_EQ(query.GetError(), "") << i;
    }
    query.Execute("insert into " + table + " values (900, '', NULL), (901, NULL, '')");
    ASSERT_EQ(query.GetError(), "");

    query.Query("select id, t, b from " + table + " order by id");
    ASSERT_EQ(query.GetError(), "");
    ASSERT_TRUE(query.KnowsNulls());
    ASSERT_EQ(query.GetRowCount(), static_cast<int>(texts.size()) + 2);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("value " + std::to_string(i));
        ASSERT_TRUE(query.SeekRow(static_cast<int>(i)));
        const bool utf8 = i + 2 < texts.size();
        // GetValue gives empty text for a NULL, so IsNull is what tells the two apart.
        EXPECT_EQ(query.GetValue(1), utf8 ? texts[i] : "");
        EXPECT_EQ(query.IsNull(1), !utf8);
        EXPECT_EQ(query.GetValue(2), texts[i]);
        EXPECT_FALSE(query.IsNull(2));
    }
    ASSERT_TRUE(query.SeekRow(static_cast<int>(texts.size())));
    EXPECT_EQ(query.GetValue(0), "900");
    EXPECT_FALSE(query.IsNull(1));
    EXPECT_TRUE(query.IsNull(2));
    ASSERT_TRUE(query.NextRow());
    EXPECT_TRUE(query.IsNull(1));
    EXPECT_FALSE(query.IsNull(2));
    EXPECT_EQ(query.GetValue(2), "");
}

// Column names are carried the same way.
TEST_F(ExactValuesE2ETest, NamesWithATabOrALineBreakComeBackWhole) {
    query.Query("select 1 as `a\tb`, 2 as `c\nd`, 3 as `e\\\\f`");
    ASSERT_EQ(query.GetError(), "");
    std::vector<std::string> names(3);
    for (int i = 0; i < 3; ++i) {
        query.GetColumnName(i, names[static_cast<std::size_t>(i)]);
    }
    // The third name holds two backslashes in the SQL, and a backslash is no escape inside
    // backquotes, so both come back.
    EXPECT_EQ(names, (std::vector<std::string>{"a\tb", "c\nd", "e\\\\f"}));
}

TEST_F(ExactValuesE2ETest, StatementsTellTheRowsTheyChanged) {
    query.Execute("create table " + table + " (id int not null primary key, n int)");
    ASSERT_EQ(query.GetError(), "");
    // The cases run in order on the same rows. The second update finds rows 2 and 3 already at n =
    // 1 and gives 0: the number is of rows changed, not of rows matched.
    const struct {
        std::string sql;
        long long affected;
    } cases[] = {
        {"insert into " + table + " values (1, 0), (2, 0), (3, 0)", 3},
        {"update " + table + " set n = 1 where id > 1", 2},
        {"update " + table + " set n = 1 where id > 1", 0},
        {"delete from " + table + " where id = 3", 1},
        {"delete from " + table + " where id = 3", 0},
    };
    for (const auto& c : cases) {
        query.Execute(c.sql);
        ASSERT_EQ(query.GetError(), "") << c.sql;
        EXPECT_EQ(query.GetAffectedRows(), c.affected) << c.sql;
    }
}

}  // namespace
