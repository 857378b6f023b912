/*
 * Guesses from names which fields refer to which keys, and builds the query that counts the
 * orphans of one such pair. FindScanCandidates reads the whole catalog into TableInfo records,
 * hashes the names each table answers to, then the key names that identify their table. Each field
 * is then tried against the parent rule, the table-name rule and the key-name rule, in that order,
 * until one yields a candidate. Comparisons use ASCII lower case; the original spelling serves
 * only to find word starts. Tables and fields are known by their catalog positions throughout, so
 * the vectors must keep catalog order.
 */
#include "statements/Scan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <utility>

#include "schema/SqlIdentifier.h"
#include "statements/Statements.h"

namespace {

// TableOfName reads name and lower at the same index, so the two must stay equal in length.
struct FieldInfo {
    std::string name;   // as the catalog holds it: capitals mark word starts
    std::string lower;  // ASCII lower case, what every comparison uses
    TypeClass typeClass = TYPE_OTHER;
    bool isKey = false;  // a single-column primary key or a unique key
};

struct TableInfo {
    std::vector<std::string> answers;  // lower-case names the table answers to, before singular and plural
    std::string ownPrefix;             // lower case, "_" included; empty when its fields share none
    std::vector<int> keys;             // the fields that a reference to this table points at
    std::vector<FieldInfo> fields;
};

// Together with std::equal_to<> this lets find take a string_view without building a std::string.
// Stored strings and looked-up views are hashed by the same function, which such a lookup depends
// on.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// A table that answers to a name, and whether it answers to it as it stands or as singular or plural.
struct TableEntry {
    int table = 0;
    bool exact = false;
};
using TableNames = std::unordered_map<std::string, std::vector<TableEntry>, NameHash, std::equal_to<>>;
using KeyNames = std::unordered_map<std::string, std::vector<FieldRef>, NameHash, std::equal_to<>>;

// The size test must come first: without it the subtraction would wrap round for a short text and
// substr would throw.
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// The text up to and including the first "_" that the most names begin with, where that is at least
// `needed` of them; empty otherwise. A name that is nothing but the prefix does not count.
std::string MostCommonHead(const std::vector<std::string_view>& names, std::string_view after,
                           std::size_t needed) {
    // The keys are views into the caller's strings, which must outlive this map.
    std::unordered_map<std::string_view, std::size_t> counts;
    for (std::string_view name : names) {
        if (!StartsWith(name, after)) {
            continue;
        }
        // The search starts behind the prefix already found, so each call adds one segment. An
        // empty segment doesn't count: after "shop_", the name "shop__log" is passed over.
        const std::size_t underscore = name.find('_', after.size());
        if (underscore != std::string_view::npos && underscore > after.size() &&
            underscore + 1 < name.size()) {
            ++counts[name.substr(0, underscore + 1)];
        }
    }
    std::string_view best;
    std::size_t bestCount = 0;
    for (const auto& [head, count] : counts) {
        // The map's order is unspecified, so a tie goes to the alphabetically first head;
        // otherwise the same catalog could give different prefixes.
        if (count > bestCount || (count == bestCount && head < best)) {
            best = head;
            bestCount = count;
        }
    }
    return bestCount >= needed && bestCount >= 2 ? std::string(best) : std::string();
}

// The longest prefix ending in "_" that three in four of the table names (and at least two) begin with.
std::string CommonTablePrefix(const std::vector<std::string>& lowerNames) {
    const std::vector<std::string_view> names(lowerNames.begin(), lowerNames.end());
    // Three quarters, rounded up: 4 names need 3, 5 names need 4. The share is of all the tables
    // at every step, not of those that matched the shorter prefix.
    const std::size_t needed = (names.size() * 3 + 3) / 4;
    std::string prefix;
    // With shop_eu_orders and shop_eu_items the prefix grows from "shop_" to "shop_eu_", and the
    // next round finds nothing. Each head returned is longer than the last, so the loop ends.
    for (;;) {
        std::string longer = MostCommonHead(names, prefix, needed);
        if (longer.empty()) {
            return prefix;
        }
        prefix = std::move(longer);
    }
}

std::string OwnFieldPrefix(const std::vector<FieldInfo>& fields) {
    std::vector<std::string_view> names;
    names.reserve(fields.size());
    for (const FieldInfo& field : fields) {
        names.push_back(field.lower);
    }
    // More than half of the fields must share the prefix: 3 of 4, or 3 of 5. Only the first
    // segment is taken, so rd_card_no and rd_card_name give "rd_".
    return MostCommonHead(names, "", fields.size() / 2 + 1);
}

// Works in two passes, because the prefix common to the tables is known only once all their names
// have been read.
std::vector<TableInfo> ReadCatalog(const CDbSchema& schema) {
    // A negative count would become a huge size in the cast below.
    const int tableCount = std::max(schema.GetTableCount(), 0);
    std::vector<TableInfo> tables(static_cast<std::size_t>(tableCount));
    std::vector<std::string> lowerNames(tables.size());
    for (int t = 0; t < tableCount; ++t) {
        std::string name, type;
        const int count = schema.GetTable(t, name);
        lowerNames[static_cast<std::size_t>(t)] = AsciiLower(name);
        TableInfo& table = tables[static_cast<std::size_t>(t)];
        table.fields.resize(static_cast<std::size_t>(std::max(count, 0)));
        std::vector<int> primary, unique;
        for (int f = 0; f < count; ++f) {
            FieldInfo& field = table.fields[static_cast<std::size_t>(f)];
            schema.GetField(t, f, field.name, type, field.typeClass);
            field.lower = AsciiLower(field.name);
            const std::string key = schema.GetKey(t, f);
            if (key == "PRI") {
                primary.push_back(f);
            } else if (key == "UNI") {
                unique.push_back(f);
            }
        }
        // One column of a composite primary key doesn't identify a row, so such a table is
        // referred to by its unique fields instead. With primary (order_id, line_no) and a unique
        // code, keys holds code alone; with no unique field it is empty, and no name can lead to a
        // candidate in this table.
        table.keys = primary.size() == 1 ? primary : unique;
        // Unique fields are marked even where the primary key fills `keys`, since the key-name
        // rule may still point at them.
        for (int f : unique) {
            table.fields[static_cast<std::size_t>(f)].isKey = true;
        }
        if (primary.size() == 1) {
            table.fields[static_cast<std::size_t>(primary[0])].isKey = true;
        }
        table.ownPrefix = OwnFieldPrefix(table.fields);
    }

    const std::string prefix = CommonTablePrefix(lowerNames);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::string& name = lowerNames[t];
        // The short name is added beside the full one: with the prefix "shop_", shop_orders
        // answers to both "orders" and "shop_orders". A table named just like the prefix would get
        // an empty name, hence the size test.
        if (!prefix.empty() && StartsWith(name, prefix) && name.size() > prefix.size()) {
            tables[t].answers.push_back(name.substr(prefix.size()));
        }
        // This empties the entry in lowerNames, so it has to follow the substr above.
        tables[t].answers.push_back(std::move(name));
    }
    return tables;
}

