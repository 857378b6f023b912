/*
 * Runs one orphan check from the command line to an exit status. RunCheck answers usage mistakes,
 * help and version itself and hands the rest to CCheckRun, which settles the connection, opens the
 * query object, reads the structure into the shared schema and then either checks one key or scans
 * many relationships. Statements are built from that schema, whose flags also choose the output
 * columns, so the structure must be loaded before any field is resolved or flagged. Data goes to
 * stdout, while messages go to stderr through Fail.
 */
#include "cli/CheckRun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>

#include "cli/CheckOptions.h"
#include "cli/FieldLookup.h"
#include "cli/PasswordPrompt.h"
#include "cli/ProgressLine.h"
#include "cli/RowPrinter.h"
#include "cli/ScanReport.h"
#include "output/CommandLineText.h"
#include "output/JUnitReport.h"
#include "settings/ConnectionSettings.h"
#include "gateway/DbQuery.h"
#include "gateway/HostSetting.h"
#include "gateway/HttpTransport.h"
#include "gateway/ShownText.h"
#include "schema/DbSchema.h"
#include "schema/DeclaredKeys.h"
#include "schema/SchemaLoader.h"
#include "output/OutputColumns.h"
#include "output/OutputFormat.h"
#include "scan/CompositeCounts.h"
#include "scan/Relationships.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "scan/ScanValues.h"
#include "scan/ScanVerdict.h"
#include "statements/Statements.h"

namespace {

// Messages carry the server's words and names, which could hold terminal escape sequences.
void Fail(const std::string& message) {
    // The message is an argument and not the format string, so a percent sign in a server's text
    // or a field name is printed as it stands.
    std::fprintf(stderr, "keelwick-check: %s\n", EscapeControlBytes(message).c_str());
}

// Strips blanks, tabs and line ends from both ends and keeps those inside. For " a b " first is 1
// and the last kept position is 3, so three characters from position 1 remain.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        // Text of nothing but white space ends here, so the search from the end below is sure to
        // find a character.
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The failure of one request, in the words the application shows for it.
class CRequestFailure {
  public:
    // Called back by the query object, as set up in Run. The text is kept because the error text
    // of a request does not carry it; Describe falls back on it when no server message can be
    // read.
    void Reported(const std::string& description) { m_transport = description; }
    // Called before a new round of requests, so that Describe cannot pass off the description of
    // an earlier failure as that of the new one.
    void Clear() { m_transport.clear(); }
    // True when the gateway was not reached at all, so that further requests are not worth sending.
    bool Unreachable(const std::string& errorText) const { return !LoadErrorMessage(errorText).has_value(); }

    std::string Describe(const std::string& errorText) const {
        // A message found in the error text wins over the transport's description. If the message
        // is blank, a fixed text stands in for it, so that the user never sees an empty reason.
        if (const auto message = LoadErrorMessage(errorText)) {
            const std::string text = Trim(*message);
            return text.empty() ? "Unknown server error" : text;
        }
        // The transport's own words serve here, or a general sentence when nothing was reported
        // since the last Clear.
        return m_transport.empty() ? "The gateway could not be reached." : Trim(m_transport);
    }

