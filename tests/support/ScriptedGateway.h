#pragma once

#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "support/ScriptedHttpServer.h"

// A CDbQuery over the real libcurl transport, pointed at a scripted server, that counts what the
// transport-failure reporter was told.
struct ScriptedGateway {
    ScriptedHttpServer server;
    ConnectionSettings settings;
    std::vector<std::string> reports;
    CDbQuery query;

    explicit ScriptedGateway(std::vector<ScriptedResponse> script = {})
        : server(std::move(script)),
          query(
              MakeCurlTransport(), [this](const std::string& description) { reports.push_back(description); },
              [this] { return settings; }) {
        settings.host = server.HostSetting();
        settings.user = "reader";
        settings.password = "pw-test";
        settings.database = "shop";
    }
};

// "ok!", a header of TAB-ended names, and one line per row of TAB-ended values.
inline std::string OkReply(const std::vector<std::string>& columns,
                           const std::vector<std::vector<std::string>>& rows) {
    std::string reply = "ok!\n";
    for (const std::string& column : columns) {
        reply += column + "\t";
    }
    reply += "\n";
    for (const auto& row : rows) {
        for (const std::string& value : row) {
            reply += value + "\t";
        }
        reply += "\n";
    }
    return reply;
}

// The form body that the client sends for sql against the fixture's database.
inline std::string FormBody(const std::string& sql, const std::string& database = "shop") {
    return "strsql=" + FormEncode(sql) + "&databasename=" + FormEncode(database);
}
