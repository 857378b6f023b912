#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/ConnectionSettings.h"
#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "gateway/ReplyReader.h"

// The sandbox that scripts/test starts, found through the KEELWICK_SANDBOX_* variables of its env file.
inline std::optional<ConnectionSettings> SandboxSettings() {
    const char* host = std::getenv("KEELWICK_SANDBOX_HOST");
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    const char* database = std::getenv("KEELWICK_SANDBOX_DATABASE");
    if (!host || !user || !password || !database) {
        return std::nullopt;
    }
    return ConnectionSettings{host, user, password, database};
}

inline constexpr const char* NO_SANDBOX =
    "KEELWICK_SANDBOX_HOST, _USER, _PASSWORD and _DATABASE are not set: start the sandbox (sandbox/sandbox "
    "start) and source its env file";

// A test that needs the sandbox; skipped when it does not run.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<ConnectionSettings> found = SandboxSettings();
        if (!found) {
            GTEST_SKIP() << NO_SANDBOX;
        }
        settings = *found;
    }

    ConnectionSettings settings;
};

// What a client that does not offer the extended reply gets: the body, and whether it was marked.
struct PlainReply {
    std::string body;
    bool marked = false;
    bool reached = false;
};

inline PlainReply PostWithoutOffer(const ConnectionSettings& settings, const std::string& sql) {
    HttpPost post;
    post.host = settings.host;
    post.user = settings.user;
    post.password = settings.password;
    post.userAgent = "Keelwick";
    post.body = "strsql=" + FormEncode(sql) + "&databasename=" + FormEncode(settings.database);
    PlainReply reply;
    post.onReplyHeader = [&reply](std::string_view line) {
        if (line.starts_with("HTTP/")) {
            reply.marked = false;
        } else if (IsExtendedReplyHeader(line)) {
            reply.marked = true;
        }
    };
    reply.reached = MakeCurlTransport()
                        ->Post(post,
                               [&reply](std::string_view chunk) {
                                   reply.body.append(chunk);
                                   return true;
                               })
                        .ok;
    return reply;
}
