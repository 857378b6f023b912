/*
 * Turns the words of a command line into check options or a single message about the first mistake
 * found, and holds the usage and help texts. Parsing has two stages: a loop over the words sets
 * flags and stores texts, then a fixed sequence of checks converts the texts and tests which
 * options go together. Because the second stage starts only when the loop has seen the last word,
 * options may come in any order. After an error the options are only partly filled in, so they
 * mean something only when the error is empty.
 */
#include "cli/CheckOptions.h"

#include <charconv>
#include <functional>
#include <map>

#include "output/CommandLineText.h"

namespace {

// A text shorter than head simply compares unequal: compare cuts its range at the end of the text
// and does not throw, because position 0 is valid even in an empty string.
bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

// Reports at most one mistake, in parsed.error, and leaves it untouched on success. The order of
// the checks therefore decides which of several mistakes the user hears about: those of the loop
// come first, in the order of the words, then those of the later checks in the order they stand
// here.
ParsedOptions ParseCheckOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    // An alias into the result: the handlers and flag pointers below write straight into what is
    // returned, while the locals hold what still needs a check or a conversion.
    CheckOptions& o = parsed.options;
    std::string formatName;
    // These stay optional so that an option left out differs from one given with empty text:
    // "--timeout=" stores an empty string, which the check below refuses, while no --timeout at
    // all keeps the default of CheckOptions.
    std::optional<std::string> minMatchText;
    std::optional<std::string> timeoutText;
    std::optional<std::string> maxWaitText;
    std::optional<std::string> maxOrphansText;
    bool skipNull = false;

    // Options that take a value, each with the place the value goes to. The handlers capture
    // locals by reference, so the map must not outlive this call. They only store, and a repeated
    // option overwrites the earlier value: the last one wins. Names are looked up whole, so
    // abbreviations are not recognised.
    const std::map<std::string, std::function<void(std::string)>> valued = {
        {"--from", [&](std::string v) { o.from = std::move(v); }},
        {"--to", [&](std::string v) { o.to = std::move(v); }},
        {"--columns", [&](std::string v) { o.columns = std::move(v); }},
        {"--format", [&](std::string v) { formatName = std::move(v); }},
        {"--profile", [&](std::string v) { o.profile = std::move(v); }},
        {"--host", [&](std::string v) { o.host = std::move(v); }},
        {"--user", [&](std::string v) { o.user = std::move(v); }},
        {"--database", [&](std::string v) { o.database = std::move(v); }},
        {"--cacert", [&](std::string v) { o.caFile = std::move(v); }},
        {"--min-match", [&](std::string v) { minMatchText = std::move(v); }},
        {"--timeout", [&](std::string v) { timeoutText = std::move(v); }},
        {"--max-wait", [&](std::string v) { maxWaitText = std::move(v); }},
        {"--max-orphans", [&](std::string v) { maxOrphansText = std::move(v); }},
    };
    // Held apart from the options because both only refine a format, and --format may still follow
    // them on the command line.
    bool raw = false;
    bool csvSafe = false;
    // Options without a value, each pointing at the flag it sets. A flag is only ever turned on,
    // so repeating one changes nothing, and two spellings can share a flag, as --help and -h do.
    const std::map<std::string, bool*> switches = {
        {"--print-sql", &o.printSql}, {"--count", &o.count}, {"--scan", &o.scan}, {"--scan-values", &o.scanValues},
        {"--help", &o.help},          {"-h", &o.help},       {"--version", &o.version},
        {"--raw", &raw},          {"--all", &o.all},     {"--skip-null", &skipNull},
        {"--csv-safe", &csvSafe},
    };

    // The index also moves inside the body, when an option takes the following word as its value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only the first equals sign separates name and value: "--columns=a.x=y" gives the name
        // "--columns" and the value "a.x=y". A word that does not begin with two dashes is never
        // split and is looked up as it stands.
        const std::size_t equals = arg.find('=');
        const std::string name =
            StartsWith(arg, "--") && equals != std::string::npos ? arg.substr(0, equals) : arg;