// Keeps one entry per table under each name, and an exact answer is never downgraded by a derived
// one. FindScanCandidates relies on this to list no pair twice.
void AddName(TableNames& names, std::string name, int table, bool exact) {
    // Stripping the ending from a table named "s" or "es" leaves nothing.
    if (name.empty()) {
        return;
    }
    std::vector<TableEntry>& entries = names[std::move(name)];
    for (TableEntry& entry : entries) {
        if (entry.table == table) {
            entry.exact = entry.exact || exact;
            return;
        }
    }
    entries.push_back({table, exact});
}

// Every name a table answers to, with its singular and plural forms: boxes, box; categories, category;
// post, posts.
TableNames HashTableNames(const std::vector<TableInfo>& tables) {
    TableNames names;
    names.reserve(tables.size() * 8);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const int table = static_cast<int>(t);
        for (const std::string& name : tables[t].answers) {
            const std::string_view n = name;
            AddName(names, name, table, true);
            // The forms are made by rule, with no check that they are words: "box" is also entered
            // as "boxs".
            AddName(names, name + "s", table, false);
            AddName(names, name + "es", table, false);
            if (EndsWith(n, "y")) {
                AddName(names, std::string(n.substr(0, n.size() - 1)) + "ies", table, false);
            }
            if (EndsWith(n, "ies")) {
                AddName(names, std::string(n.substr(0, n.size() - 3)) + "y", table, false);
            }
            // Both this and the plain "s" are stripped, as the spelling doesn't tell which is
            // right: "boxes" yields "box" and "boxe", "files" yields "fil" and "file".
            if (EndsWith(n, "es")) {
                AddName(names, std::string(n.substr(0, n.size() - 2)), table, false);
            }
            if (EndsWith(n, "s")) {
                AddName(names, std::string(n.substr(0, n.size() - 1)), table, false);
            }
        }
    }
    return names;
}

