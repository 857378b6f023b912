#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/DbQuery.h"

// An environment variable's value; empty when it is not set.
inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

// Runs a statement of a benchmark's setup; false, with the statement's start and the error on stderr,
// when the gateway refused it.
inline bool Run(CDbQuery& db, const std::string& sql) {
    db.Execute(sql);
    if (!db.GetError().empty()) {
        std::fprintf(stderr, "%s: %s\n", sql.substr(0, 120).c_str(), db.GetError().c_str());
        return false;
    }
    return true;
}
