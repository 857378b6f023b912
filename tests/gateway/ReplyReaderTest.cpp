#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

void FeedInChunks(CReplyReader& reader, const std::string& body, std::size_t chunk = 16384) {
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        if (!reader.Feed(std::string_view(body).substr(at, chunk))) {
            return;
        }
    }
}

// A failure reply of any length keeps its first ERROR_TEXT_MAX bytes and says how much it left out (an
// "Error:" line followed by 2 GiB of lines once grew to 10 GB and all of it went to the terminal).
TEST(ReplyReaderLimits, TheErrorTextIsBoundedAndSaysWhatWasLeftOut) {
    std::string body = "Error: something broke\n";
    const std::string line(99, 'z');
    while (body.size() < 4 * ERROR_TEXT_MAX) {
        body += line + "\n";
    }
    CReplyReader reader(true);
    FeedInChunks(reader, body);
    reader.Finish();
    ASSERT_EQ(reader.Outcome(), ReplyOutcome::FailureText);
    const std::string& text = reader.ErrorText();
    EXPECT_LE(text.size(), ERROR_TEXT_MAX + 100);
    EXPECT_EQ(text.rfind("Error: something broke\nzzz", 0), 0u);
    const std::string note = "(" + std::to_string(body.size() - ERROR_TEXT_MAX) +
                             " more bytes of the reply are left out here.)\n";
    ASSERT_GE(text.size(), note.size());
    EXPECT_EQ(text.substr(text.size() - note.size()), note);

    // Up to the bound the text is the whole reply, every line ended by LF.
    CReplyReader small(true);
    FeedInChunks(small, "Error: a\n\nb");
    small.Finish();
    EXPECT_EQ(small.ErrorText(), "Error: a\n\nb\n");
}

// Past the memory limit a reply fails with an error instead of growing until the kernel ends the
// program: endless rows, and one endless line.
TEST(ReplyReaderLimits, AReplyPastTheMemoryLimitFails) {
    constexpr std::size_t kLimit = 4 << 20;
    const struct {
        const char* name;
        std::string start;
        std::string repeated;
    } cases[] = {
        {"endless rows", "ok!\na\tb\t\n", "1\t2\t\n"},
        {"endless empty rows of a wide header", "ok!\n" + std::string(1000, '\t') + "\n",
         std::string(1000, '\t') + "\n"},
        {"one endless line", "ok!\na\t\n", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CReplyReader reader(true);
        reader.SetMemoryLimit(kLimit);
        ASSERT_TRUE(reader.Feed(c.start));
        std::string chunk;
        while (chunk.size() < 16384) {
            chunk += c.repeated;
        }
        std::size_t fed = 0;
        while (reader.Feed(chunk) && fed < 64 * kLimit) {
            fed += chunk.size();
        }
        EXPECT_LT(fed, 64 * kLimit) << "the reply was never refused";
        reader.Finish();
        EXPECT_EQ(reader.Outcome(), ReplyOutcome::TooLarge);
        EXPECT_EQ(reader.ErrorText(),
                  "Error: The reply is larger than this client will hold in memory (4 MiB); it was not read "
                  "further.");
        EXPECT_LT(reader.Result().HeldBytes(), 2 * kLimit);
    }
    EXPECT_GE(DefaultReplyMemoryLimit(), std::size_t{256} << 20);
}

// A line without its LF is bounded while it arrives, not once it is whole: the first line of a failure
// reply is kept to ERROR_TEXT_MAX bytes (a 3 GB error line once took 4.2 GB), and a row line to what the
// memory limit leaves, its buffer's growth included.
TEST(ReplyReaderLimits, ALineIsBoundedWhileItArrives) {
    const std::string chunk(64 * 1024, 'x');
    {
        CReplyReader reader(true);
        ASSERT_TRUE(reader.Feed("Error: "));
        std::size_t fed = 7;
        std::size_t mostHeld = 0;
        for (int i = 0; i < 256; ++i) {  // 16 MiB
            ASSERT_TRUE(reader.Feed(chunk));
            fed += chunk.size();
            mostHeld = std::max(mostHeld, reader.HeldBytes());
        }
        ASSERT_TRUE(reader.Feed("\n"));
        reader.Finish();
        EXPECT_LE(mostHeld, 2 * ERROR_TEXT_MAX);
        ASSERT_EQ(reader.Outcome(), ReplyOutcome::FailureText);
        const std::string expected = "Error: " + std::string(ERROR_TEXT_MAX - 7, 'x') + "\n(" +
                                     std::to_string(fed + 1 - ERROR_TEXT_MAX) +
                                     " more bytes of the reply are left out here.)\n";
        EXPECT_TRUE(reader.ErrorText() == expected) << reader.ErrorText().size();
    }
    for (const bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "plain");
        constexpr std::size_t kLimit = 4 << 20;
        CReplyReader reader(true);
        reader.SetExtended(extended);
        reader.SetMemoryLimit(kLimit);
        ASSERT_TRUE(reader.Feed("ok!\na\t\n1\t\n"));
        std::size_t mostHeld = 0;
        std::size_t fed = 0;
        for (bool more = true; more && fed < 64 * kLimit;) {
            more = reader.Feed(chunk);
            fed += chunk.size();
            mostHeld = std::max(mostHeld, reader.HeldBytes());
        }
        reader.Finish();
        EXPECT_EQ(reader.Outcome(), ReplyOutcome::TooLarge);
        EXPECT_LE(mostHeld, kLimit);
        EXPECT_LE(fed, kLimit) << "the line was read on past what it could ever be";
    }
}

}  // namespace
