#include <gtest/gtest.h>

#include <string>

#include "gateway/HostSetting.h"

namespace {

const std::string kPath = "database/query.php3";

struct ValidHost {
    std::string setting;
    std::string url;
};

TEST(HostSettingTest, AcceptedFormsGiveTheGatewayUrl) {
    const ValidHost cases[] = {
        {"localhost", "http://localhost:80/database/query.php3"},
        {"example.org", "http://example.org:80/database/query.php3"},
        {"example.org:8080", "http://example.org:8080/database/query.php3"},
        {"http://example.org", "http://example.org:80/database/query.php3"},
        {"https://example.org", "https://example.org:443/database/query.php3"},
        {"https://example.org:8443", "https://example.org:8443/database/query.php3"},
        {"HTTPS://Example.ORG", "https://Example.ORG:443/database/query.php3"},
        {"127.0.0.1:65535", "http://127.0.0.1:65535/database/query.php3"},
        {"my_host-1.lan:1", "http://my_host-1.lan:1/database/query.php3"},
        {"[::1]", "http://[::1]:80/database/query.php3"},
        {"[::1]:8080", "http://[::1]:8080/database/query.php3"},
        {"https://[2001:db8::7]", "https://[2001:db8::7]:443/database/query.php3"},
        {"[::ffff:127.0.0.1]:81", "http://[::ffff:127.0.0.1]:81/database/query.php3"},
        {"192.168.0.80", "http://192.168.0.80:80/database/query.php3"},
        {"0.0.0.0", "http://0.0.0.0:80/database/query.php3"},
        {"255.255.255.255:81", "http://255.255.255.255:81/database/query.php3"},
        {"80.example.org", "http://80.example.org:80/database/query.php3"},
        {"host80", "http://host80:80/database/query.php3"},
        {"0x50.example", "http://0x50.example:80/database/query.php3"},
    };
    for (const auto& c : cases) {
        const HostSettingParse parse = ParseHostSetting(c.setting);
        ASSERT_TRUE(parse.endpoint.has_value()) << c.setting << ": " << parse.error;
        EXPECT_EQ(GatewayUrl(*parse.endpoint, kPath), c.url) << c.setting;
        EXPECT_TRUE(parse.error.empty());
    }
}

struct InvalidHost {
    std::string setting;
    std::string because;  // a piece of the description
};

TEST(HostSettingTest, AnythingElseIsRefusedWithAReason) {
    const InvalidHost cases[] = {
        {"", "No host is set"},
        {"x y", "blank or a control character"},
        {" example.org", "blank or a control character"},
        {"example.org\n", "blank or a control character"},
        {"example.org\t", "blank or a control character"},
        {"example.org/other", "path"},
        {"example.org:80/x", "path"},
        {"http://example.org/", "path"},
        {"example.org\\x", "path"},
        {"example.org?a=1", "query or a fragment"},
        {"example.org#top", "query or a fragment"},
        {"user@example.org", "@"},
        {"http://user:pw@example.org", "@"},
        {"ftp://example.org", "only http:// and https://"},
        {"file://example.org", "only http:// and https://"},
        {"://example.org", "only http:// and https://"},
        {"http://http://example.org", "more than one scheme"},
        {"http://", "the name is empty"},
        {":8080", "the name is empty"},
        {"example.org:", "port"},
        {"example.org:0", "port"},
        {"example.org:65536", "port"},
        {"example.org:99999999999", "port"},
        {"example.org:-1", "port"},
        {"example.org:+80", "port"},
        {"example.org:80x", "port"},
        {"example.org:8:8", "more than one colon"},
        {"::1", "more than one colon"},
        {"[::1", "no closing ]"},
        {"[]", "the name is empty"},
        {"[::1]x", "only a :port"},
        {"[::1]:", "port"},
        {"[example.org]", "IPv6"},
        {"[127.0.0.1]", "only an IPv6 address"},
        {"[::802782]:8080", "not an IPv6 address"},
        {"[1:2:3:4:5:6:7:8:9]", "not an IPv6 address"},
        {"[::1::2]", "not an IPv6 address"},
        {"exa%6Dple.org", "a name holds only"},
        {"example.org;x", "a name holds only"},
        // HTTP libraries read a name that ends in a number as an IPv4 address in any of its old forms:
        // "80" is 0.0.0.80, "127.1" is 127.0.0.1, "010.0.0.1" is 8.0.0.1 and "0x7f.1" is 127.0.0.1.
        {"80", "taken for an IPv4 address"},
        {"80:8080", "taken for an IPv4 address"},
        {"http://3232235601", "taken for an IPv4 address"},
        {"127.1", "taken for an IPv4 address"},
        {"010.0.0.1", "taken for an IPv4 address"},
        {"1.2.3.4.5", "taken for an IPv4 address"},
        {"256.0.0.1", "taken for an IPv4 address"},
        {"0x7f.0.0.1", "taken for an IPv4 address"},
        {"example.0x1", "taken for an IPv4 address"},
        {"example.42", "taken for an IPv4 address"},
        {"1.2.3.4.", "taken for an IPv4 address"},
    };
    for (const auto& c : cases) {
        const HostSettingParse parse = ParseHostSetting(c.setting);
        EXPECT_FALSE(parse.endpoint.has_value()) << "accepted: " << c.setting;
        EXPECT_NE(parse.error.find(c.because), std::string::npos)
            << "setting \"" << c.setting << "\" gave: " << parse.error;
        if (!c.setting.empty() && c.setting.find('@') == std::string::npos) {
            EXPECT_NE(parse.error.find("\"" + c.setting + "\""), std::string::npos) << parse.error;
        }
    }
}

// Whatever stands before an @ may be a password pasted with a URL; the description is shown and logged,
// so it must not repeat it.
TEST(HostSettingTest, WhatStandsBeforeAnAtIsNotRepeated) {
    for (const std::string setting :
         {"user:not-a-real-pw@example.org", "http://user:not-a-real-pw@example.org:81",
          "not-a-real-pw@example.org/x", "https://user:not-a-real-pw@[::1]"}) {
        const HostSettingParse parse = ParseHostSetting(setting);
        EXPECT_FALSE(parse.endpoint.has_value()) << setting;
        EXPECT_NE(parse.error.find("@"), std::string::npos) << parse.error;
        EXPECT_EQ(parse.error.find("not-a-real-pw"), std::string::npos)
            << "the description repeats the secret";
    }
}

TEST(HostSettingTest, PlainHttpToAnotherMachineIsWarnedAbout) {
    const struct {
        std::string setting;
        bool warned;
    } cases[] = {
        {"example.org", true},
        {"http://example.org:8080", true},
        {"192.168.0.2", true},
        {"https://example.org", false},
        {"localhost", false},
        {"LocalHost:8080", false},
        {"db.localhost", false},
        {"127.0.0.1:8080", false},
        {"127.200.1.1", false},
        {"[::1]:81", false},
        {"not a host", false},  // refused anyway, with its own message
    };
    for (const auto& c : cases) {
        const std::string warning = CleartextPasswordWarning(c.setting);
        EXPECT_EQ(!warning.empty(), c.warned) << c.setting << ": " << warning;
        if (c.warned) {
            EXPECT_NE(warning.find("https://"), std::string::npos) << warning;
        }
    }
}

}  // namespace
