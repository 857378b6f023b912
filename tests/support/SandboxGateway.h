#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "settings/ConnectionSettings.h"
#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "gateway/ReplyReader.h"
#include "support/SandboxDatabase.h"

inline constexpr const char* NO_SANDBOX =
    "KEELWICK_SANDBOX_HOST, _USER, _PASSWORD and _DATABASE are not set: start the sandbox (sandbox/sandbox "
    "start) and source its env file";

// A test that needs the sandbox; skipped when it does not run.
class SandboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::optional<ConnectionSettings> found = SandboxConnection();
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

// The request that CDbQuery would send for sql, without any further header.
inline HttpPost SandboxPost(const ConnectionSettings& settings, const std::string& sql) {
    HttpPost post;
    post.host = settings.host;
    post.user = settings.user;
    post.password = settings.password;
    post.userAgent = "Keelwick";
    post.body = "strsql=" + FormEncode(sql) + "&databasename=" + FormEncode(settings.database);
    return post;
}

inline PlainReply PostWithoutOffer(const ConnectionSettings& settings, const std::string& sql) {
    HttpPost post = SandboxPost(settings, sql);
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