  private:
    std::string m_transport;
};

// The result of ConnectionFor. The settings may be used only when error is empty; they can be
// partly or wholly filled even when it is not.
struct Connection {
    ConnectionSettings settings;
    std::string error;
};

// Builds the settings in layers: the profile first, then each option given on the command line
// over it, then the password. The checks of the profile come before it is read, and the password
// comes last because the prompt names the final user and host.
Connection ConnectionFor(const CheckOptions& options) {
    Connection connection;
    std::string profile = DefaultProfilePath();
    if (options.profile) {
        profile = *options.profile;
        struct stat info;
        // A directory passes stat without an error and fails the file type test, which sets no
        // errno. Clearing it first lets the message below tell "not a file" from a system error.
        errno = 0;
        if (stat(profile.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            access(profile.c_str(), R_OK) != 0) {
            connection.error = "Cannot read the profile \"" + profile +
                               "\": " + (errno != 0 ? std::strerror(errno) : "not a file") + ".";
            return connection;
        }
    } else if (!options.host && access(profile.c_str(), F_OK) != 0 && errno == ENOENT) {
        // Without a profile the defaults would send the check to localhost:80, and the user would learn
        // only that nothing answers there.
        connection.error = "No profile at " + profile + "; give --host, --user and --database, or --profile";
        return connection;
    }
    // Refused whatever the password's source: the profile's Host and User decide where it goes.
    connection.error = UntrustedProfileReason(profile);
    if (!connection.error.empty()) {
        return connection;
    }
    // A profile the window wrote for itself alone (its [Window] section) names no gateway either.
    if (!options.host && !ConnectionIsSet(profile)) {
        connection.error = "The profile " + profile + " sets no connection (no Host in [Connection]); give "
                           "--host, --user and --database, or set them in the window's Settings... dialog.";
        return connection;
    }
    ConnectionSettings& s = connection.settings;
    std::string passwordError;
    // A problem with the stored password is kept aside and not reported yet, since the environment
    // variable below may make the stored one unnecessary.
    s = ReadConnectionSettings(profile, passwordError);
    if (options.host) {
        s.host = *options.host;
    }
    if (options.user) {
        s.user = *options.user;
    }
    if (options.database) {
        s.database = *options.database;
    }
    if (options.caFile) {
        s.caFile = *options.caFile;
    }
    // The variable counts as soon as it is set, even to empty text: it then replaces the stored
    // password, hides passwordError and suppresses the prompt.
    if (const char* fromEnvironment = std::getenv("KEELWICK_PASSWORD")) {
        s.password = fromEnvironment;
    } else if (!passwordError.empty()) {
        connection.error = passwordError;
    } else if (s.password.empty()) {
        // If the prompt yields nothing, the password stays empty and no error is set, so the run
        // goes on without one.
        if (auto typed = PromptPassword("Password for " + s.user + " at " + s.host + ": ")) {
            s.password = std::move(*typed);
        }
    }
    return connection;
}

// Adds to the flags a field already has and does not replace them. When a table refers to itself,
// one field can need SEL_TABLE1 and SEL_TABLE2 together, and overwriting would drop the first.
void AddFlag(CDbSchema& schema, FieldRef field, int flag) {
    const int t = FieldRefTable(field), f = FieldRefField(field);
    schema.SetFlags(t, f, schema.GetFlags(t, f) | flag);
}

// Flags the fields that --columns names; returns an error text, empty when every name was found.
std::string FlagColumns(CDbSchema& schema, FieldRef key1, FieldRef key2, const std::string& list) {
    // The two keys serve only to name the two tables; the fields listed are looked up in these.
    const int table1 = FieldRefTable(key1), table2 = FieldRefTable(key2);
    std::string table1Name, table2Name;
    schema.GetTable(table1, table1Name);
    schema.GetTable(table2, table2Name);

    std::size_t start = 0;
    // The test is <= so that the part after the last comma is read too. For "x," start goes 0, 2,
    // 3: the pass at 2 finds an empty item, and 3 ends the loop. An empty list takes one pass and
    // flags nothing.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) {
            comma = list.size();
        }
        const std::string item = Trim(list.substr(start, comma - start));
        // Moved on before the item is looked at, because several branches below leave the pass
        // with continue.
        start = comma + 1;
        if (item.empty()) {
            continue;
        }
        // The prefix a. means the referencing side and b. the referenced one. It is the way to
        // reach the second side when both keys are in one table. At least one character must
        // follow the point, so "a." alone goes to the general lookup below.
        if (item.size() > 2 && (item[0] == 'a' || item[0] == 'b') && item[1] == '.') {
            const int table = item[0] == 'a' ? table1 : table2;
            const int flag = item[0] == 'a' ? SEL_TABLE1 : SEL_TABLE2;
            const std::string name = item.substr(2);
            std::string tableName;
            const int count = schema.GetTable(table, tableName);
            if (name == "*") {
                // The star flags every field of that side's table. GetTable returned the number of
                // fields above, and field numbers run from 0 to one less.
                for (int f = 0; f < count; ++f) {
                    AddFlag(schema, MakeFieldRef(table, f), flag);
                }
                continue;
            }
            const int field = FindFieldOfTable(schema, table, name);
            if (field < 0) {
                // Fields flagged by earlier items stay flagged on this return; the caller ends the
                // run, so nothing is built from them.
                return "No field \"" + name + "\" in table \"" + tableName + "\".";
            }
            AddFlag(schema, MakeFieldRef(table, field), flag);
            continue;
        }
        // Without a side prefix the item goes through the same lookup as the keys, and the table
        // it is found in decides the side.
        const FieldLookup lookup = FindField(schema, item);
        if (lookup.field == NO_FIELD) {
            return lookup.error;
        }
        const int table = FieldRefTable(lookup.field);
        // Tested first, so in a table that refers to itself an item without a prefix belongs to
        // the referencing side.
        if (table == table1) {
            AddFlag(schema, lookup.field, SEL_TABLE1);
        } else if (table == table2) {
            AddFlag(schema, lookup.field, SEL_TABLE2);
        } else {
            return "Column \"" + item + "\" is of neither \"" + table1Name + "\" nor \"" + table2Name + "\".";
        }
    }
    return "";
}

// Carries out one run with options that have already been parsed. Run fills m_query and m_schema,
// on which the other methods depend, so it must come first. The methods that return int give the
// exit status of the process.
class CCheckRun {
  public:
    explicit CCheckRun(CheckOptions options) : m_options(std::move(options)) {}