// The pointer leads into the map and holds as long as the map does and the entry isn't erased.
const std::vector<TableEntry>* Lookup(const TableNames& names, std::string_view name) {
    const auto found = names.find(name);
    return found == names.end() ? nullptr : &found->second;
}

bool Answers(const TableNames& names, std::string_view name, int table) {
    if (const std::vector<TableEntry>* entries = Lookup(names, name)) {
        return std::any_of(entries->begin(), entries->end(),
                           [table](const TableEntry& e) { return e.table == table; });
    }
    return false;
}

// A key whose name begins with its table's own field prefix or with a name the table answers to
// (product_code in products, rd_card in a table of rd_ fields) names that table's rows alone; a name such as
// code, email or sku could be any table's.
bool NamesItsTable(const TableNames& names, const TableInfo& table, int t, std::string_view key) {
    if (!table.ownPrefix.empty() && StartsWith(key, table.ownPrefix) && key.size() > table.ownPrefix.size()) {
        return true;
    }
    // Tries every head that ends before an underscore, so order_item_code in order_items fails
    // with "order" and succeeds with "order_item". A name that ends at the underscore has nothing
    // after the table name and doesn't count.
    for (std::size_t underscore = key.find('_'); underscore != std::string_view::npos;
         underscore = key.find('_', underscore + 1)) {
        if (underscore + 1 < key.size() && Answers(names, key.substr(0, underscore), t)) {
            return true;
        }
    }
    return false;
}

// Maps a key's lower-case name to every field that bears it, but only for keys that NamesItsTable
// accepts. A plain "id" or "email" stays out, or each field of that name would be paired with
// unrelated tables.
KeyNames HashKeyNames(const std::vector<TableInfo>& tables, const TableNames& tableNames) {
    KeyNames names;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::vector<FieldInfo>& fields = tables[t].fields;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (fields[f].isKey &&
                NamesItsTable(tableNames, tables[t], static_cast<int>(t), fields[f].lower)) {
                names[fields[f].lower].push_back(MakeFieldRef(static_cast<int>(t), static_cast<int>(f)));
            }
        }
    }
    return names;
}

bool IsParentWord(std::string_view name) {
    return name == "parent" || name == "parent_id" || name == "parentid";
}

// Accepts three forms: the bare word, the word behind the table's own field prefix (rd_parent
// among rd_ fields), and the word behind a name of this very table, such as category_parent_id in
// categories. Another table's name in front doesn't qualify.
bool IsParent(const TableNames& names, const TableInfo& table, int t, std::string_view lower) {
    if (IsParentWord(lower)) {
        return true;
    }
    if (!table.ownPrefix.empty() && StartsWith(lower, table.ownPrefix) &&
        IsParentWord(lower.substr(table.ownPrefix.size()))) {
        return true;
    }
    for (std::string_view tail : {std::string_view("_parent"), std::string_view("_parent_id")}) {
        if (EndsWith(lower, tail) && Answers(names, lower.substr(0, lower.size() - tail.size()), t)) {
            return true;
        }
    }
    return false;
}

