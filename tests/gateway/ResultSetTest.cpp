#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HugeLine.h"
#include "gateway/NameArray.h"
#include "gateway/ResultRow.h"
#include "gateway/ResultSet.h"

namespace {

std::vector<std::string> Names(const CResultSet& result) {
    std::vector<std::string> names;
    for (int i = 0; i < result.GetColumnCount(); ++i) {
        std::string name = "unset";
        result.GetColumnName(i, name);
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> RowValues(const CResultSet& result) {
    std::vector<std::string> values;
    for (int i = 0; i < result.GetColumnCount(); ++i) {
        values.push_back(result.GetValue(i));
    }
    return values;
}

using Strings = std::vector<std::string>;

struct HeaderCase {
    const char* line;
    Strings names;
};

TEST(ResultSetHeader, FieldsAreTabEndedAndTrailingTextIsDropped) {
    const HeaderCase cases[] = {
        {"a\tb\t", {"a", "b"}},
        {"a\tb", {"a"}},
        {"\t", {""}},
        {"\t\t", {"", ""}},
        {"Field\tType\tNull\tKey\tDefault\tExtra\t", {"Field", "Type", "Null", "Key", "Default", "Extra"}},
        {"caf\xc3\xa9\t\xe6\x97\xa5\t", {"caf\xc3\xa9", "\xe6\x97\xa5"}},
    };
    for (const HeaderCase& c : cases) {
        CResultSet result;
        ASSERT_TRUE(result.ParseHeader(c.line)) << c.line;
        EXPECT_EQ(Names(result), c.names) << c.line;
        EXPECT_EQ(result.GetRowCount(), 0);
    }
}

TEST(ResultSetHeader, LineWithoutTabIsRefusedAndPreviousResultStays) {
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("id\tname\t"));
    result.AddRow("1\tx\t");
    result.AddRow("2\ty\t");
    ASSERT_TRUE(result.SeekRow(1));

    for (const char* line : {"", "no tabs here", "ok!"}) {
        EXPECT_FALSE(result.ParseHeader(line));
        EXPECT_EQ(Names(result), (Strings{"id", "name"}));
        EXPECT_EQ(result.GetRowCount(), 2);
        EXPECT_EQ(result.GetRowNumber(), 1) << "the cursor stays where it was";
        EXPECT_EQ(result.GetValue(1), "y");
    }
}

TEST(ResultSetHeader, NewHeaderDiscardsRowsAndCursor) {
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("a\tb\t"));
    result.AddRow("1\t2\t");
    ASSERT_TRUE(result.NextRow());
    ASSERT_TRUE(result.ParseHeader("x\t"));
    EXPECT_EQ(result.GetRowCount(), 0);
    EXPECT_EQ(result.GetColumnCount(), 1);
    EXPECT_EQ(result.GetRowNumber(), -1);
    EXPECT_FALSE(result.NextRow());
    result.AddRow("only\tfirst\t");
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(RowValues(result), (Strings{"only"}));
    EXPECT_EQ(result.GetRowNumber(), 0);
}

struct RowCase {
    const char* line;
    Strings values;
};

TEST(ResultSetRows, ValuesFollowTheColumnCount) {
    const RowCase cases[] = {
        {"1\tx\t", {"1", "x"}},
        {"1\t", {"1", ""}},
        {"1\tx\ty\t", {"1", "x"}},
        {"1\tx", {"1", ""}},
        {"", {"", ""}},
        {"\t\t", {"", ""}},
        {"no tab", {"", ""}},
        {"\tsecond\t", {"", "second"}},
        {"O'Neil\\\t\"q\"\t", {"O'Neil\\", "\"q\""}},
    };
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("a\tb\t"));
    for (const RowCase& c : cases) {
        result.AddRow(c.line);
    }
    ASSERT_EQ(result.GetRowCount(), static_cast<int>(std::size(cases)));
    for (const RowCase& c : cases) {
        ASSERT_TRUE(result.NextRow());
        EXPECT_EQ(RowValues(result), c.values) << "line: " << c.line;
    }
    EXPECT_FALSE(result.NextRow());
}