    // Returns EXIT_FAILED as soon as a preparing step fails, after the reason has been written to
    // stderr.
    int Run() {
        Connection connection = ConnectionFor(m_options);
        if (!connection.error.empty()) {
            Fail(connection.error);
            return EXIT_FAILED;
        }
        const ConnectionSettings settings = std::move(connection.settings);
        // Without a password there is nothing to warn of. The warning does not stop the run or
        // change its exit status.
        if (!settings.password.empty()) {
            if (const std::string warning = CleartextPasswordWarning(settings.host); !warning.empty()) {
                Fail("warning: " + warning);
            }
        }
        TransportLimits limits;
        limits.stallSeconds = m_options.timeoutSeconds;
        // A stall limit shorter than the connect limit lowers that one as well, or connecting
        // alone could outlast what the user asked for. A limit of 0 waits for ever and must not be
        // taken as the shortest, hence the first test.
        if (m_options.timeoutSeconds > 0 && m_options.timeoutSeconds < limits.connectSeconds) {
            limits.connectSeconds = m_options.timeoutSeconds;
        }
        // The settings callback holds its own copy, because m_query is a member and lives on after
        // the local settings are gone. The failure callback writes to m_failure, which ties the
        // query object to this one: CCheckRun must not be moved or copied once this is set.
        m_query = std::make_unique<CDbQuery>(
            MakePlatformTransport(limits),
            [this](const std::string& description) { m_failure.Reported(description); },
            [settings] { return settings; });
        m_query->SetKeepAliveLimit(std::chrono::seconds(m_options.maxWaitSeconds));

        if (!LoadStructure()) {
            return EXIT_FAILED;
        }
        // Kept for the JUnit report, which uses it in its class names.
        m_database = settings.database;
        // --scan and --all share one path, since both count many relationships; a single key pair
        // takes the other.
        return m_options.scan || m_options.all ? Scan() : Check();
    }

  private:
    bool LoadStructure() {
        // Filled by the loader's callback and read after it returns, so that the failure is
        // reported once and in the words of Describe.
        std::string errorText;
        const bool loaded = LoadSchema(
            m_schema, *m_query, [&errorText](const std::string& text) { errorText = text; },
            [this](int done, int total) {
                m_progress.Show(total == 0 ? std::string("Reading the table list...")
                                           : "Reading the structure: " + std::to_string(done) + " of " +
                                                 std::to_string(total) + " tables");
            });
        // Taken down before any message, so that the failure does not share a line with the
        // progress text.
        m_progress.Clear();
        if (!loaded) {
            Fail(m_failure.Describe(errorText));
        }
        return loaded;
    }

    // Reports a failed lookup itself and then leaves field untouched, so callers only have to
    // return EXIT_FAILED.
    bool Resolve(const std::string& text, FieldRef& field) {
        const FieldLookup lookup = FindField(m_schema, text);
        if (lookup.field == NO_FIELD) {
            Fail(lookup.error);
            return false;
        }
        field = lookup.field;
        return true;
    }

    // Resolves the fields, validates the pairs and flags the columns before it builds the
    // statement, as the builders read the flagged schema. It then prints the statement, streams
    // the rows or fetches the count.
    int Check() {
        KeyPairs pairs;
        for (const auto& [texts, side] : {std::pair{&m_options.fromFields, &pairs.from},
                                          std::pair{&m_options.toFields, &pairs.to}}) {
            for (const std::string& text : *texts) {
                FieldRef field = NO_FIELD;
                if (!Resolve(text, field)) {
                    return EXIT_FAILED;
                }
                side->push_back(field);
            }
        }
        // Checked before any flag is set, so that a bad pairing ends with its own message and not
        // with a statement built from it.
        if (const std::string problem = KeyPairsProblem(m_schema, pairs); !problem.empty()) {
            Fail(problem);
            return EXIT_FAILED;
        }
        // One field of each side is enough here: FlagColumns needs them only to find the two
        // tables.
        const FieldRef key1 = pairs.from.front(), key2 = pairs.to.front();
        // Exactly what the field chooser leaves: the keys flagged, then whatever the operator added.
        for (FieldRef field : pairs.from) {
            AddFlag(m_schema, field, SEL_TABLE1);
        }
        for (FieldRef field : pairs.to) {
            AddFlag(m_schema, field, SEL_TABLE2);
        }
        if (const std::string error = FlagColumns(m_schema, key1, key2, m_options.columns); !error.empty()) {
            Fail(error);
            return EXIT_FAILED;
        }

        // The choice is made before printSql is looked at, so --print-sql together with the count
        // option shows the counting statement.
        const std::string sql = m_options.count ? BuildOrphanCountQuery(m_schema, pairs, m_options.nullKeys)
                                                : BuildOrphanQuery(m_schema, pairs, m_options.nullKeys).sql;
        if (m_options.printSql) {
            COutputBuffer out(FileSink(stdout));
            out.Append(sql);
            out.Append('\n');
            // No orphan query has been sent at this point: the status says only that the statement
            // was written. Flush is tested because a full disk or a closed pipe may show only
            // then.
            return out.Flush() ? EXIT_NO_ORPHANS : OutputFailed(out.ErrorNumber());
        }

        m_progress.Show("Sending request.");
        m_failure.Clear();
        if (!m_options.count) {
            // The rows are written while they arrive, so StreamRows has to deal with a failure
            // after part of the output is out. The count below is read whole before anything is
            // printed.
            return StreamRows(sql, key1, key2);
        }
        m_query->Query(sql);
        m_progress.Clear();
        if (const std::string error = m_query->GetError(); !error.empty()) {
            Fail(m_failure.Describe(error));
            return EXIT_FAILED;
        }

        const std::string count = m_query->NextRow() ? m_query->GetValue(0) : "";
        COutputBuffer out(FileSink(stdout));
        out.Append(count);
        out.Append('\n');
        if (!out.Flush()) {
            return OutputFailed(out.ErrorNumber());
        }
        // The count is compared as text and is not converted: "0" gives EXIT_NO_ORPHANS and "12"
        // gives EXIT_ORPHANS.
        return count == "0" ? EXIT_NO_ORPHANS : EXIT_ORPHANS;
    }

