#include "cli/CheckOptions.h"

#include <functional>
#include <map>

namespace {

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

}  // namespace

ParsedOptions ParseCheckOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    CheckOptions& o = parsed.options;
    std::string formatName;

    const std::map<std::string, std::function<void(std::string)>> valued = {
        {"--from", [&](std::string v) { o.from = std::move(v); }},
        {"--to", [&](std::string v) { o.to = std::move(v); }},
        {"--columns", [&](std::string v) { o.columns = std::move(v); }},
        {"--format", [&](std::string v) { formatName = std::move(v); }},
        {"--profile", [&](std::string v) { o.profile = std::move(v); }},
        {"--host", [&](std::string v) { o.host = std::move(v); }},
        {"--user", [&](std::string v) { o.user = std::move(v); }},
        {"--database", [&](std::string v) { o.database = std::move(v); }},
    };
    bool raw = false;
    const std::map<std::string, bool*> switches = {
        {"--print-sql", &o.printSql}, {"--count", &o.count}, {"--scan", &o.scan},
        {"--help", &o.help},          {"-h", &o.help},       {"--version", &o.version},
        {"--raw", &raw},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string name =
            StartsWith(arg, "--") && equals != std::string::npos ? arg.substr(0, equals) : arg;

        if (name == "--password" || name == "-p") {
            parsed.error =
                "A password is never taken from the command line: every user of this machine can read the "
                "command lines of running programs. Keep it in the profile, set KEELWICK_PASSWORD, or type "
                "it "
                "at the prompt.";
            return parsed;
        }
        if (auto s = switches.find(name); s != switches.end()) {
            if (name != arg) {
                parsed.error = "Option " + name + " takes no value.";
                return parsed;
            }
            *s->second = true;
            continue;
        }
        if (auto v = valued.find(name); v != valued.end()) {
            if (name != arg) {
                v->second(arg.substr(equals + 1));
            } else if (i + 1 < args.size()) {
                v->second(args[++i]);
            } else {
                parsed.error = "Option " + name + " needs a value.";
                return parsed;
            }
            continue;
        }
        // A stray word is not echoed: it may well be a password typed where it does not belong.
        parsed.error = StartsWith(arg, "-") ? "Unknown option " + name + "."
                                            : "Unexpected argument number " + std::to_string(i + 1) +
                                                  ": every value belongs to an option (see --help).";
        return parsed;
    }

    if (o.help || o.version) {
        return parsed;
    }
    if (!formatName.empty()) {
        const auto format = ParseOutputFormat(formatName);
        if (!format) {
            parsed.error = "Unknown format \"" + formatName + "\": use tsv, csv or json.";
            return parsed;
        }
        o.format = *format;
    }
    if (raw) {
        if (o.format != OutputFormat::Tsv) {
            parsed.error = "--raw goes with the TSV format only: CSV and JSON have escapes of their own.";
            return parsed;
        }
        o.format = OutputFormat::TsvRaw;
    }
    if (o.scan) {
        if (!o.to.empty() || !o.columns.empty()) {
            parsed.error = "--scan finds the referenced fields itself: it takes neither --to nor --columns.";
        }
    } else if (o.from.empty() || o.to.empty()) {
        parsed.error = "Give both --from TABLE.FIELD and --to TABLE.FIELD, or --scan.";
    } else if (o.count && !o.columns.empty()) {
        parsed.error = "--count prints a number only: it takes no --columns.";
    }
    return parsed;
}

std::string CheckHelpText() {
    return R"(Usage: keelwick-check --from TABLE.FIELD --to TABLE.FIELD [options]
       keelwick-check --scan [--from TABLE.FIELD] [options]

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
                       strings, a NULL null). A column name that occurs in both tables is written
                       a.NAME and b.NAME.
  --raw                with tsv: values as they are, without escapes (as mariadb --batch --raw).
  --print-sql          print the SQL that would be sent for the check (or each scan query) and send
                       nothing but the structure reads.

Scan:
  --scan               find the relationships the names imply and count the orphan rows of each: a
                       field x_id or xid against table x, xs, xes or (x ending in y) xies, field id or
                       x_id; and a field named like the first field of another table. The two fields
                       must have the same type class. Prints from, to, both type texts, "Different
                       Types." where the type texts differ, and the orphan count.
  --scan --from T.F    only the candidates of that one field.

Connection (the application's profile by default, $XDG_CONFIG_HOME/Keelwick/Keelwick.INI):
  --profile FILE       read the connection settings from FILE instead.
  --host HOST          override the Host setting (name, name:port, http:// or https:// URL).
  --user USER          override the User setting.
  --database NAME      override the Database setting.
  The password comes from the KEELWICK_PASSWORD environment variable, else from the profile, else from a
  prompt that does not echo when a terminal is at hand. It is never taken from the command line.

  --help               show this text.
  --version            show the version.

Exit status: 0 no orphan rows, 1 orphan rows found, 2 an error (message on stderr).

Examples:
  keelwick-check --from orders.customer_id --to customers.id
  keelwick-check --from orders.customer_id --to customers.id --columns a.total,b.name --format csv
  keelwick-check --from order_items.order_id --to orders.id --count
  KEELWICK_PASSWORD=... keelwick-check --profile ./staging.INI --scan
)";
}
