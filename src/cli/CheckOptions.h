#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/OutputFormat.h"
#include "scan/Relationships.h"
#include "statements/Statements.h"

// What the command line asked for.
struct CheckOptions {
    std::string from;     // TABLE.FIELD of the referencing key
    std::string to;       // TABLE.FIELD of the referenced key
    std::string columns;  // further output columns, comma-separated
    OutputFormat format = OutputFormat::Tsv;
    bool printSql = false;
    bool count = false;
    bool scan = false;
    bool scanValues = false;  // --scan also pairs integer fields that no name pairs, by their values
    std::optional<double> minMatch;  // --scan lists only candidates whose matched share reaches this percent
    bool all = false;                // count every declared key (and with --scan every candidate)
    bool junit = false;              // --all writes a JUnit XML report instead of rows
    OrphanAllowance maxOrphans;      // --all: how many orphans a relationship may have and pass
    NullKeys nullKeys = NullKeys::Listed;
    bool help = false;
    bool version = false;
    std::optional<std::string> profile;
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> database;
    std::optional<std::string> caFile;  // --cacert: trusted for HTTPS besides the system's CAs
    // The longest the gateway may stay (nearly) silent before the check gives up; 0 waits for ever.
    long timeoutSeconds = DEFAULT_TIMEOUT_SECONDS;
    static constexpr long DEFAULT_TIMEOUT_SECONDS = 300;
    // The longest the gateway may keep a request alive with keep-alive lines alone, with no answer or
    // row between them; 0 sets no bound.
    long maxWaitSeconds = DEFAULT_MAX_WAIT_SECONDS;
    static constexpr long DEFAULT_MAX_WAIT_SECONDS = 3600;
};

struct ParsedOptions {
    CheckOptions options;
    std::string error;  // empty when the command line is usable
};

ParsedOptions ParseCheckOptions(const std::vector<std::string>& args);

// The usage lines, for the answer to a command line that cannot be used.
std::string_view CheckShortUsage();
std::string CheckHelpText();