    // Sends the query with the printer as receiver of its rows, then judges the run by three tests
    // in a fixed order: the output, the request, and the closing of the output.
    int StreamRows(const std::string& sql, FieldRef key1, FieldRef key2) {
        CRowPrinter printer(m_options.format, stdout, ColumnLabels(OutputColumnsOf(m_schema, key1, key2)),
                            m_progress);
        m_query->QueryRows(sql, printer);
        m_progress.Clear();
        // Asked before the query's error, so that a failed write is reported as such and not as a
        // failure of the gateway.
        if (printer.OutputFailed()) {
            return OutputFailed(printer.ErrorNumber());
        }
        if (const std::string error = m_query->GetError(); !error.empty()) {
            // The output is given up and not finished, so the failed run does not go through
            // Finish as a complete one does.
            printer.Abandon();
            Fail(m_failure.Describe(error));
            if (printer.RowCount() > 0) {
                Fail("the output is incomplete: the failure came after " + std::to_string(printer.RowCount()) +
                     " rows had been written.");
            }
            return EXIT_FAILED;
        }
        // Finishing may still write, so the status is decided only after it has succeeded.
        if (!printer.Finish()) {
            return OutputFailed(printer.ErrorNumber());
        }
        return printer.RowCount() > 0 ? EXIT_ORPHANS : EXIT_NO_ORPHANS;
    }

