// Our BLAKE2b, which Windows builds digest the Delete's copies with, against libsodium's, which Linux builds
// use: every length around the block size, in pieces of every kind.
#include <sodium.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/Blake2b.h"

namespace {

// Each piece is clamped to what is left of the text, so one list of pieces serves every length:
// 200 bytes with {1, 127, 128, 3} go in as 1, 127, 72, 0 and a last update of 0.
std::string Ours(const std::string& text, const std::vector<std::size_t>& pieces) {
    Blake2bState state;
    Blake2bInit(state, crypto_generichash_BYTES);
    std::size_t at = 0;
    for (std::size_t piece : pieces) {
        const std::size_t take = std::min(piece, text.size() - at);
        Blake2bUpdate(state, reinterpret_cast<const unsigned char*>(text.data() + at), take);
        at += take;
    }
    Blake2bUpdate(state, reinterpret_cast<const unsigned char*>(text.data() + at), text.size() - at);
    unsigned char out[crypto_generichash_BYTES];
    Blake2bFinal(state, out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Sodiums(const std::string& text) {
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

TEST(Blake2bTest, GivesLibsodiumsDigestForEveryLengthAndEverySplit) {
    ASSERT_GE(sodium_init(), 0);
    std::string text;
    for (std::size_t length = 0; length <= 600; ++length) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Ours(text, {}), Sodiums(text));
        // 1 and 127 together fill one 128-byte block from two updates; 128 then brings a whole
        // block at once.
        EXPECT_EQ(Ours(text, {1, 127, 128, 3}), Sodiums(text));
        // At length 256 the text ends exactly on a block, and an empty update follows before the
        // digest is taken.
        EXPECT_EQ(Ours(text, {128, 128}), Sodiums(text));
        // Appending after the comparisons lets the first round test the empty text.
        text.push_back(static_cast<char>((length * 131 + 7) & 0xFF));
    }
    const std::string large(3 * 1024 * 1024 + 17, '\xA5');
    EXPECT_EQ(Ours(large, {65536, 1, 1000000}), Sodiums(large));
}

// A fixed digest also notices an error that both implementations would share.
TEST(Blake2bTest, KnownDigestOfTheEmptyText) {
    const std::string digest = Ours("", {});
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into hex.
    for (unsigned char c : digest) {
        shown += hex[c >> 4];
        shown += hex[c & 15];
    }
    EXPECT_EQ(shown, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
}

}  // namespace
