// The scan at thousands of tables.
//   scan_bench pair [TABLES...]  pairing alone on a generated catalog, in this process (default 2000 8000)
//   scan_bench sql TABLES        the SQL that makes that generated schema, for the mariadb client
//   scan_bench gateway [N]       with KEELWICK_SANDBOX_* set: the structure load, the pairing and the
//                                counts through the gateway, batched, against one candidate per request
//                                on the first N candidates (default 1000)
// bench/scan runs all of it against a sandbox of its own.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gateway/DbQuery.h"
#include "gateway/HttpTransport.h"
#include "schema/DbSchema.h"
#include "schema/SchemaLoader.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "scan/ScanValues.h"
#include "scan/ScanVerdict.h"

namespace {

// One column of a generated table, as name, SQL type and key mark. GeneratedCatalog feeds these
// marks to the schema in memory and Sql turns the same ones into DDL, so the pairing bench and the
// sandbox database describe the same tables.
struct Field {
    std::string name, type, key;
};

// Table i of n: a common prefix, references by table name with and without _id, a parent, a unique code
// that another table refers to by its name, and fields that refer to nothing (among them an integer
// amount, which only a scan of the values looks at).
std::vector<Field> TableFields(int i, int n) {
    // The result depends on i, k and n alone, so a rebuilt catalog and the printed SQL refer to
    // the same tables. The factor 131 spreads one table's references: for i = 0 and n = 2000, k =
    // 1 to 4 give 132, 263, 394 and 525. n is the modulus and must not be zero.
    auto other = [&](int k) { return std::to_string((i * 7 + k * 131 + 1) % n); };
    return {
        {"ID", "int(11)", "PRI"},
        {"thing" + other(1) + "_id", "int(11)", "MUL"},
        {"thing" + other(2) + "_id", "int(11)", ""},
        {"thing" + other(3), "int(11)", ""},
        {"parent_id", "int(11)", ""},
        {"thing" + std::to_string(i) + "_code", "varchar(20)", "UNI"},
        {"thing" + other(4) + "_code", "varchar(20)", ""},
        {"thing" + std::to_string(i) + "_name", "varchar(40)", ""},
        {"created", "datetime", ""},
        {"amount", "int(11)", ""},
    };
}

// The prefix and the plural s are absent from the field names: thing5_id stands for app_thing5s,
// so pairing by name has to bridge both.
std::string TableName(int i) {
    return "app_thing" + std::to_string(i) + "s";
}

// Builds in memory the schema that Sql would create, so pairing can be timed with no server. Each
// count is set before the entries it covers are filled in: tables before names, fields before
// their types and keys.
CDbSchema GeneratedCatalog(int n) {
    CDbSchema schema;
    schema.SetTableCount(n);
    for (int t = 0; t < n; ++t) {
        schema.SetTableName(t, TableName(t));
        const std::vector<Field> fields = TableFields(t, n);
        schema.SetFieldCount(t, static_cast<int>(fields.size()));
        for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
            const Field& field = fields[static_cast<std::size_t>(f)];
            schema.SetField(t, f, field.name, field.type, "");
            schema.SetKey(t, f, field.key);
        }
    }
    return schema;
}

// Runs the work once and returns elapsed wall time, waiting on the gateway included. The steady
// clock is not moved by changes to the system time. Work has no return value here, so callers take
// results out through captured references.
double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keeps the shortest run, the one least disturbed by other load on the machine. The starting value
// exceeds any real duration, so the first run replaces it; with zero runs it would be returned as
// it is.
double BestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        best = std::min(best, Seconds(work));
    }
    return best;
}

int Pair(const std::vector<int>& sizes) {
    for (int n : sizes) {
        // The catalog is built outside the timed work, so its cost does not enter the pairing
        // time.
        const CDbSchema schema = GeneratedCatalog(n);
        std::size_t found = 0;
        std::string error;
        // The candidate list is a temporary inside the timed lambda, so freeing it is part of the
        // measured time too.
        const double seconds = BestOf(3, [&] { found = FindScanCandidates(schema, NO_FIELD, error).size(); });
        if (!error.empty()) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The 10 is the number of fields TableFields gives each table and has to change with it;
        // 2000 tables make 20000 fields.
        std::printf("pairing, %d tables, %d fields: %zu candidates in %.4f s (best of 3)\n", n, n * 10, found,
                    seconds);
    }
    return 0;
}