    // --scan and --all: the relationships the server declares and, with --scan, those the names imply,
    // counted in the scan's batches.
    int Scan() {
        // NO_FIELD means the whole database; a field given with --from narrows each of the steps
        // below to that field.
        FieldRef only = NO_FIELD;
        if (!m_options.from.empty() && !Resolve(m_options.from, only)) {
            return EXIT_FAILED;
        }
        // Stays empty without --scan, so that only declared keys remain after the merge below.
        std::vector<ScanCandidate> named;
        if (m_options.scan) {
            std::string tooMany;
            named = FindScanCandidates(m_schema, only, tooMany);
            if (!tooMany.empty()) {
                Fail(tooMany +
                     (only == NO_FIELD ? " Scan one field's candidates with --from TABLE.FIELD." : ""));
                return EXIT_FAILED;
            }
        }
        const std::vector<ScanCandidate> candidates = WithDeclaredKeys(m_schema, named, only);
        if (m_options.all && !m_options.scan && !m_options.printSql) {
            HintAtScan(candidates, only);
        }
        // Prints up to three groups: the counting queries, one query for each key of several
        // fields, and the queries for the value ranges. The later probes of the values pass are
        // not among them, as they depend on what the range queries return.
        if (m_options.printSql) {
            COutputBuffer out(FileSink(stdout));
            // What the names say first of each field: the later tiers are counted only where the data
            // refutes it, which --print-sql cannot know.
            for (const std::string& sql : PlanScanCountQueries(m_schema, FirstTierCandidates(candidates))) {
                out.Append(sql);
                out.Append('\n');
            }
            for (const DeclaredKey* key : CompositeDeclaredKeys(m_schema, only)) {
                // Empty pairs mean that a field of the key is not in the structure read, so no
                // statement can be built. The counting path below reports such a key as an error.
                if (const KeyPairs pairs = PairsOf(m_schema, *key); !pairs.from.empty()) {
                    out.Append(BuildCompositeCountQuery(m_schema, pairs));
                    out.Append('\n');
                }
            }
            if (m_options.scanValues) {
                for (const std::string& sql : PlanValueStatsQueries(m_schema, ValueScanFields(candidates, only))) {
                    out.Append(sql);
                    out.Append('\n');
                }
            }
            return out.Flush() ? EXIT_NO_ORPHANS : OutputFailed(out.ErrorNumber());
        }

        m_failure.Clear();
        const char* what = m_options.all ? " relationships" : " candidates";
        // From here on counted.candidates and counted.counts run in parallel: the entry at one
        // index belongs to the entry at the same index of the other.
        ScanCounted counted = CountScanByTiers(
            m_schema, *m_query, candidates, [this, what](std::size_t done, std::size_t total) {
                m_progress.Show("Counting: " + std::to_string(done) + " of " + std::to_string(total) + what);
            });
        m_progress.Clear();
        // A look-alike reading the data does not bear out is left out; a flag is marked so.
        std::string valuesError = SettleScan(m_schema, *m_query, counted);
        // The values pass is skipped when settling the look-alikes has failed, so valuesError
        // keeps the first error. When it runs, it appends its findings to counted.
        if (m_options.scanValues && valuesError.empty()) {
            valuesError = ScanValues(candidates, only, counted);
        }

        const std::vector<const DeclaredKey*> compositeKeys = CompositeDeclaredKeys(m_schema, only);
        std::vector<ScanCount> compositeCounts;
        // Adds exactly one count for each key, even for a key that cannot be counted, because
        // CompositeKeyLines receives both lists and matches them up.
        for (const DeclaredKey* key : compositeKeys) {
            // The next number is shown while its request runs: with 2 of 5 keys counted the line
            // says 3 of 5.
            m_progress.Show("Counting: " + std::to_string(compositeCounts.size() + 1) + " of " +
                            std::to_string(compositeKeys.size()) + " keys of several fields");
            const KeyPairs pairs = PairsOf(m_schema, *key);
            if (pairs.from.empty()) {
                ScanCount missing;
                missing.error = "Error: a field of the key is not in the structure read.";
                compositeCounts.push_back(missing);
            } else {
                compositeCounts.push_back(CountCompositeKey(m_schema, *m_query, pairs));
            }
        }
        m_progress.Clear();
        std::vector<ScanReportLine> lines =
            CompositeKeyLines(m_schema, compositeKeys, compositeCounts, m_options.nullKeys);
        // A declared key whose table the account may not read is no key that passed: each is an error
        // of its own, with the server's reason.
        std::deque<ScanCount> unreadable;
        for (const DeclaredKey* key : UnreadableDeclaredKeys(m_schema, only)) {
            // A line keeps a pointer to its count. A deque leaves its elements in place when it
            // grows at the end, whereas a vector could move them and leave the earlier lines
            // pointing nowhere.
            unreadable.emplace_back().error = WhyKeyCannotBeCounted(*key, *m_query);
            ScanReportLine line;
            line.from = DeclaredKeySideTitle(key->table, key->fields);
            line.to = DeclaredKeySideTitle(key->refTable, key->refFields);
            line.rule = ScanRuleName(ScanRule::Declared);
            line.count = &unreadable.back();
            lines.push_back(std::move(line));
        }
        for (ScanReportLine& line :
             MakeScanReport(m_schema, counted.candidates, counted.counts, m_options.minMatch,
                            m_options.nullKeys)) {
            lines.push_back(std::move(line));
        }
        // The worst result wins. Orphans raise the status only from EXIT_NO_ORPHANS, while a count
        // that failed sets EXIT_FAILED, which no later line lowers.
        int status = EXIT_NO_ORPHANS;
        std::string lastError;
        for (ScanReportLine& line : lines) {
            // A line without a count was not checked and says nothing about the status; the JUnit
            // report lists it as skipped with its note.
            if (!line.count) {
                continue;
            }
            // With --all a relationship may have orphans up to the allowance; a plain --scan
            // reports EXIT_ORPHANS from the first one.
            if (line.count->measured) {
                // A refuted or unconfirmed line is listed for the reader, but the data does not say it is
                // a relationship: its orphans are none of a relationship's.
                const bool over = !line.refuted && !line.unconfirmed && (m_options.all ? OverAllowance(line.orphans, line.checked,
                                                                                  m_options.maxOrphans)
                                                                  : line.orphans > 0);
                if (over && status == EXIT_NO_ORPHANS) {
                    status = EXIT_ORPHANS;
                }
                continue;
            }
            status = EXIT_FAILED;
            // Stored in the line as well as printed, since the reports written below show it.
            line.error = m_failure.Describe(line.count->error);
            // An unreachable gateway fails every candidate after it alike: said once.
            if (!m_failure.Unreachable(line.count->error)) {
                Fail(line.from + " -> " + line.to + ": " + line.error);
            } else if (line.error != lastError) {
                Fail(line.error);
            }
            lastError = line.error;
        }

        if (!valuesError.empty()) {
            Fail("the values could not be read: " + m_failure.Describe(valuesError));
            status = EXIT_FAILED;
        }

        // Built after the loop above, because the cases take line.error, which is filled there.
        std::vector<JUnitCase> cases = m_options.junit ? JUnitCases(lines) : std::vector<JUnitCase>{};
        const bool nothingChecked =
            std::none_of(lines.begin(), lines.end(), [](const ScanReportLine& line) { return line.count; });
        if (m_options.all && nothingChecked) {
            const std::string why = NothingCheckedReason(candidates, only);
            Fail(why);
            // A failure met earlier, such as one in the values pass, is not softened to
            // EXIT_NOTHING_CHECKED.
            if (status != EXIT_FAILED) {
                status = EXIT_NOTHING_CHECKED;
            }
            // An error case of its own makes the emptiness visible in the test report, where a
            // suite without any case could pass for a success.
            JUnitCase c;
            c.className = m_database;
            c.name = "relationships checked";
            c.outcome = JUnitCase::Outcome::Error;
            c.message = why;
            c.details = why + "\n";
            cases.push_back(std::move(c));
        }

        // The report is written even when some counts failed, so the user still gets the results
        // that were obtained. A failed write then decides the status.
        COutputBuffer out(FileSink(stdout));
        if (m_options.junit) {
            out.Append(JUnitXml(m_database, cases));
        } else {
            WriteScanReport(out, m_options.format, lines);
        }
        if (!out.Flush()) {
            return OutputFailed(out.ErrorNumber());
        }
        return status;
    }

