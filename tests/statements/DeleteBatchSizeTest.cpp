#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../settings/ProfileTestFolder.h"
#include "statements/DeleteBatchSize.h"
#include "statements/DeletedRows.h"

namespace {

TEST(DeleteBatchSizeTest, ARefusalOfTheSizeIsToldFromOtherFailures) {
    const struct {
        const char* error;
        bool tooLarge;
        std::size_t body, limit;
    } cases[] = {
        {"Error: The request body of 9437245 bytes exceeds post_max_size (8M) and was not read.", true, 9437245,
         8u << 20},
        {"Error: The request body of 600000 bytes exceeds post_max_size (512k) and was not read.", true, 600000,
         512u << 10},
        {"Error: The request body of 2100000 bytes exceeds post_max_size (2000000) and was not read.", true,
         2100000, 2000000},
        // A limit PHP would not write: too large still, the size unknown.
        {"Error: The request body of 12 bytes exceeds post_max_size (lots) and was not read.", true, 12, 0},
        {"Error: The request was larger than the web server accepts (HTTP 413 Request Entity Too Large); raise "
         "its limit on a request body (nginx's client_max_body_size, Apache's LimitRequestBody).",
         true, 0, 0},
        {"Error: Some advice first.\nThe request body of 9437245 bytes exceeds post_max_size (8M) and was not "
         "read.",
         true, 9437245, 8u << 20},
        {"Error: Got a packet bigger than 'max_allowed_packet' bytes", false, 0, 0},
        {"Error: Lock wait timeout exceeded; try restarting transaction", false, 0, 0},
        {"Error: The request body of many bytes", false, 0, 0},
        {"Error:", false, 0, 0},
        {"Error: wsrep_max_ws_rows exceeded", true, 0, 0},
    };
    for (const auto& c : cases) {
        const TooLargeRefusal r = TooLargeRefusalOf(c.error);
        EXPECT_EQ(r.tooLarge, c.tooLarge) << c.error;
        EXPECT_EQ(r.bodyBytes, c.body) << c.error;
        EXPECT_EQ(r.limitBytes, c.limit) << c.error;
    }
}

TEST(DeleteBatchSizeTest, TheNextSizeIsHalfOrWhatTheNamedLimitTakes) {
    const struct {
        std::size_t sql;
        TooLargeRefusal refusal;
        std::size_t next;
    } cases[] = {
        {4u << 20, {true, 0, 0}, 2u << 20},  // nginx's 413: half
        // 5.6 MB of form for 4 MiB of SQL against a limit of 8M: half is under it already.
        {4u << 20, {true, 5600000, 8u << 20}, 2u << 20},
        // Against 1M: 0.9 of the limit at 1.33 bytes of form a byte of SQL.
        {4u << 20, {true, 5592405, 1u << 20}, 707788},
        {20000, {true, 0, 0}, 0},  // half would be under the smallest size
        {SMALLEST_DELETE_BATCH_BYTES * 2, {true, 0, 0}, SMALLEST_DELETE_BATCH_BYTES},
        {4u << 20, {false, 0, 0}, 0},  // no refusal of the size: nothing smaller helps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SmallerDeleteBatchBytes(c.sql, c.refusal), c.next) << c.sql << " " << c.refusal.limitBytes;
    }
}

// A batch's delete as long as the size itself, restricted to its 10,000 copied rows: a few statements of
// at most twice the size, never one a row (each would repeat the batch's own key list).
TEST(DeleteBatchSizeTest, TheCopiedRowsDeletesOfAFullBatchAreFew) {
    OrphanDeleteBatch batch;
    batch.statement = "delete a from t a left join p b on a.k = b.k where b.k is null and a.k in (  " +
                      std::string(64 * 1024, '1') + " )";
    DeleteTable table;
    table.table = "t";
    table.columns = {{"id", "int(11)", CopyKind::Number}};
    table.rowKey = {0};
    std::vector<std::string> rowKeys;
    std::size_t listBytes = 0;
    for (int i = 0; i < 10000; ++i) {
        rowKeys.push_back(std::to_string(1000000 + i));
        listBytes += rowKeys.back().size() + 3;
    }
    for (const std::size_t size : {std::size_t{32 * 1024}, std::size_t{64 * 1024}, std::size_t{1024 * 1024}}) {
        SCOPED_TRACE(size);
        const std::vector<std::string> statements = BuildCopiedRowsDeletes(batch, table, rowKeys, size);
        EXPECT_LE(statements.size(), listBytes / (size / 2) + 2);
        std::size_t keys = 0;
        for (const std::string& sql : statements) {
            EXPECT_LE(sql.size(), batch.statement.size() + size + 64);
            EXPECT_TRUE(sql.starts_with(batch.statement + " and ")) << sql.substr(0, 200);
            keys += static_cast<std::size_t>(std::count(sql.begin() + static_cast<long>(batch.statement.size()), sql.end(), ',')) + 1;
        }
        EXPECT_EQ(keys, rowKeys.size()) << "every copied row once";
    }
}

class DeleteBatchProfileTest : public ProfileTestFolder {};

TEST_F(DeleteBatchProfileTest, TheLearnedSizeHoldsForItsHostAlone) {
    const std::string profile = Path("Keelwick.INI");
    EXPECT_EQ(ReadDeleteBatchBytes(profile), FIRST_DELETE_BATCH_BYTES) << "no profile";
    WriteFile(profile, "[Connection]\nHost=example.org\nUser=u\n");
    EXPECT_EQ(ReadDeleteBatchBytes(profile), FIRST_DELETE_BATCH_BYTES);

    std::string error;
    ASSERT_TRUE(WriteDeleteBatchBytes(profile, 1u << 20, error)) << error;
    EXPECT_EQ(ReadDeleteBatchBytes(profile), 1u << 20);
    EXPECT_NE(ReadFile(profile).find("User=u"), std::string::npos) << "the other lines stay";

    // Another host has limits of its own.
    WriteFile(profile, "[Connection]\nHost=other.example.org\n[Delete]\nBatchBytes=1048576\nBatchHost=example.org\n");
    EXPECT_EQ(ReadDeleteBatchBytes(profile), FIRST_DELETE_BATCH_BYTES);
    // Sizes out of range, or no number, are not taken.
    for (const char* bytes : {"100", "999999999999", "1M", "", "-5"}) {
        WriteFile(profile, std::string("[Connection]\nHost=h\n[Delete]\nBatchBytes=") + bytes + "\nBatchHost=h\n");
        EXPECT_EQ(ReadDeleteBatchBytes(profile), FIRST_DELETE_BATCH_BYTES) << bytes;
    }
}

}  // namespace