// Writes each table's statements to stdout as soon as they are built, so no more than one table's
// text is held. The inserts name no columns: their values follow the order of TableFields, and a
// field added or moved there needs the same change in the row below.
int Sql(int n) {
    for (int t = 0; t < n; ++t) {
        const std::vector<Field> fields = TableFields(t, n);
        std::string sql = "create table " + TableName(t) + " (";
        for (std::size_t f = 0; f < fields.size(); ++f) {
            sql += (f ? ", " : "") + fields[f].name + " " + fields[f].type;
            // Only PRI and UNI become column clauses. MUL is left for the next loop, which adds a
            // separate index clause after the columns.
            sql += fields[f].key == "PRI" ? " not null primary key" : fields[f].key == "UNI" ? " unique" : "";
        }
        for (const Field& field : fields) {
            if (field.key == "MUL") {
                sql += ", index (" + field.name + ")";
            }
        }
        sql += ") engine=MyISAM;\n";
        // Three rows; references 1 to 4, so that a quarter of them find no partner.
        sql += "insert into " + TableName(t) + " values ";
        // For t = 0 the first row is (1, 2, 2, 2, null, 'c1', 'c2', 'name', '2024-01-01', 2). Its
        // third row refers to 4 and 'c4', which no table holds, as ids run from 1 to 3 and codes
        // from c1 to c3. The amount stays within 1 to 3, so by its values alone it looks like a
        // reference.
        for (int r = 1; r <= 3; ++r) {
            const std::string ref = std::to_string(1 + (t + r) % 4);
            sql += (r > 1 ? ", (" : "(") + std::to_string(r) + ", " + ref + ", " + ref + ", " + ref + ", " +
                   (r == 1 ? "null" : "1") + ", 'c" + std::to_string(r) + "', 'c" +
                   std::to_string(1 + (t + r) % 4) + "', 'name', '2024-01-01', " +
                   std::to_string(1 + (t + r) % 3) + ")";
        }
        std::fputs((sql + ";\n").c_str(), stdout);
    }
    return 0;
}

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
// Callers therefore cannot tell unset from empty.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Runs the stages in order over one client and one candidate list: load, pairing, batched counts,
// tiers, the two ways of counting, the values pass and the single requests. Returns 2 without a
// host, and 1 when the load, the pairing or the value ranges report an error or when two ways of
// counting disagree. Counts that fail are reported in the output and do not end the run by
// themselves.
int Gateway(std::size_t sample) {
    if (Env("KEELWICK_SANDBOX_HOST").empty()) {
        std::fprintf(stderr, "scan_bench gateway: source the sandbox's env file first\n");
        return 2;
    }
    // The values are matched to the members by position, so this order has to follow the
    // declaration of ConnectionSettings.
    const ConnectionSettings settings{Env("KEELWICK_SANDBOX_HOST"), Env("KEELWICK_SANDBOX_USER"),
                                      Env("KEELWICK_SANDBOX_PASSWORD"), Env("KEELWICK_SANDBOX_DATABASE")};
    std::string failure;
    CDbQuery query(
        MakeCurlTransport(), [&failure](const std::string& d) { failure = d; },
        [settings] { return settings; });

    CDbSchema schema;
    std::string error;
    // A failed load is recognised below by the message its sink leaves in error; failure holds the
    // detail the client reported and is printed beside it.
    const double load =
        Seconds([&] { LoadSchema(schema, query, [&error](const std::string& e) { error = e; }); });
    if (!error.empty()) {
        std::fprintf(stderr, "structure load failed: %s %s\n", error.c_str(), failure.c_str());
        return 1;
    }
    std::vector<ScanCandidate> candidates;
    std::string tooMany;
    const double pairing = Seconds([&] { candidates = FindScanCandidates(schema, NO_FIELD, tooMany); });
    if (!tooMany.empty()) {
        std::fprintf(stderr, "%s\n", tooMany.c_str());
        return 1;
    }
    std::printf("%d tables: structure load %.2f s, pairing %.4f s, %zu candidates\n", schema.GetTableCount(),
                load, pairing, candidates.size());

    // Counts a list under the given limits, prints the cost and returns the counts so that two
    // runs can be compared index by index. Requests are tallied by the callback, and candidates
    // left unmeasured are added up.
    auto count = [&](const std::vector<ScanCandidate>& list, ScanCountLimits limits, const char* what) {
        std::size_t requests = 0, failed = 0;
        std::vector<ScanCount> counts;
        const double seconds = Seconds([&] {
            counts = CountScanCandidates(schema, query, list, {}, limits,
                                         [&requests](const std::string&) { ++requests; });
        });
        failed = static_cast<std::size_t>(
            std::count_if(counts.begin(), counts.end(), [](const ScanCount& c) { return !c.measured; }));
        std::printf("  counts of %zu candidates, %s: %zu requests, %.2f s%s\n", list.size(), what, requests,
                    seconds, failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
        return counts;
    };
    count(candidates, {}, "batched");

    // What keelwick-check does: the counts by tiers, then the flags read and the look-alike readings settled.
    {
        ScanCounted counted;
        std::size_t tierRequests = 0, settleRequests = 0;
        const double tiers = Seconds([&] {
            // The two counters are kept apart so that the requests for settling are not mixed with
            // those for the counts.
            counted = CountScanByTiers(schema, query, candidates, {}, {},
                                       [&tierRequests](const std::string&) { ++tierRequests; });
        });
        std::string settleError;
        const double settle = Seconds([&] {
            settleError = SettleScan(schema, query, counted, [&settleRequests](const std::string&) { ++settleRequests; });
        });
        std::size_t unconfirmed = 0, weak = 0;
        // Runs after SettleScan, so the figures describe what counted holds once settled. The
        // candidate and the count at one index belong together.
        for (std::size_t i = 0; i < counted.candidates.size(); ++i) {
            unconfirmed += IsUnconfirmed(counted.candidates[i], counted.counts[i]);
            weak += counted.candidates[i].weak;
        }
        // The ratio sets the whole against the counts alone: 2.0 s of tiers and 0.5 s of settling
        // print as 1.25x.
        std::printf("  counts by tiers: %zu requests, %.2f s; settled (%zu weak candidates, flags read in %zu "
                    "requests), %.2f s (%.2fx the counts), %zu lines, %zu unconfirmed%s\n",
                    tierRequests, tiers, weak, settleRequests, settle, (tiers + settle) / tiers,
                    counted.candidates.size(), unconfirmed, settleError.empty() ? "" : " (failed)");
    }

    // Each referencing table read once against a subquery for every count, interleaved, medians.
    {
        ScanCountLimits plainLimits;
        // This is the one limit that differs between the two sides; the joined runs below use the
        // defaults, so the timing shows the effect of this switch.
        plainLimits.joinTargets = false;
        std::vector<double> joinedTimes, plainTimes;
        std::vector<ScanCount> joined, plain;
        std::size_t joinedRequests = 0, plainRequests = 0;
        // Both ways run in each round, so a slow drift in the server's load falls on both. The
        // counter is reset between them, and the request figures printed are those of the last
        // round, not a sum of five.
        for (int run = 0; run < 5; ++run) {
            std::size_t requests = 0;
            plainTimes.push_back(Seconds([&] {
                plain = CountScanCandidates(schema, query, candidates, {}, plainLimits,
                                            [&requests](const std::string&) { ++requests; });
            }));
            plainRequests = requests;
            requests = 0;
            joinedTimes.push_back(Seconds([&] {
                joined = CountScanCandidates(schema, query, candidates, {}, {},
                                             [&requests](const std::string&) { ++requests; });
            }));
            joinedRequests = requests;
        }
        // Takes its argument by value and sorts that copy. Five runs give index 2, the middle one;
        // an empty vector would have no element to return.
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::size_t differ = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            // The joined conditions add at most 1, so differ counts candidates, not differing
            // figures. It relies on both lists keeping the order of candidates.
            differ += joined[i].measured != plain[i].measured || joined[i].rows != plain[i].rows ||
                      joined[i].nulls != plain[i].nulls || joined[i].nones != plain[i].nones ||
                      joined[i].noneMatches != plain[i].noneMatches || joined[i].orphans != plain[i].orphans;
        }
        const double p = median(plainTimes), j = median(joinedTimes);
        std::printf("  counts, a subquery each: %zu requests, %.3f s; a pass per table: %zu requests, %.3f s "
                    "(%.2fx, medians of 5 interleaved); counts differ for %zu candidates\n",
                    plainRequests, p, joinedRequests, j, j / p, differ);
        // A disagreement ends the run here, before the values pass and the single requests.
        if (differ != 0) {
            return 1;
        }
    }

    // The values pass: the value ranges of the fields no name pairs and of the integer keys, then the
    // counts of what they imply.
    {
        std::size_t requests = 0;
        const std::vector<FieldRef> sources = ValueScanSources(schema, candidates, NO_FIELD);
        const std::vector<FieldRef> targets = ValueScanTargets(schema);
        // Sources come first and targets after them, and stats is split by that order later. With
        // 3 sources and 2 targets, entries 0 to 2 belong to sources and 3 and 4 to targets.
        std::vector<FieldRef> fields = sources;
        fields.insert(fields.end(), targets.begin(), targets.end());
        std::vector<ValueStats> stats;
        std::string statsError;
        const double read = Seconds([&] {
            stats = ReadValueStats(schema, query, fields, statsError, {}, {},
                                   [&requests](const std::string&) { ++requests; });
        });
        if (!statsError.empty()) {
            std::fprintf(stderr, "value ranges failed: %s\n", statsError.c_str());
            return 1;
        }
        std::vector<ScanCandidate> byValues;
        const double pair = Seconds([&] {
            // The two halves of stats are copied inside the timed work, so the pairing time
            // includes those copies.
            byValues = FindValueCandidates(
                sources, std::vector<ValueStats>(stats.begin(), stats.begin() + static_cast<long>(sources.size())),
                targets, std::vector<ValueStats>(stats.begin() + static_cast<long>(sources.size()), stats.end()));
        });
        std::printf("  values pass: %zu fields, %zu keys: ranges in %zu requests, %.2f s; paired in %.4f s, "
                    "%zu candidates\n",
                    sources.size(), targets.size(), requests, read, pair, byValues.size());
        std::size_t probeRequests = 0;
        std::string probeError;
        std::vector<ScanCandidate> held;
        const double probe = Seconds([&] {
            held = ProbeValueCandidates(schema, query, byValues, probeError, {},
                                        [&probeRequests](const std::string&) { ++probeRequests; });
        });
        std::printf("  probes of those: %zu requests, %.2f s, %zu held\n", probeRequests, probe, held.size());
        if (!held.empty()) {
            count(held, {}, "of the values, batched");
        }

        // The bound: every source probed against MAX_VALUE_PROBES integer keys of other tables.
        std::vector<FieldRef> integerKeys;
        for (std::size_t k = 0; k < targets.size(); ++k) {
            // The offset skips the sources' entries to reach the one for targets[k]. Text keys are
            // left out, so the bound is made of the rest.
            if (!stats[sources.size() + k].text) {
                integerKeys.push_back(targets[k]);
            }
        }
        std::vector<ScanCandidate> bound;
        // The check for an empty key list keeps the modulo below from dividing by zero.
        for (std::size_t i = 0; i < sources.size() && !integerKeys.empty(); ++i) {
            for (std::size_t j = 0; j < MAX_VALUE_PROBES; ++j) {
                // Steps through the keys in a fixed pattern, so repeated runs probe the same
                // pairs: with 10 keys, source 0 gets keys 1, 2, 3 and so on. A key in the source's
                // own table is passed over without a replacement, so a source may have fewer than
                // MAX_VALUE_PROBES probes.
                const FieldRef key = integerKeys[(i * 7 + j * 131 + 1) % integerKeys.size()];
                if (FieldRefTable(key) != FieldRefTable(sources[i])) {
                    bound.push_back({sources[i], key, ScanRule::Values, 0});
                }
            }
        }
        // The counter still holds the requests of the first probing and is cleared so that the
        // line below reports the bound alone.
        probeRequests = 0;
        const double worst = Seconds([&] {
            held = ProbeValueCandidates(schema, query, bound, probeError, {},
                                        [&probeRequests](const std::string&) { ++probeRequests; });
        });
        std::printf("  probes at the bound, %zu a field: %zu probes of %zu fields in %zu requests, %.2f s%s\n",
                    MAX_VALUE_PROBES, bound.size(), sources.size(), probeRequests, worst,
                    probeError.empty() ? "" : " (failed)");
    }

    // The smaller of the two sizes keeps the end iterator inside the list when there are fewer
    // candidates than asked for.
    const std::vector<ScanCandidate> first(
        candidates.begin(), candidates.begin() + static_cast<long>(std::min(sample, candidates.size())));
    const std::vector<ScanCount> batched = count(first, {}, "batched");
    // Three counts per request: a candidate's rows, values and orphans, as one request per candidate.
    const std::vector<ScanCount> single = count(first, {3, 1 << 20}, "one candidate per request");
    std::size_t differ = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        differ += batched[i].orphans != single[i].orphans || batched[i].rows != single[i].rows ||
                  batched[i].nulls != single[i].nulls;
    }
    std::printf("  batched and single counts differ for %zu candidates\n", differ);
    // The exit status carries the comparison, so a calling script can notice a difference without
    // reading the output.
    return differ == 0 ? 0 : 1;
}

}  // namespace

// The first argument picks the mode and the rest are read as numbers; atoi turns text that is not
// a number into 0.
int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "pair";
    std::vector<int> numbers;
    for (int i = 2; i < argc; ++i) {
        numbers.push_back(std::atoi(argv[i]));
    }
    if (mode == "pair") {
        return Pair(numbers.empty() ? std::vector<int>{2000, 8000} : numbers);
    }
    // Exactly one positive number is accepted, since it becomes the modulus in TableFields. Other
    // input falls through to the usage message and status 2.
    if (mode == "sql" && numbers.size() == 1 && numbers[0] > 0) {
        return Sql(numbers[0]);
    }
    if (mode == "gateway") {
        // The clamp comes before the cast, as a negative number would turn into a huge unsigned
        // sample; 0 and below become 1.
        return Gateway(numbers.empty() ? 1000 : static_cast<std::size_t>(std::max(numbers[0], 1)));
    }
    std::fprintf(stderr, "usage: scan_bench pair [TABLES...] | sql TABLES | gateway [N]\n");
    return 2;
}
