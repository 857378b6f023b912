/*
 * Checks how rows become TSV, CSV and JSON text, how the output buffer hands blocks to its sink,
 * and how format names and column labels are chosen. Write drives a row writer through Begin, Row
 * and End into a buffer whose sink gathers the blocks, and the table of cases compares that text
 * under two buffer sizes. The JSON test sends its result through Python to get the original bytes
 * back. The buffer test uses a sink that refuses its second block.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputFormat.h"

namespace {

// A value of a row; nullopt is NULL.
using Value = std::optional<std::string_view>;

// Writes one header and the rows through a deliberately tiny buffer, so that every value also crosses
// block boundaries.
std::string Write(OutputFormat format, const std::vector<std::string>& header,
                  const std::vector<std::vector<Value>>& rows, std::size_t capacity = 3) {
    // Declared outside the block because the sink holds a reference to it, so it outlives the
    // buffer and the writer.
    std::string written;
    {
        COutputBuffer out(
            [&written](std::string_view block) {
                written.append(block);
                return true;
            },
            capacity);
        CRowWriter writer(format, out);
        writer.Begin(header);
        for (const auto& row : rows) {
            std::vector<std::string_view> values;
            // std::vector<bool> packs its bits and cannot back a span of bool, hence a plain
            // array. The () clears it, and the extra element keeps the size above zero for a row
            // without fields.
            const std::unique_ptr<bool[]> nulls(new bool[row.size() + 1]());
            for (std::size_t i = 0; i < row.size(); ++i) {
                // NULL and empty text both become an empty view here; the flag in nulls alone
                // tells them apart.
                values.push_back(row[i].value_or(std::string_view()));
                nulls[i] = !row[i].has_value();
            }
            writer.Row(values, std::span<const bool>(nulls.get(), row.size()));
        }
        writer.End();
        // Flushed after End so that what End writes, such as the closing bracket of JSON, is
        // handed on too.
        EXPECT_TRUE(out.Flush());
    }
    return written;
}

struct FormatCase {
    const char* what;
    OutputFormat format;
    std::vector<std::string> header;
    std::vector<std::vector<Value>> rows;
    std::string expected;
};

const std::vector<FormatCase> FORMAT_CASES = {
    {"tsv escapes as mariadb --batch does",
     OutputFormat::Tsv,
     {"id", "na\tme"},
     {{"1", "O'Brien, \"Seán\" C:\\x"},
      {"", ""},
      {std::nullopt, "NULL"},
      {"2", std::string_view("t\tl\nc\rz\0.", 9)}},
     "id\tna\\tme\n1\tO'Brien, \"Seán\" C:\\\\x\n\t\nNULL\tNULL\n2\tt\\tl\\nc\rz\\0.\n"},
    {"raw tsv keeps the values as they are",
     OutputFormat::TsvRaw,
     {"id", "name"},
     {{"1", "O'Brien, \"Seán\" C:\\x"}, {"", ""}, {std::nullopt, "t\tl\n"}},
     "id\tname\n1\tO'Brien, \"Seán\" C:\\x\n\t\nNULL\tt\tl\n\n"},
    {"csv writes NULL as empty",
     OutputFormat::Csv,
     {"a", "b"},
     {{std::nullopt, ""}, {"NULL", std::nullopt}},
     "a,b\r\n,\r\nNULL,\r\n"},
    {"json writes NULL as null",
     OutputFormat::Json,
     {"a", "b"},
     {{std::nullopt, ""}},
     "[\n{\"a\":null,\"b\":\"\"}\n]\n"},
    {"csv quotes commas, quotes and line ends only",
     OutputFormat::Csv,
     {"id", "a,b"},
     {{"1", "plain Müller 日本"}, {"2", "a,b"}, {"3", "say \"hi\""}, {"4", "two\nlines"}, {"5", "cr\r"}},
     "id,\"a,b\"\r\n1,plain Müller 日本\r\n2,\"a,b\"\r\n3,\"say "
     "\"\"hi\"\"\"\r\n4,\"two\nlines\"\r\n5,\"cr\r\"\r\n"},
    {"csv with no rows is the header alone", OutputFormat::Csv, {"x"}, {}, "x\r\n"},
    {"json objects with escaped keys and values",
     OutputFormat::Json,
     {"id", "n\"ame"},
     {{"1", "q\"b\\s/é"}, {"2", "tab\tnl\ncr\rbell\x07"}},
     "[\n{\"id\":\"1\",\"n\\\"ame\":\"q\\\"b\\\\s/"
     "é\"},\n{\"id\":\"2\",\"n\\\"ame\":\"tab\\tnl\\ncr\\rbell\\u0007\"}\n]\n"},
    {"json with no rows is an empty array", OutputFormat::Json, {"id"}, {}, "[]\n"},
    {"json keeps UTF-8 and writes each byte that is not as a lone surrogate escape",
     OutputFormat::Json,
     {"v"},
     {{"日本 \xF0\x9F\x98\x80 \xEF\xBF\xBD"}, {"bad \xC3 end \xFF \xED\xA0\x80 \xC0\xAF"}},
     "[\n{\"v\":\"日本 \xF0\x9F\x98\x80 \xEF\xBF\xBD\"},\n{\"v\":\"bad \\udcc3 end \\udcff "
     "\\udced\\udca0\\udc80 \\udcc0\\udcaf\"}\n]\n"},
    // What a spreadsheet would run as a formula gets a leading quote; numbers, and the same bytes later
    // in a value, stay as they are.
    {"csv for a spreadsheet keeps formulas from running",
     OutputFormat::SpreadsheetCsv,
     {"=name", "v"},
     {{"1", "=cmd|' /C calc'!A0"},
      {"2", "+1+1"},
      {"3", "@SUM(A1)"},
      {"4", "\t=1"},
      {"5", "\r=1"},
      {"6", "-2+3"},
      {"7", "=HYPERLINK(\"http://x\",\"y\")"},
      {"8", "-12.5"},
      {"9", "+3e-2"},
      {"10", "a=1"},
      {"11", "-"},
      {"12", ""},
      {"13", std::nullopt}},
     "'=name,v\r\n1,'=cmd|' /C calc'!A0\r\n2,'+1+1\r\n3,'@SUM(A1)\r\n4,'\t=1\r\n5,\"'\r=1\"\r\n"
     "6,'-2+3\r\n7,\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"\r\n8,-12.5\r\n9,+3e-2\r\n10,a=1\r\n11,'-\r\n"
     "12,\r\n13,\r\n"},
    {"csv as it is writes the same values unchanged",
     OutputFormat::Csv,
     {"v"},
     {{"=cmd|' /C calc'!A0"}, {"+1+1"}, {"@SUM(A1)"}},
     "v\r\n=cmd|' /C calc'!A0\r\n+1+1\r\n@SUM(A1)\r\n"},
};

TEST(RowWriterTest, WritesEachFormat) {
    for (const FormatCase& c : FORMAT_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Write(c.format, c.header, c.rows), c.expected);
        // The size of the buffer must not show in the output.
        EXPECT_EQ(Write(c.format, c.header, c.rows, 1 << 20), c.expected);
    }
}

// The escape is the one Python's surrogateescape reads: what a reader gets back is the value's bytes,
// every byte from 1 to 255 in every place of a sequence included.
TEST(RowWriterTest, JsonGivesBackEveryByteThroughSurrogateEscape) {
    std::string value;
    for (int b = 1; b < 256; ++b) {
        value += static_cast<char>(b);
        value += "\xC3";  // the start of a sequence before each byte, which the byte may or may not end
    }
    value += "Müller \xF0\x9F\x98\x80";
    const std::string json = Write(OutputFormat::Json, {"v"}, {{value}});
    // Only single quotes inside, as the shell gets the script in double quotes. The strict decode
    // raises on any raw byte that is not UTF-8, which makes the exit status nonzero;
    // surrogateescape turns U+DCC3 back into the byte C3.
    const std::string script = "import json, sys\n"
                               "v = json.loads(sys.stdin.buffer.read().decode('utf-8'))[0]['v']\n"
                               "sys.stdout.buffer.write(v.encode('utf-8', 'surrogateescape'))\n";
    const std::string file = ::testing::TempDir() + "keelwick-json-roundtrip.json";
    {
        std::FILE* out = std::fopen(file.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(std::fwrite(json.data(), 1, json.size(), out), json.size());
        // Closed before Python starts, so that buffered bytes are in the file it reads.
        std::fclose(out);
    }
    std::FILE* pipe = ::popen(("/usr/bin/python3 -c \"" + script + "\" < '" + file + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string back;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        back.append(buffer, n);
    }
    // pclose waits for the child and returns its status, so a Python error shows here besides the
    // differing bytes.
    EXPECT_EQ(::pclose(pipe), 0);
    std::remove(file.c_str());
    EXPECT_EQ(back, value);
}

TEST(OutputBufferTest, HandsOnFullBlocksAndReportsAFailedWrite) {
    std::vector<std::string> blocks;
    int calls = 0;
    COutputBuffer out(
        [&](std::string_view block) {
            blocks.emplace_back(block);
            // True for the first block, false from the second on.
            return ++calls < 2;
        },
        4);
    // With 4 bytes of room, abcd goes out and ef stays.
    out.Append("abcdef");
    EXPECT_FALSE(out.Failed()) << "the first block was taken";
    // gh fills the block to efgh, the second call, which the sink refuses; the later k and Flush
    // must not reach it.
    out.Append("ghij");
    out.Append('k');
    EXPECT_FALSE(out.Flush());
    EXPECT_TRUE(out.Failed());
    // After a failure nothing more is handed on: a closed pipe is not written again and again.
    EXPECT_EQ(blocks, (std::vector<std::string>{"abcd", "efgh"}));
}

TEST(OutputFormatTest, ParsesTheThreeNamesOnly) {
    EXPECT_EQ(ParseOutputFormat("tsv"), OutputFormat::Tsv);
    EXPECT_EQ(ParseOutputFormat("csv"), OutputFormat::Csv);
    EXPECT_EQ(ParseOutputFormat("json"), OutputFormat::Json);
    // Case counts, and an unknown name gives an empty optional rather than a default.
    EXPECT_FALSE(ParseOutputFormat("JSON").has_value());
    EXPECT_FALSE(ParseOutputFormat("").has_value());
}

TEST(ColumnLabelsTest, RepeatedNamesCarryTheirAlias) {
    // id occurs under both aliases, so both get the prefix; customer_id and name occur once and
    // stay bare.
    EXPECT_EQ(ColumnLabels({{'a', "id"}, {'a', "customer_id"}, {'b', "id"}, {'b', "name"}}),
              (std::vector<std::string>{"a.id", "customer_id", "b.id", "name"}));
    EXPECT_EQ(ColumnLabels({{'a', "customer_id"}, {'b', "id"}}),
              (std::vector<std::string>{"customer_id", "id"}));
    // One table on both sides, the same field flagged twice.
    EXPECT_EQ(ColumnLabels({{'a', "parent_id"}, {'b', "parent_id"}}),
              (std::vector<std::string>{"a.parent_id", "b.parent_id"}));
}

TEST(ColumnLabelsTest, RepeatedNamesCarryTheirTableWhereTheTablesDiffer) {
    const std::vector<OutputColumn> two = {
        {'a', "id", "orders"}, {'a', "customer_id", "orders"}, {'b', "id", "customers"}};
    EXPECT_EQ(ColumnLabels(two, LabelQualifier::Table),
              (std::vector<std::string>{"orders.id", "customer_id", "customers.id"}));
    EXPECT_EQ(ColumnLabels(two), (std::vector<std::string>{"a.id", "customer_id", "b.id"}))
        << "the command line keeps its aliases";
    // A table against itself: its name would say nothing, the alias tells the sides apart.
    EXPECT_EQ(ColumnLabels({{'a', "id", "categories"}, {'a', "parent_id", "categories"}, {'b', "id", "categories"}},
                           LabelQualifier::Table),
              (std::vector<std::string>{"a.id", "parent_id", "b.id"}));
}

}  // namespace