        // Tested before both tables, so that this explanation appears instead of the one for an
        // unknown option. As name is already cut at the equals sign, "--password=..." is caught
        // too, and the message does not repeat the value.
        if (name == "--password" || name == "-p") {
            parsed.error =
                "A password is never taken from the command line: every user of this machine can read the "
                "command lines of running programs. Keep it in the profile, set KEELWICK_PASSWORD, or type "
                "it "
                "at the prompt.";
            return parsed;
        }
        if (auto s = switches.find(name); s != switches.end()) {
            // The two differ only when an equals sign was cut off, so "--count=1" is refused, and
            // so is "--count=" with nothing behind it.
            if (name != arg) {
                parsed.error = "Option " + name + " takes no value.";
                return parsed;
            }
            *s->second = true;
            continue;
        }
        if (auto v = valued.find(name); v != valued.end()) {
            if (name != arg) {
                // The text after the equals sign may be empty; whether that is acceptable is left
                // to the checks after the loop. The position is valid here, since name differs
                // from arg only when an equals sign was found.
                v->second(arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so a value may begin with a dash.
                // Advancing the index keeps the loop from reading that word again as an option.
                v->second(args[++i]);
            } else {
                // Reached only when the option is the last word and has no equals sign.
                parsed.error = "Option " + name + " needs a value.";
                return parsed;
            }
            continue;
        }
        // A stray word is not echoed: it may well be a password typed where it does not belong.
        parsed.error = StartsWith(arg, "-") ? UnknownOptionProblem(name)
                                            : "Unexpected argument number " + std::to_string(i + 1) +
                                                  ": every value belongs to an option (see --help).";
        return parsed;
    }

    // Whoever asks for help or the version gets it even if the other options do not fit together,
    // so "--help --raw --format csv" is no error. Mistakes found by the loop still come first: an
    // unknown option is reported even beside --help.
    if (o.help || o.version) {
        return parsed;
    }
    // The report is no OutputFormat but a flag of its own, so it is handled before the name goes
    // to ParseOutputFormat, and o.format keeps its default.
    if (formatName == "junit") {
        if (!o.all) {
            parsed.error = "--format junit goes with --all: it writes one test case per relationship.";
            return parsed;
        }
        o.junit = true;
    } else if (!formatName.empty()) {
        const auto format = ParseOutputFormat(formatName);
        if (!format) {
            parsed.error = "Unknown format \"" + formatName + "\": use tsv, csv, json or (with --all) junit.";
            return parsed;
        }
        o.format = *format;
    }
    // Set only on request; otherwise nullKeys keeps the default that CheckOptions gives it.
    if (skipNull) {
        o.nullKeys = NullKeys::LeftOut;
    }
    // The value is tested before the combination, so a malformed allowance is reported as such
    // even when --all is missing as well.
    if (maxOrphansText) {
        const auto allowance = ParseOrphanAllowance(*maxOrphansText);
        if (!allowance) {
            parsed.error = "--max-orphans takes a number of rows, such as 0 or 25, or a percentage of the "
                           "rows checked, such as 1% or 0.5%.";
            return parsed;
        }
        if (!o.all) {
            parsed.error = "--max-orphans goes with --all.";
            return parsed;
        }
        o.maxOrphans = *allowance;
    }
    if (timeoutText) {
        const std::string& t = *timeoutText;
        // Only digits pass, which shuts out signs, blanks and fractions. The limit of six digits
        // keeps the value at 999999 or less, which fits any long, so std::stol below cannot throw.
        // Leading zeros count towards the limit but are harmless: "0030" gives 30.
        if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos) {
            parsed.error = "--timeout takes a whole number of seconds (0 waits for ever).";
            return parsed;
        }
        o.timeoutSeconds = std::stol(t);
    }
    if (maxWaitText) {
        const std::string& t = *maxWaitText;
        // The same test with room for one more digit: at most 9999999, still within a 32-bit long.
        // Raising the limit past nine digits would let std::stol throw where long has 32 bits.
        if (t.empty() || t.size() > 7 || t.find_first_not_of("0123456789") != std::string::npos) {
            parsed.error = "--max-wait takes a whole number of seconds (0 sets no bound).";
            return parsed;
        }
        o.maxWaitSeconds = std::stol(t);
    }
    // Must follow the reading of --format, since it looks at the format chosen and replaces it.
    if (raw) {
        if (o.format != OutputFormat::Tsv) {
            parsed.error = "--raw goes with the TSV format only: CSV and JSON have escapes of their own.";
            return parsed;
        }
        o.format = OutputFormat::TsvRaw;
    }
    // Comes after --raw, which by now has turned the format into TsvRaw. The two switches can
    // therefore never be combined: with TSV this check refuses them, with CSV the one above does.
    if (csvSafe) {
        if (o.format != OutputFormat::Csv) {
            parsed.error = "--csv-safe goes with --format csv: it keeps a spreadsheet from taking values for "
                           "formulas.";
            return parsed;
        }
        o.format = OutputFormat::SpreadsheetCsv;
    }
    if (minMatchText) {
        double percent = -1;
        const std::string& text = *minMatchText;
        // std::from_chars ignores the locale, so the decimal separator is a point everywhere. It
        // also stops quietly at the first character it cannot use, which is why the end position
        // is tested next.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
        // The whole text must be used up: "80%" stops before the percent sign and is refused. The
        // lower bound is written as a negation because "nan" is a number to from_chars and
        // compares false with everything; a plain percent < 0 would let it through. Both 0 and 100
        // are accepted.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
            percent > 100) {
            parsed.error = "--min-match takes a percentage from 0 to 100, such as 80 or 99.5.";
            return parsed;
        }
        if (!o.scan) {
            parsed.error = "--min-match goes with --scan.";
            return parsed;
        }
        o.minMatch = percent;
    }
    if (o.scanValues && !o.scan) {
        parsed.error = "--scan-values goes with --scan.";
        return parsed;
    }
    // Decides what kind of run was asked for. --all is tested before --scan because the two may be
    // given together, and then the rules of --all apply. The branches need no return of their own,
    // as nothing but the final return follows.
    if (o.all) {
        if (!o.to.empty() || !o.columns.empty() || o.count) {
            parsed.error = "--all counts the relationships it finds itself: it takes neither --to, --columns "
                           "nor --count.";
        }
    } else if (o.scan) {
        if (!o.to.empty() || !o.columns.empty()) {
            parsed.error = "--scan finds the referenced fields itself: it takes neither --to nor --columns.";
        }
    } else if (o.from.empty() || o.to.empty()) {
        parsed.error = "Give both --from TABLE.FIELD and --to TABLE.FIELD, or --scan, or --all.";
    } else if (o.count && !o.columns.empty()) {
        parsed.error = "--count prints a number only: it takes no --columns.";
    }
    return parsed;
}