bool IsLower(char c) {
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// The tables that the longest word-starting tail of the name (less its id ending) answers to; exact
// answers win over singular and plural ones. Null when no tail names a table.
const std::vector<TableEntry>* TableOfName(const TableNames& names, const FieldInfo& field,
                                           std::vector<TableEntry>& exactOnly) {
    std::string_view lower = field.lower;
    // The longer ending goes first; otherwise user_id would leave "user_", which no longer matches
    // "user". A field named just "id" leaves nothing and gets null. A name without the ending is
    // looked up whole, so "customer" can find customers.
    if (EndsWith(lower, "_id")) {
        lower.remove_suffix(3);
    } else if (EndsWith(lower, "id")) {
        lower.remove_suffix(2);
    }
    // Going left to right makes the first hit the longest tail: billing_customer_id tries
    // "billing_customer" before "customer".
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // A word also starts at a capital after a small letter, so billingCustomerId reaches
        // "customer". The test for 0 must stay first, because the others read the character
        // before.
        const bool wordStart =
            i == 0 || lower[i - 1] == '_' || (IsUpper(field.name[i]) && IsLower(field.name[i - 1]));
        if (!wordStart || lower[i] == '_') {
            continue;
        }
        const std::vector<TableEntry>* entries = Lookup(names, lower.substr(i));
        if (entries == nullptr) {
            continue;
        }
        // Entries of one kind can be returned as they stand; only a mixture needs a filtered copy.
        // With tables post and posts, "post" is exact for the first and derived for the second, so
        // post_id refers to post alone.
        if (std::none_of(entries->begin(), entries->end(), [](const TableEntry& e) { return e.exact; }) ||
            std::all_of(entries->begin(), entries->end(), [](const TableEntry& e) { return e.exact; })) {
            return entries;
        }
        exactOnly.clear();
        std::copy_if(entries->begin(), entries->end(), std::back_inserter(exactOnly),
                     [](const TableEntry& e) { return e.exact; });
        // The result lives in the caller's buffer and lasts only until the next call that uses it.
        return &exactOnly;
    }
    return nullptr;
}

bool RefBefore(FieldRef a, FieldRef b) {
    const int ta = FieldRefTable(a), tb = FieldRefTable(b);
    return ta != tb ? ta < tb : FieldRefField(a) < FieldRefField(b);
}

}  // namespace

// FindScanCandidates itself hands out only the first three rules.
std::string_view ScanRuleName(ScanRule rule) {
    switch (rule) {
        case ScanRule::Parent:
            return "parent";
        case ScanRule::TableName:
            return "table name";
        case ScanRule::KeyName:
            return "key name";
        case ScanRule::Declared:
            return "declared";
    }
    return "";
}