TEST(ResultSetRows, RowsWithoutHeaderHaveNoValues) {
    CResultSet result;
    result.AddRow("a\tb\t");
    EXPECT_EQ(result.GetRowCount(), 1);
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(result.GetValue(0), "");
}

TEST(ResultSetRows, LongValuesAndManyRowsSurviveArenaBlocks) {
    // Values larger than an arena block, and enough rows to fill several blocks.
    const std::string big(5u << 20, 'v');
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("k\tv\t"));
    for (int i = 0; i < 200000; ++i) {
        result.AddRow(std::to_string(i) + "\t" + (i == 1234 ? big : "value" + std::to_string(i)) + "\t");
    }
    ASSERT_EQ(result.GetRowCount(), 200000);
    int expected = 0;
    while (result.NextRow()) {
        ASSERT_EQ(result.GetRowNumber(), expected);
        ASSERT_EQ(result.ValueView(0), std::to_string(expected));
        if (expected == 1234) {
            ASSERT_EQ(result.ValueView(1), big);
        } else {
            ASSERT_EQ(result.ValueView(1), "value" + std::to_string(expected));
        }
        ++expected;
    }
    EXPECT_EQ(expected, 200000);
}

// The values of a row are found by 32-bit end offsets; a row past 4 GiB would make them wrap and send
// a read outside the row. Such a row is refused whole, and the result stays as it was.
TEST(ResultSetRows, ARowOfMoreThan4GiBIsRefused) {
    const HugeLine huge(std::size_t{1} << 32, "\tlast\t");
    if (huge.Line().empty()) {
        GTEST_SKIP() << "no address space for a mapping of 4 GiB";
    }
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("a\tb\t"));
    ASSERT_TRUE(result.AddRow("1\tx\t"));
    EXPECT_FALSE(result.AddRow(huge.Line()));
    EXPECT_EQ(result.GetRowCount(), 1);
    ASSERT_TRUE(result.AddRow("2\ty\t"));
    EXPECT_EQ(result.GetRowCount(), 2);
    ASSERT_TRUE(result.SeekRow(1));
    EXPECT_EQ(RowValues(result), (Strings{"2", "y"}));
    EXPECT_FALSE(result.SeekRow(2));
}

// The extended reply: every field escaped in MySQL's convention, \N alone is NULL, and a line must hold
// exactly one TAB-ended field per column.
struct EscapedRowCase {
    std::string line;
    CResultSet::RowStatus status;
    Strings values;
    std::vector<bool> nulls;
};

TEST(ResultSetEscapedRows, EscapesAreDecodedAndNullIsKnown) {
    using S = CResultSet::RowStatus;
    const EscapedRowCase cases[] = {
        {"1\tx\t", S::Added, {"1", "x"}, {false, false}},
        {"\\N\t\t", S::Added, {"", ""}, {true, false}},
        {"\\N\t\\N\t", S::Added, {"", ""}, {true, true}},
        {"a\\tb\\nc\tr\\rs\\\\t\t", S::Added, {"a\tb\nc", "r\rs\\t"}, {false, false}},
        {std::string("z\\0z\t\xe6\x97\xa5\t"),
         S::Added,
         {std::string("z\0z", 3), "\xe6\x97\xa5"},
         {false, false}},
        {"\\\\N\tN\\\\\t", S::Added, {"\\N", "N\\"}, {false, false}},
        // \N inside a value, an unknown escape and a lone backslash are no values of ours.
        {"x\\N\t1\t", S::Malformed, {}, {}},
        {"\\x\t1\t", S::Malformed, {}, {}},
        {"1\\\t2\t", S::Malformed, {}, {}},
        // Ragged lines: too few fields, too many, text after the last TAB, no line at all.
        {"1\t", S::Malformed, {}, {}},
        {"1\t2\t3\t", S::Malformed, {}, {}},
        {"1\t2\tx", S::Malformed, {}, {}},
        {"", S::Malformed, {}, {}},
    };
    CResultSet result;
    ASSERT_TRUE(result.ParseEscapedHeader("a\tb\t"));
    std::vector<const EscapedRowCase*> added;
    for (const EscapedRowCase& c : cases) {
        EXPECT_EQ(result.AddEscapedRow(c.line), c.status) << c.line;
        if (c.status == S::Added) {
            added.push_back(&c);
        }
    }
    ASSERT_EQ(result.GetRowCount(), static_cast<int>(added.size())) << "a refused line adds no row";
    for (const EscapedRowCase* c : added) {
        ASSERT_TRUE(result.NextRow());
        EXPECT_EQ(RowValues(result), c->values) << c->line;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(result.IsNull(i), c->nulls[static_cast<std::size_t>(i)]) << c->line << " column " << i;
        }
        EXPECT_FALSE(result.IsNull(-1));
        EXPECT_FALSE(result.IsNull(2));
    }
    EXPECT_FALSE(result.NextRow());
    EXPECT_FALSE(result.IsNull(0)) << "no row under the cursor";
}