// A view of a string literal, so it stays valid for the whole run of the program. It ends with a
// line feed, which lets the help text follow it directly.
std::string_view CheckShortUsage() {
    return "Usage: keelwick-check --from TABLE.FIELD --to TABLE.FIELD [options]\n"
           "       keelwick-check --scan [--from TABLE.FIELD] [options]\n"
           "       keelwick-check --all [--scan] [--max-orphans N|P%] [options]\n";
}

// Puts the short usage in front, so those lines exist once only. Names, defaults and limits in the
// text are written by hand and not taken from the parser above; an option added to or changed in
// its tables must be changed here too.
std::string CheckHelpText() {
    // In a raw literal backslashes and line breaks are printed as typed, and the line break right
    // after the opening gives the blank line below the usage. A closing parenthesis directly
    // followed by a double quote would end the literal, so the text must not contain that pair.
    return std::string(CheckShortUsage()) + R"(
Lists the rows of the --from table whose --from field value has no equal value in the --to field of the
--to table (orphan rows), through the Keelwick web gateway. It only reads: it never sends a delete or an
insert.

Check:
  --from TABLE.FIELD   the referencing field (table 1, alias a). The name is split at the last dot that
                       leaves a table of the database; names match exactly, letter case included.
  --to TABLE.FIELD     the referenced field (table 2, alias b).
  --columns LIST       further output columns, comma-separated: a.FIELD (table 1), b.FIELD (table 2),
                       a.* or b.* (every field of that table), or TABLE.FIELD. The two key fields are
                       always output columns: key 1 first among table 1's, key 2 among table 2's.
  --count              print only the number of orphan rows.
  --format FORMAT      tsv (default) as mariadb --batch writes it: TAB-separated, with \\, \t, \n and \0
                       for a backslash, TAB, line feed and NUL in a value, and NULL for a NULL;
                       csv (RFC 4180, a NULL is empty) or json (an array of objects, values as
                       strings, a NULL null, a byte that is not UTF-8 as \\udcXX; a scan's counts
                       as numbers). A column name that occurs
                       in both tables is written a.NAME and b.NAME.
  --raw                with tsv: values as they are, without escapes (as mariadb --batch --raw).
  --csv-safe           with csv: for a spreadsheet to open. A value or name that begins with =, +, -,
                       @, TAB or CR (and is no plain number such as -12.5) gets a leading ', so that
                       no spreadsheet runs it as a formula. Without it csv writes every value as it is.
  --skip-null          leave out the rows whose --from value is NULL: a NULL refers to no row, and
                       the foreign keys of SQL accept it. Goes for the check, --count, --scan and
                       --all alike; by default such rows are orphans.
  --print-sql          print the SQL that would be sent for the check (or the scan's count selects)
                       and send nothing but the structure reads.

Scan:
  --scan               find the relationships the names imply and let the data confirm them. Targets
                       are single-column primary or unique keys. Rules (ASCII case ignored):
                         table name  a name ending in a table's name, singular or plural, with or
                                     without _id (post_id, comment_post_ID, rev_page; without it
                                     weak), or naming a table of the own table's name family
                                     (parent_id in big_child: big_parent); a common table prefix
                                     (wp_) is set aside;
                         parent      parent, parent_id or <table>_parent: the own table's key,
                                     after any table name the field carries;
                         key name    the name of a key that names one table: it names its
                                     table (product_code of products), or it is that table's
                                     key alone and no generic word (groupid; not id, code,
                                     name, email, uuid, key); else the keys of two or three
                                     tables of that name, of which the data keeps the best
                                     supported (a text against a text key: weak);
                         table + key a table's name and one of its keys' (CountryCode, countryiso);
                         table + suffix  a table's name and key, code, no, nr, num or ref
                                     (p_brandkey, region_no);
                         key name + role  such a key's name with digits or a word around it
                                     (nodeid2, owner_groupid, nodeid_parent);
                         prefixed    the name less both tables' field prefixes (l_partkey:
                                     p_partkey);
                         role        a role word and the own key's suffix or name, or the key's
                                     name and a role (sourceid, master_taskid, stepid_next): weak.
                       Underscores inside table names are ignored (paytypeid: pay_type). Both
                       fields must have the same type class. Where the data refutes a field's first
                       rule (under half of at least 20 rows with a value matched), its next rule is
                       counted too. Prints from, to, the rule, both type texts, "Different Types."
                       where they differ, the rows, the NULLs, the orphan rows, the matched share
                       (percent of the rows with a value that have a partner; 0 and empty text are
                       no value), the rows holding 0 or empty text (none), "refuted" where the
                       data denies the candidate and "unconfirmed" where a weak name or a flag has
                       too little data behind it (nine in ten of at least 20 rows with a value);
                       highest share first, unconfirmed and refuted ones low.
  --scan-values        with --scan: also pair integer and short text fields that no name pairs
                       with the keys whose range of values holds theirs (at most 6 keys a field)
                       and that hold a sample of 300 of their values (rule values, at most 3
                       keys), listed where nine in ten of at least 20 rows with a value match.
                       Reads each table's value ranges once more.
  --scan --from T.F    only the candidates of that one field.
  --min-match PERCENT  with --scan: list only candidates whose matched share is at least PERCENT.
                       The foreign keys the server declares are listed first, with the rule
                       "declared", whatever their share; one of several fields is listed once as
                       "composite: not checked".

Check of them all:
  --all                count the orphan rows of every foreign key the server declares, and with
                       --scan of every candidate at or above --min-match; one line each (as --scan
                       writes them). Exit status 1 when any has more orphan rows than allowed,
                       3 when there was nothing to check.
  --max-orphans N|P%   with --all: the orphan rows a relationship may have, a number (default 0) or a
                       percentage of the rows it checks (1%).
  --format junit       with --all: a JUnit XML report, one test case per relationship: a failure
                       when it has more orphan rows than allowed, an error when it could not be
                       counted, skipped for a composite key.

Connection (the application's profile by default, $XDG_CONFIG_HOME/Keelwick/Keelwick.INI):
  --profile FILE       read the connection settings from FILE instead.
  --host HOST          override the Host setting (name, name:port, http:// or https:// URL).
  --user USER          override the User setting.
  --database NAME      override the Database setting.
  --cacert FILE        trust the CA certificates (PEM) in FILE for an https:// host, besides the
                       system's (overrides the profile's CAFile). Verification is never turned off.
  --timeout SECONDS    give up (exit status 2) when the gateway sends nothing for SECONDS since its last
                       byte, or takes as long to accept the connection (at most 30). Default 300. A
                       gateway that offers keep-alive lines sends one every few seconds while MySQL
                       works; an older one is silent until MySQL has the first rows. 0 waits for ever.
  --max-wait SECONDS   give up (exit status 2) when the gateway has sent only keep-alive lines, and no
                       answer or row, for SECONDS: MySQL still works on the statement or waits for a
                       lock. Default 3600. 0 sets no bound.
  The password comes from the KEELWICK_PASSWORD environment variable, else from the profile, else from a
  prompt that does not echo when a terminal is at hand. It is never taken from the command line.

  --help               show this text.
  --version            show the version.

Exit status: 0 no orphan rows, 1 orphan rows found (by --scan: in a listed line not refuted; with
--all: more than allowed), 2 an error (message on stderr), 3 --all had nothing to check (no declared
foreign key, and with --scan no candidate listed; said on stderr, and as an error in JUnit).

Examples:
  keelwick-check --from orders.customer_id --to customers.id
  keelwick-check --from orders.customer_id --to customers.id --columns a.total,b.name --format csv
  keelwick-check --from order_items.order_id --to orders.id --count
  KEELWICK_PASSWORD=... keelwick-check --profile ./staging.INI --scan
  keelwick-check --scan --min-match 90 --format json
  keelwick-check --all --skip-null --max-orphans 0.1% --format junit > relationships.xml
)";
}
