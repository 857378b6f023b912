#include <gtest/gtest.h>

#include <string>

#include "gateway/DbQuery.h"

namespace {

struct EncodeCase {
    std::string text;
    std::string encoded;
};

TEST(FormEncodeTest, EncodesLikeAnHtmlForm) {
    const EncodeCase cases[] = {
        {"a&b+c%d e", "a%26b%2Bc%25d+e"},
        {"", ""},
        {"AZaz09*-._", "AZaz09*-._"},
        {"k=v\n", "k%3Dv%0A"},
        {"select * from t where n = 'x'", "select+*+from+t+where+n+%3D+%27x%27"},
        {"\xC3\xA9\xFF", "%C3%A9%FF"},
        {std::string("a\0b", 3), "a%00b"},
        {"~!/?#[]`\t\r", "%7E%21%2F%3F%23%5B%5D%60%09%0D"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormEncode(c.text), c.encoded) << "text: " << c.text;
    }
}

// A form decoder must get every byte back, so every byte is either kept or written unambiguously.
TEST(FormEncodeTest, EveryByteSurvivesADecode) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    const std::string encoded = FormEncode(all);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        ASSERT_TRUE((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string("*-._+%").find(c) != std::string::npos)
            << "unexpected byte in the encoded text at " << i;
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            ASSERT_LE(i + 2, encoded.size() - 1);
            const std::string hex = encoded.substr(i + 1, 2);
            ASSERT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
            decoded += static_cast<char>(std::stoi(hex, nullptr, 16));
            i += 2;
        } else {
            decoded += c;
        }
    }
    EXPECT_EQ(decoded, all);
}

}  // namespace