TEST(ResultSetEscapedRows, HeaderNamesAreDecodedAndBadOnesRefused) {
    CResultSet result;
    ASSERT_TRUE(result.ParseEscapedHeader("a\\tb\tc\\\\\t"));
    EXPECT_EQ(Names(result), (Strings{"a\tb", "c\\"}));
    for (const char* line : {"", "a", "a\tb", "\\N\t", "a\\q\t"}) {
        EXPECT_FALSE(result.ParseEscapedHeader(line)) << line;
        EXPECT_EQ(Names(result), (Strings{"a\tb", "c\\"})) << "a refused header changes nothing";
    }
}

TEST(ResultSetEscapedRows, NullFlagsStayWithTheirRowAcrossArenaBlocks) {
    CResultSet result;
    ASSERT_TRUE(result.ParseEscapedHeader("k\tv\tw\t"));
    for (int i = 0; i < 300000; ++i) {
        const std::string v = i % 3 == 0 ? "\\N" : "v" + std::to_string(i);
        const std::string w = i % 7 == 0 ? "\\N" : "";
        ASSERT_EQ(result.AddEscapedRow(std::to_string(i) + "\t" + v + "\t" + w + "\t"),
                  CResultSet::RowStatus::Added);
    }
    // Backwards, so that every row is reached by its number and not by walking.
    for (int i = 299999; i >= 0; --i) {
        ASSERT_TRUE(result.SeekRow(i));
        ASSERT_EQ(result.GetRowNumber(), i);
        ASSERT_EQ(result.ValueView(0), std::to_string(i));
        ASSERT_EQ(result.IsNull(1), i % 3 == 0) << i;
        ASSERT_EQ(result.ValueView(1), i % 3 == 0 ? "" : "v" + std::to_string(i));
        ASSERT_EQ(result.IsNull(2), i % 7 == 0) << i;
        ASSERT_FALSE(result.IsNull(0));
    }
    EXPECT_FALSE(result.SeekRow(300000));
    EXPECT_EQ(result.GetRowNumber(), -1);
}