    // Why --all had nothing to check, and what would give it something.
    std::string NothingCheckedReason(const std::vector<ScanCandidate>& candidates, FieldRef only) const {
        // Tells a filtered list from an empty one. With --scan and candidates at hand, it was the
        // --min-match limit that left no line with a count.
        const bool declared = std::any_of(candidates.begin(), candidates.end(),
                                          [](const ScanCandidate& c) { return c.rule == ScanRule::Declared; });
        if (m_options.scan && (declared || !candidates.empty())) {
            return "No relationship reaches --min-match " + PercentText(m_options.minMatch.value_or(0)) +
                   ": nothing was checked.";
        }
        // Keys of several fields are counted like the others, so none is declared here either.
        const std::string why =
            only == NO_FIELD ? "The database declares no foreign keys" : FieldName(only) + " has no declared foreign key";
        // Without --scan and for one field the text reads, for example, "ORDERS.CUSTOMER has no
        // declared foreign key; --scan adds the relationships its name implies."
        const char* names = only == NO_FIELD ? "its names imply" : "its name implies";
        return m_options.scan ? why + ", and " + names + " no relationship: nothing was checked."
                              : why + "; --scan adds the relationships " + names + ".";
    }

    // --all without --scan checks what the database declares; where the names imply relationships of
    // fields that no declared key covers, say that --scan would check those too.
    void HintAtScan(const std::vector<ScanCandidate>& declared, FieldRef only) const {
        std::string tooMany;
        const std::vector<ScanCandidate> named = FindScanCandidates(m_schema, only, tooMany);
        // Sets, because a field can have several candidates and the note counts fields: three
        // candidates of one uncovered field add 1 to more.
        std::set<FieldRef> covered, more;
        std::size_t keys = 0;
        for (const ScanCandidate& c : declared) {
            if (c.rule == ScanRule::Declared) {
                covered.insert(c.from);
                ++keys;
            }
        }
        // A key of several fields is checked too, but a field of it may also refer elsewhere alone.
        keys += CompositeDeclaredKeys(m_schema, only).size();
        for (const ScanCandidate& c : named) {
            if (!covered.count(c.from)) {
                more.insert(c.from);
            }
        }
        // With none declared, the message that nothing was checked says it.
        if (keys == 0 || more.empty()) {
            return;
        }
        // Goes through Fail to reach stderr and keep stdout for the report; the exit status is not
        // touched.
        Fail("note: " + std::string(only == NO_FIELD ? "the database declares " : FieldName(only) + " has ") +
             std::to_string(keys) + (keys == 1 ? " foreign key" : " foreign keys") + ", and the names imply " +
             "relationships of " + std::to_string(more.size()) + (more.size() == 1 ? " more field" : " more fields") +
             ": --scan checks those too.");
    }

    std::string FieldName(FieldRef field) const {
        std::string table, name, type;
        // GetField hands back the type as well, which is not needed for the name.
        TypeClass typeClass{};
        m_schema.GetTable(FieldRefTable(field), table);
        m_schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
        return table + "." + name;
    }

    // The sources and targets of the values pass, sources first.
    std::vector<FieldRef> ValueScanFields(const std::vector<ScanCandidate>& named, FieldRef only) const {
        std::vector<FieldRef> fields = ValueScanSources(m_schema, named, only);
        // Without a source there is nothing to pair, so the targets are left out too and no range
        // query is printed for them.
        if (fields.empty()) {
            return fields;
        }
        const std::vector<FieldRef> targets = ValueScanTargets(m_schema);
        fields.insert(fields.end(), targets.begin(), targets.end());
        return fields;
    }