std::vector<ScanCandidate> FindScanCandidates(const CDbSchema& schema, FieldRef onlyFrom, std::string& error,
                                              std::size_t limit) {
    // An empty result means "nothing found" when error is empty and "over the limit" when it
    // isn't, so text left from an earlier call has to go.
    error.clear();
    // The order is fixed: table names are hashed from the answers ReadCatalog collects, and key
    // names are judged by the hashed table names. The whole catalog is read even for a single
    // onlyFrom field, since prefixes and names depend on all tables.
    const std::vector<TableInfo> tables = ReadCatalog(schema);
    const TableNames tableNames = HashTableNames(tables);
    const KeyNames keyNames = HashKeyNames(tables, tableNames);

    std::vector<ScanCandidate> found;
    std::vector<ScanCandidate> ofField;
    std::vector<TableEntry> exactOnly;
    bool overLimit = false;
    for (std::size_t t1 = 0; t1 < tables.size() && !overLimit; ++t1) {
        const TableInfo& table = tables[t1];
        for (std::size_t f1 = 0; f1 < table.fields.size() && !overLimit; ++f1) {
            const FieldRef from = MakeFieldRef(static_cast<int>(t1), static_cast<int>(f1));
            if (onlyFrom != NO_FIELD && from != onlyFrom) {
                continue;
            }
            const FieldInfo& field = table.fields[f1];
            ofField.clear();
            // All rules add their candidates through here, so the self-reference test, the type
            // test and the limit apply alike to each.
            auto consider = [&](std::size_t t2, int f2, ScanRule rule) {
                const FieldRef to = MakeFieldRef(static_cast<int>(t2), f2);
                if (to == from ||
                    tables[t2].fields[static_cast<std::size_t>(f2)].typeClass != field.typeClass) {
                    return;
                }
                // Exactly `limit` candidates are allowed; the next one sets the flag. Candidates
                // of the current field aren't in `found` yet, so both sizes count.
                if (found.size() + ofField.size() >= limit) {
                    overLimit = true;
                    return;
                }
                ofField.push_back({from, to, rule});
            };

            // A field takes the candidates of the first rule that finds any: a name that says which table
            // it means is not also paired with every key elsewhere that happens to share it.
            if (IsParent(tableNames, table, static_cast<int>(t1), field.lower)) {
                for (int key : table.keys) {
                    consider(t1, key, ScanRule::Parent);
                }
            }
            // Empty also when the rule before matched by name but each of its keys was turned
            // down, for instance for another type class; the field then goes on to the next rule.
            if (ofField.empty()) {
                if (const std::vector<TableEntry>* entries = TableOfName(tableNames, field, exactOnly)) {
                    for (const TableEntry& entry : *entries) {
                        // A name that names its own table says what the row is (rev_id, comment_ID), not what
                        // it refers to; references within a table are the parent rule's.
                        if (entry.table == static_cast<int>(t1)) {
                            continue;
                        }
                        for (int key : tables[static_cast<std::size_t>(entry.table)].keys) {
                            consider(static_cast<std::size_t>(entry.table), key, ScanRule::TableName);
                        }
                    }
                }
            }
            // A field that is itself a key is left out, or two tables that both have product_code
            // as a key would each be listed as referring to the other. A plain product_code in
            // orders still finds the key in products.
            if (ofField.empty() && !field.isKey) {
                if (const auto named = keyNames.find(std::string_view(field.lower));
                    named != keyNames.end()) {
                    for (FieldRef key : named->second) {
                        if (FieldRefTable(key) != static_cast<int>(t1)) {
                            consider(static_cast<std::size_t>(FieldRefTable(key)), FieldRefField(key),
                                     ScanRule::KeyName);
                        }
                    }
                }
            }

            if (overLimit) {
                break;
            }
            // Sorting within the field is enough for the whole list, as the outer loops already
            // visit `from` in catalog order.
            std::sort(ofField.begin(), ofField.end(),
                      [](const ScanCandidate& a, const ScanCandidate& b) { return RefBefore(a.to, b.to); });
            found.insert(found.end(), ofField.begin(), ofField.end());
        }
    }
    // The list is given whole or not at all: a cut-off one could pass for complete.
    if (overLimit) {
        error = "The names of the structure imply more than " + std::to_string(limit) +
                " candidates, more than a scan lists.";
        return {};
    }
    return found;
}

// Uses the same join, NoPartnerTest and KeyHasValueTest as BuildOrphanQuery for a single pair of
// keys; change them together, or the count stops matching the rows listed.
std::string BuildOrphanCountQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2, NullKeys nullKeys) {
    std::string table1, table2, key1Name, key2Name, type1, type2;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(key1), table1);
    schema.GetTable(FieldRefTable(key2), table2);
    schema.GetField(FieldRefTable(key1), FieldRefField(key1), key1Name, type1, typeClass);
    schema.GetField(FieldRefTable(key2), FieldRefField(key2), key2Name, type2, typeClass);

    const std::string k1 = SqlIdentifier(key1Name);
    const std::string k2 = SqlIdentifier(key2Name);
    // The left join keeps each row of table 1, and the where clause then keeps those without a
    // partner. For integer keys that test is b.k2 is null; where key2 is a date or datetime it
    // becomes ( a.k1 = b.k2 ) is null. A NULL in k1 equals nothing and so would count as an
    // orphan; LeftOut adds the condition that removes such rows.
    return "select count(*) from " + SqlIdentifier(table1) + " a left join " + SqlIdentifier(table2) +
           " b on a." + k1 + " = b." + k2 + " where " + NoPartnerTest("a." + k1, "b." + k2, type2) +
           (nullKeys == NullKeys::LeftOut ? " and " + KeyHasValueTest("a." + k1, type1) : std::string());
}