// NULL flags of narrow rows sit in the row's header, those of wide rows in its block: both must read the
// same, and neither may move the values.
TEST(ResultSetEscapedRows, NullFlagsOfNarrowAndWideRows) {
    for (int columns : {1, 7, 8, 47, 48, 49, 64, 200}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        std::string header;
        std::string withNulls;
        std::string withoutNulls;
        for (int c = 0; c < columns; ++c) {
            header += "c" + std::to_string(c) + "\t";
            withNulls += (c % 3 == 0 || c == columns - 1 ? std::string("\\N") : "v" + std::to_string(c)) + "\t";
            withoutNulls += "w" + std::to_string(c) + "\t";
        }
        CResultSet result;
        ASSERT_TRUE(result.ParseEscapedHeader(header));
        ASSERT_EQ(result.AddEscapedRow(withNulls), CResultSet::RowStatus::Added);
        ASSERT_EQ(result.AddEscapedRow(withoutNulls), CResultSet::RowStatus::Added);
        ASSERT_TRUE(result.SeekRow(0));
        for (int c = 0; c < columns; ++c) {
            const bool isNull = c % 3 == 0 || c == columns - 1;
            EXPECT_EQ(result.IsNull(c), isNull) << c;
            EXPECT_EQ(result.GetValue(c), isNull ? "" : "v" + std::to_string(c)) << c;
        }
        ASSERT_TRUE(result.NextRow());
        for (int c = 0; c < columns; ++c) {
            EXPECT_FALSE(result.IsNull(c)) << c;
            EXPECT_EQ(result.GetValue(c), "w" + std::to_string(c)) << c;
        }
    }
}

TEST(ResultSetRows, PlainRepliesHaveNoNulls) {
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("a\tb\t"));
    result.AddRow("\\N\t\t");
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(RowValues(result), (Strings{"\\N", ""})) << "the plain grammar takes a backslash as it is";
    EXPECT_FALSE(result.IsNull(0));
    EXPECT_FALSE(result.IsNull(1));
}

TEST(ResultSetEscapedRows, ARowOfMoreThan4GiBIsRefused) {
    const HugeLine huge(std::size_t{1} << 32, "\tlast\t");
    if (huge.Line().empty()) {
        GTEST_SKIP() << "no address space for a mapping of 4 GiB";
    }
    CResultSet result;
    ASSERT_TRUE(result.ParseEscapedHeader("a\tb\t"));
    ASSERT_EQ(result.AddEscapedRow("1\t\\N\t"), CResultSet::RowStatus::Added);
    EXPECT_EQ(result.AddEscapedRow(huge.Line()), CResultSet::RowStatus::TooLarge);
    EXPECT_EQ(result.GetRowCount(), 1);
    ASSERT_TRUE(result.SeekRow(0));
    EXPECT_EQ(RowValues(result), (Strings{"1", ""}));
    EXPECT_TRUE(result.IsNull(1));
}

class ThreeRows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(result.ParseHeader("n\tname\t"));
        result.AddRow("0\tzero\t");
        result.AddRow("1\tone\t");
        result.AddRow("2\ttwo\t");
    }
    CResultSet result;
};

TEST_F(ThreeRows, NextRowVisitsAllThenStartsAgain) {
    EXPECT_EQ(result.GetRowNumber(), -1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(result.NextRow());
        EXPECT_EQ(result.GetRowNumber(), i);
        EXPECT_EQ(result.GetValue(0), std::to_string(i));
    }
    EXPECT_FALSE(result.NextRow());
    EXPECT_EQ(result.GetRowNumber(), -1);
    EXPECT_EQ(result.GetValue(0), "");
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(result.GetRowNumber(), 0);
}

TEST_F(ThreeRows, SeekRow) {
    EXPECT_FALSE(result.SeekRow(7));
    EXPECT_EQ(result.GetRowNumber(), -1);
    EXPECT_FALSE(result.SeekRow(-1));
    ASSERT_TRUE(result.SeekRow(1));
    EXPECT_EQ(result.GetValue(1), "one");
    ASSERT_TRUE(result.NextRow());
    EXPECT_EQ(result.GetValue(1), "two");
    ASSERT_TRUE(result.SeekRow(0));
    EXPECT_EQ(result.GetValue(1), "zero");
}

TEST_F(ThreeRows, OutOfRangeIndexesTouchNothing) {
    ASSERT_TRUE(result.NextRow());
    for (int index : {-1, 2, 1000, INT32_MIN}) {
        EXPECT_EQ(result.GetValue(index), "");
        std::string name = "kept";
        result.GetColumnName(index, name);
        EXPECT_EQ(name, "kept");
    }
}