    // Pairs the integer and short text fields that no name pairs by their values (ranges, then a sample
    // of each field's values probed against the few keys whose range could hold them), counts those
    // candidates and adds the ones the counts bear out (and any that could not be counted) to `counted`.
    // Returns the error text of the read of the value ranges or of the probes, or empty text.
    std::string ScanValues(const std::vector<ScanCandidate>& named, FieldRef only, ScanCounted& counted) {
        const std::vector<FieldRef> sources = ValueScanSources(m_schema, named, only);
        // Ends the pass before any request is sent.
        if (sources.empty()) {
            return {};
        }
        const std::vector<FieldRef> targets = ValueScanTargets(m_schema);
        std::vector<FieldRef> fields = sources;
        // The order matters: the statistics are cut apart again below at sources.size().
        fields.insert(fields.end(), targets.begin(), targets.end());
        std::string error;
        const std::vector<ValueStats> stats =
            ReadValueStats(m_schema, *m_query, fields, error, [this](std::size_t done, std::size_t total) {
                m_progress.Show("Reading values: " + std::to_string(done) + " of " + std::to_string(total) +
                                " tables");
            });
        m_progress.Clear();
        if (!error.empty()) {
            return error;
        }
        // The statistics must come in the order of fields. With 3 sources and 40 targets, entries
        // 0 to 2 belong to the sources and 3 to 42 to the targets.
        const std::vector<ScanCandidate> probed = FindValueCandidates(
            sources, std::vector<ValueStats>(stats.begin(), stats.begin() + static_cast<long>(sources.size())),
            targets, std::vector<ValueStats>(stats.begin() + static_cast<long>(sources.size()), stats.end()));
        m_progress.Show("Sampling values: " + std::to_string(probed.size()) + " keys to probe");
        const std::vector<ScanCandidate> found = ProbeValueCandidates(m_schema, *m_query, probed, error);
        m_progress.Clear();
        // The error is returned before anything is added to counted, so a failed probe leaves the
        // results of the name scan as they were.
        if (!error.empty()) {
            return error;
        }
        const std::vector<ScanCount> counts =
            CountScanCandidates(m_schema, *m_query, found, [this](std::size_t done, std::size_t total) {
                m_progress.Show("Counting by values: " + std::to_string(done) + " of " +
                                std::to_string(total) + " candidates");
            });
        m_progress.Clear();
        // Of several keys that hold a field's sample, the data keeps the best supported; where it cannot
        // tell them apart, no name can either, and none is listed.
        ScanCounted byValues{found, counts};
        SettleAlikeReadings(byValues);
        for (std::size_t i = 0; i < byValues.candidates.size(); ++i) {
            const ScanCount& count = byValues.counts[i];
            // A count that failed is kept so that the loop in Scan reports it and sets
            // EXIT_FAILED. A measured one must be borne out and must not be tied with another key.
            if (!count.measured || (IsBorneOut(count) && !byValues.candidates[i].undecided)) {
                // Both lists grow together, which keeps candidate and count at the same index for
                // MakeScanReport.
                counted.candidates.push_back(byValues.candidates[i]);
                counted.counts.push_back(count);
            }
        }
        return {};
    }

    // One test case per relationship, named by its two fields and its rule; the class is the database
    // and the referencing table, as test reports group cases by class.
    std::vector<JUnitCase> JUnitCases(const std::vector<ScanReportLine>& lines) const {
        std::vector<JUnitCase> cases;
        for (const ScanReportLine& line : lines) {
            JUnitCase c;
            // The table is the part of line.from before the first point: database SHOP and
            // ORDERS.CUSTOMER give the class SHOP.ORDERS.
            c.className = m_database + "." + line.from.substr(0, line.from.find('.'));
            c.name = line.from + " -> " + line.to + " (" + line.rule + ")";
            // Tested first, since the later branches read through the pointer.
            if (!line.count) {
                c.outcome = JUnitCase::Outcome::Skipped;
                c.message = line.note;
            } else if (line.refuted || line.unconfirmed) {
                // As the exit status has it: what the data does not bear out is no relationship to fail.
                c.outcome = JUnitCase::Outcome::Skipped;
                c.message = line.refuted ? "refuted: most rows with a value find no partner"
                                         : "unconfirmed: too few rows with a value bear it out";
            } else if (!line.count->measured) {
                // Told apart from a failure: the relationship was not found broken, its rows could
                // not be counted. The text comes from line.error, which Scan must have filled
                // before.
                c.outcome = JUnitCase::Outcome::Error;
                c.message = line.error;
                c.details = "The orphan rows could not be counted: " + line.error;
            } else if (OverAllowance(line.orphans, line.checked, m_options.maxOrphans)) {
                const OrphanAllowance& allowance = m_options.maxOrphans;
                c.outcome = JUnitCase::Outcome::Failed;
                // With 3 orphans and a limit of 0 this reads "3 orphan rows, more than 0 allowed".
                // With a limit of 1 percent and 200 rows checked it ends in "more than 1 % of 200
                // rows allowed".
                c.message = std::to_string(line.orphans) + (line.orphans == 1 ? " orphan row" : " orphan rows") +
                            ", more than " +
                            (allowance.percent ? PercentText(*allowance.percent) + " % of " +
                                                     std::to_string(line.checked) + " rows"
                                               : std::to_string(allowance.count)) +
                            " allowed";
                // The share and the types are added only when the line has them.
                c.details = "rows " + std::to_string(line.count->rows) + ", nulls " +
                            std::to_string(line.count->nulls) + ", orphans " + std::to_string(line.orphans) +
                            (line.share ? ", matched " + MatchedPercentText(*line.share) + " %" : "") +
                            (line.types.empty() ? "" : "; " + line.types) + "\n";
            }
            cases.push_back(std::move(c));
        }
        return cases;
    }

