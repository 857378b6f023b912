#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HugeLine.h"
#include "gateway/ReplyReader.h"

namespace {

std::vector<std::string> LinesOf(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    CLineAssembler assembler;
    auto collect = [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    };
    for (const std::string& chunk : chunks) {
        assembler.Feed(chunk, collect);
    }
    assembler.Finish(collect);
    return lines;
}

struct LinesCase {
    std::string body;
    std::vector<std::string> lines;
};

// Every way of cutting the body into three chunks must give the same lines as the whole body, since
// the network decides where a chunk ends.
TEST(LineAssemblerTest, LinesDoNotDependOnWhereChunksEnd) {
    const LinesCase cases[] = {
        {"", {}},
        {"\n", {""}},
        {"\r\n", {""}},
        {"\r", {}},
        {"abc", {"abc"}},
        {"ok!\r\na\tb\t\r\n\r\n1\tx\t", {"ok!", "a\tb\t", "", "1\tx\t"}},
        {"A\n\nB\n", {"A", "", "B"}},
        {"a\rb\r\r\nc\rd", {"ab", "cd"}},
        {"\n\n\n", {"", "", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinesOf({c.body}), c.lines) << "whole body: " << c.body;
        for (std::size_t i = 0; i <= c.body.size(); ++i) {
            for (std::size_t j = i; j <= c.body.size(); ++j) {
                const std::vector<std::string> chunks = {c.body.substr(0, i), c.body.substr(i, j - i),
                                                         c.body.substr(j)};
                ASSERT_EQ(LinesOf(chunks), c.lines) << "body " << c.body << " cut at " << i << " and " << j;
            }
        }
    }
}

TEST(LineAssemblerTest, LongLinesArriveWhole) {
    const std::string longLine(1 << 20, 'x');
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < longLine.size(); at += 1000) {
        chunks.push_back(longLine.substr(at, 1000));
    }
    chunks.push_back("\nnext");
    EXPECT_EQ(LinesOf(chunks), (std::vector<std::string>{longLine, "next"}));
}

TEST(LineAssemblerTest, StopsWhereTheHandlerSaysSo) {
    CLineAssembler assembler;
    std::vector<std::string> lines;
    const bool goOn = assembler.Feed("one\ntwo\nthree\n", [&lines](std::string_view line) {
        lines.emplace_back(line);
        return line != "two";
    });
    EXPECT_FALSE(goOn);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
}

// A reply with a row that the result set cannot hold fails as a whole instead of handing on a result
// without that row; reading stops there.
TEST(ReplyReaderTest, ARowTooLargeToHoldFailsTheReply) {
    const HugeLine huge(std::size_t{1} << 32, "\t\n");
    if (huge.Line().empty()) {
        GTEST_SKIP() << huge.Why();
    }
    CReplyReader reader(true);
    ASSERT_TRUE(reader.Feed("ok!\nv\t\n1\t\n"));
    EXPECT_FALSE(reader.Feed(huge.Line()));
    EXPECT_FALSE(reader.Feed("2\t\n"));
    reader.Finish();
    EXPECT_EQ(reader.Outcome(), ReplyOutcome::TooLarge);
    EXPECT_EQ(reader.ErrorText().rfind("Error: ", 0), 0u) << reader.ErrorText();
    EXPECT_EQ(reader.Result().GetRowCount(), 1);
}

}  // namespace