TEST_F(ThreeRows, MovedResultKeepsRowsAndCursor) {
    ASSERT_TRUE(result.SeekRow(2));
    CResultSet moved = std::move(result);
    EXPECT_EQ(moved.GetRowCount(), 3);
    EXPECT_EQ(moved.GetValue(1), "two");
    EXPECT_EQ(result.GetRowCount(), 0);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
    EXPECT_EQ(result.GetColumnCount(), 0);
    EXPECT_FALSE(result.NextRow());
}

TEST(ResultSetEmpty, NewAndRowlessResultsAnswerSafely) {
    CResultSet fresh;
    CResultSet rowless;
    ASSERT_TRUE(rowless.ParseHeader("a\tb\t"));
    for (CResultSet* result : {&fresh, &rowless}) {
        for (int call = 0; call < 3; ++call) {
            EXPECT_FALSE(result->NextRow());
        }
        EXPECT_EQ(result->GetRowNumber(), -1);
        EXPECT_EQ(result->GetValue(0), "");
        EXPECT_FALSE(result->SeekRow(0));
        EXPECT_EQ(result->FindColumn("a"), result == &rowless ? 0 : -1);
    }
    EXPECT_EQ(fresh.GetColumnCount(), 0);
    EXPECT_EQ(rowless.GetColumnCount(), 2);
}

TEST(ResultSetColumns, FindColumnIsExactAndFirstMatchWins) {
    CResultSet result;
    ASSERT_TRUE(result.ParseHeader("Field\tType\tid\tid\t\t"));
    EXPECT_EQ(result.FindColumn("Field"), 0);
    EXPECT_EQ(result.FindColumn("field"), -1);
    EXPECT_EQ(result.FindColumn("Field "), -1);
    EXPECT_EQ(result.FindColumn("id"), 2);
    EXPECT_EQ(result.FindColumn(""), 4);
    EXPECT_EQ(result.FindColumn("Default"), -1);
}

TEST(NameArray, IndexesOutsideTheArrayTouchNothing) {
    CNameArray names(2);
    names.SetAt(0, "a");
    names.SetAt(2, "x");
    names.SetAt(-1, "x");
    std::string out = "kept";
    names.GetAt(-1, out);
    EXPECT_EQ(out, "kept");
    names.GetAt(2, out);
    EXPECT_EQ(out, "kept");
    names.GetAt(1, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(names.Find("a"), 0);
    EXPECT_EQ(names.Find("x"), -1);
    names.SetSize(3);
    EXPECT_EQ(names.GetSize(), 3);
    EXPECT_EQ(names.Find("a"), -1) << "resizing discards every name";
    names.SetSize(-4);
    EXPECT_EQ(names.GetSize(), 0);
}

TEST(ResultRow, StandaloneRowSetsAndReadsValues) {
    CResultRow row(3);
    EXPECT_EQ(row.GetValueCount(), 3);
    EXPECT_EQ(row.GetRowNumber(), 0);
    EXPECT_EQ(row.GetValue(1), "");
    row.SetAt(1, "middle");
    row.SetAt(0, "first");
    row.SetAt(2, "with\ttab");
    row.SetAt(1, "");
    row.SetAt(3, "ignored");
    row.SetAt(-1, "ignored");
    EXPECT_EQ(row.GetValue(0), "first");
    EXPECT_EQ(row.GetValue(1), "");
    EXPECT_EQ(row.GetValue(2), "with\ttab");
    EXPECT_EQ(row.GetValue(3), "");
    EXPECT_EQ(row.GetValue(-1), "");
    EXPECT_EQ(row.GetValue(INT32_MIN), "");
    row.SetAt(INT32_MIN, "ignored");
    EXPECT_EQ(row.GetValue(0), "first");

    EXPECT_FALSE(row.IsNull(0));
    EXPECT_FALSE(row.IsNull(3));

    CResultRow empty(0);
    empty.SetAt(0, "x");
    EXPECT_EQ(empty.GetValue(0), "");
}

}  // namespace