    // std::to_string writes six decimals, so the zeros at the end are cut and then a point left
    // bare: 2.5 goes from "2.500000" to "2.5", and 10 from "10.000000" over "10." to "10". The
    // point stops the cut, so the zero of 10 survives.
    static std::string PercentText(double percent) {
        std::string text = std::to_string(percent);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        return text;
    }

    // Returns the status so that callers can report and leave in one statement. An errorNumber of
    // 0 means that the system gave no reason, and a general text replaces it.
    int OutputFailed(int errorNumber) {
        Fail(std::string("Cannot write the output: ") +
             (errorNumber != 0 ? std::strerror(errorNumber) : "the output stream failed") + ".");
        return EXIT_FAILED;
    }

    CheckOptions m_options;
    std::string m_database;
    // Holds the structure read and also the flags that Check sets on its fields, from which the
    // statement and the column labels are made.
    CDbSchema m_schema;
    // Null until Run has created it; the methods that send requests rely on that.
    std::unique_ptr<CDbQuery> m_query;
    CRequestFailure m_failure;
    CProgressLine m_progress;
};

}  // namespace

// Where the settings would come from, for the answer to a command line without arguments: a first-time
// user learns whether a profile was found, and what it names.
std::string ProfileLine() {
    // Goes through the same questions as ConnectionFor for the default profile, in the same order:
    // is it there, may it be used, does it set a connection. It reports the answer and starts
    // nothing.
    const std::string path = DefaultProfilePath();
#ifdef _WIN32
    const std::string where = " (in %APPDATA%)";
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts as set; a relative or empty value is reported like a missing
    // one.
    const std::string where = config != nullptr && *config == '/' ? " (in $XDG_CONFIG_HOME)"
                                                                   : " (XDG_CONFIG_HOME is not set)";
#endif
    if (access(path.c_str(), F_OK) != 0) {
        return "Profile: none at " + path + where + "; give --host, --user and --database, or --profile FILE.\n";
    }
    // Asked before the file is read for its contents, so nothing from a refused profile is shown.
    if (const std::string reason = UntrustedProfileReason(path); !reason.empty()) {
        return "Profile: " + path + ", not used: " + reason + "\n";
    }
    if (!ConnectionIsSet(path)) {
        return "Profile: " + path + where + " sets no connection (no Host in [Connection]); give --host, "
               "--user and --database, or set them in the window's Settings... dialog.\n";
    }
    const ConnectionSettings s = ReadConnectionSettings(path);
    // Names the host, user and database but not the password, as this line goes to the terminal.
    return "Profile: " + path + where + ": Host " + s.host + ", User " + s.user + ", Database " + s.database +
           ".\n";
}

// Returns the exit status of the process. Mistakes in the command line give EXIT_FAILED and are
// answered before any connection is made.
int RunCheck(const std::vector<std::string>& args) {
    if (args.empty()) {
        // The line on the profile is added only here, where no argument was given. The whole text
        // is escaped because it holds values read from the profile.
        std::fputs(EscapeControlBytes(CommandLineMistake("keelwick-check",
                                                         "nothing to check: give --from and --to, --scan or --all",
                                                         std::string(CheckShortUsage()) + ProfileLine()))
                       .c_str(),
                   stderr);
        return EXIT_FAILED;
    }
    ParsedOptions parsed = ParseCheckOptions(args);
    if (!parsed.error.empty()) {
        std::fputs(
            EscapeControlBytes(CommandLineMistake("keelwick-check", parsed.error, CheckShortUsage())).c_str(),
            stderr);
        return EXIT_FAILED;
    }
    // Help that was asked for is a result, so it goes to stdout with a successful status, unlike
    // the usage lines above. It comes before the version when both are given.
    if (parsed.options.help) {
        std::fputs(CheckHelpText().c_str(), stdout);
        return EXIT_NO_ORPHANS;
    }
    if (parsed.options.version) {
        std::printf("keelwick-check %s\n", KEELWICK_VERSION);
        return EXIT_NO_ORPHANS;
    }
    // The object lives until Run has returned, so the callbacks that refer to it stay valid for
    // the whole run.
    return CCheckRun(std::move(parsed.options)).Run();
}
