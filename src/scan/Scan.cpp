#include "scan/Scan.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <functional>
#include <unordered_map>
#include <utility>

#include "schema/SqlIdentifier.h"
#include "statements/Statements.h"

namespace {

struct FieldInfo {
    std::string name;   // as the catalog holds it: capitals mark word starts
    std::string lower;  // ASCII lower case, what every comparison uses
    TypeClass typeClass = TYPE_OTHER;
    bool isKey = false;  // a single-column primary key or a unique key
    int intBytes = 0;    // the bytes of an integer type (1 for tinyint, bit and bool), 0 for any other type
};

struct TableInfo {
    std::vector<std::string> answers;  // lower-case names the table answers to, before singular and plural
    std::string ownPrefix;             // lower case, "_" included; empty when its fields share none
    std::vector<int> keys;             // the fields that a reference to this table points at
    std::vector<FieldInfo> fields;
};

// Names hashed into one open-addressed array, each name's values chained through one array of nodes: the
// scan looks up a few tails of every field of the catalog, and a node per name in a standard map costs
// more in cache misses than the rest of the pairing together.
template <typename Value>
class CNameIndex {
  public:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;

    explicit CNameIndex(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < expected * 2) {
            capacity *= 2;
        }
        m_slots.assign(capacity, Slot{});
        m_names.reserve(expected);
        m_nodes.reserve(expected);
        m_text.reserve(expected * 12);
    }

    // The name's first node, or NONE.
    std::uint32_t First(std::string_view name) const {
        const std::uint32_t id = Find(name, Hash(name));
        return id == NONE ? NONE : m_names[id].first;
    }
    const Value& ValueAt(std::uint32_t node) const { return m_nodes[node].value; }
    std::uint32_t Next(std::uint32_t node) const { return m_nodes[node].next; }
    bool Contains(std::string_view name) const { return First(name) != NONE; }

    // Adds a value under the name, after those it holds; `merge` may take it into one of them instead
    // (returning true), as a table that answers to a name twice is listed once.
    template <typename Merge>
    void Add(std::string_view name, const Value& value, Merge merge) {
        const std::uint64_t hash = Hash(name);
        std::uint32_t id = Find(name, hash);
        if (id == NONE) {
            if ((m_names.size() + 1) * 2 > m_slots.size()) {
                Grow();
            }
            id = static_cast<std::uint32_t>(m_names.size());
            m_names.push_back({hash, m_text.size(), name.size(), NONE, NONE});
            m_text.append(name);
            m_slots[SlotOf(name, hash)] = Slot{id, Check(hash)};
        } else {
            for (std::uint32_t node = m_names[id].first; node != NONE; node = m_nodes[node].next) {
                if (merge(m_nodes[node].value)) {
                    return;
                }
            }
        }
        const auto node = static_cast<std::uint32_t>(m_nodes.size());
        m_nodes.push_back({value, NONE});
        Name& entry = m_names[id];
        (entry.last == NONE ? entry.first : m_nodes[entry.last].next) = node;
        entry.last = node;
    }
    void Add(std::string_view name, const Value& value) {
        Add(name, value, [](Value&) { return false; });
    }

  private:
    struct Name {
        std::uint64_t hash;
        std::size_t text, size;
        std::uint32_t first, last;
    };
    struct Node {
        Value value;
        std::uint32_t next;
    };

    static std::uint64_t Hash(std::string_view name) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const char c : name) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        return hash ^ (hash >> 29);
    }
    std::string_view TextOf(const Name& name) const {
        return std::string_view(m_text).substr(name.text, name.size);
    }
    // A slot carries the high bits of its name's hash, so that a name looked up in vain (most tails of
    // most fields) is told apart without reading the name.
    struct Slot {
        std::uint32_t id = NONE;
        std::uint32_t check = 0;
    };
    static std::uint32_t Check(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    // The slot that holds the name, or the empty one where it would go.
    std::size_t SlotOf(std::string_view name, std::uint64_t hash) const {
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t check = Check(hash);
        for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const Slot& at = m_slots[slot];
            if (at.id == NONE || (at.check == check && TextOf(m_names[at.id]) == name)) {
                return slot;
            }
        }
    }
    std::uint32_t Find(std::string_view name, std::uint64_t hash) const {
        return m_slots[SlotOf(name, hash)].id;
    }
    void Grow() {
        m_slots.assign(m_slots.size() * 2, Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (std::uint32_t id = 0; id < m_names.size(); ++id) {
            std::size_t slot = m_names[id].hash & mask;
            while (m_slots[slot].id != NONE) {
                slot = (slot + 1) & mask;
            }
            m_slots[slot] = Slot{id, Check(m_names[id].hash)};
        }
    }

    std::vector<Slot> m_slots;
    std::vector<Name> m_names;
    std::vector<Node> m_nodes;
    std::string m_text;
};

// A table that answers to a name, and whether it answers to it as it stands or as singular or plural.
struct TableEntry {
    int table = 0;
    bool exact = false;
};
using TableNames = CNameIndex<TableEntry>;
using KeyNames = CNameIndex<FieldRef>;

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool StartsWith(std::string_view text, std::string_view head) {
    return text.substr(0, head.size()) == head;
}

// The name without its underscores, in `out`: pay_type and paytype are the same words.
std::string_view Bare(std::string_view name, std::string& out) {
    if (name.find('_') == std::string_view::npos) {
        return name;
    }
    out.clear();
    for (const char c : name) {
        if (c != '_') {
            out.push_back(c);
        }
    }
    return out;
}

// The text up to and including the first "_" that the most names begin with, where that is at least
// `needed` of them; empty otherwise. A name that is nothing but the prefix does not count.
std::string MostCommonHead(const std::vector<std::string_view>& names, std::string_view after,
                           std::size_t needed) {
    std::unordered_map<std::string_view, std::size_t> counts;
    for (std::string_view name : names) {
        if (!StartsWith(name, after)) {
            continue;
        }
        const std::size_t underscore = name.find('_', after.size());
        if (underscore != std::string_view::npos && underscore > after.size() &&
            underscore + 1 < name.size()) {
            ++counts[name.substr(0, underscore + 1)];
        }
    }
    std::string_view best;
    std::size_t bestCount = 0;
    for (const auto& [head, count] : counts) {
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
    const std::size_t needed = (names.size() * 3 + 3) / 4;
    std::string prefix;
    for (;;) {
        std::string longer = MostCommonHead(names, prefix, needed);
        if (longer.empty()) {
            return prefix;
        }
        prefix = std::move(longer);
    }
}

// Up to the first "_" of more than half of the fields; a table of one or two fields has no prefix to speak
// of, and the usual short heads of tables with none (a_id, a_name in a three-field table) are found alike.
std::string OwnFieldPrefix(const std::vector<FieldInfo>& fields) {
    std::string_view head;
    std::size_t count = 0;
    // Most tables have none: a first pass with no map finds out for the common case cheaply.
    for (const FieldInfo& field : fields) {
        const std::size_t underscore = field.lower.find('_');
        if (underscore == std::string::npos || underscore == 0 || underscore + 1 == field.lower.size()) {
            continue;
        }
        const std::string_view candidate = std::string_view(field.lower).substr(0, underscore + 1);
        count = candidate == head ? count + 1 : count == 0 ? (head = candidate, 1) : count - 1;
    }
    // The majority vote leaves the only head that can be more than half; count it for certain.
    if (head.empty()) {
        return {};
    }
    std::size_t holders = 0;
    for (const FieldInfo& field : fields) {
        holders += StartsWith(field.lower, head) && field.lower.size() > head.size();
    }
    return holders >= 2 && holders * 2 > fields.size() ? std::string(head) : std::string();
}

// The storage size of an integer type by its name; 0 for a type that is none.
int IntegerBytes(std::string_view lowerType) {
    const struct {
        std::string_view name;
        int bytes;
    } types[] = {{"tinyint", 1}, {"boolean", 1}, {"bool", 1}, {"bit", 1}, {"smallint", 2}, {"mediumint", 3},
                 {"bigint", 8},  {"int", 4},  {"integer", 4}};
    for (const auto& type : types) {
        if (StartsWith(lowerType, type.name) &&
            (lowerType.size() == type.name.size() || lowerType[type.name.size()] == '(' ||
             lowerType[type.name.size()] == ' ')) {
            return type.bytes;
        }
    }
    return 0;
}

std::vector<TableInfo> ReadCatalog(const CDbSchema& schema) {
    const int tableCount = std::max(schema.GetTableCount(), 0);
    std::vector<TableInfo> tables(static_cast<std::size_t>(tableCount));
    std::vector<std::string> lowerNames(tables.size());
    std::string type;
    for (int t = 0; t < tableCount; ++t) {
        std::string name;
        const int count = schema.GetTable(t, name);
        lowerNames[static_cast<std::size_t>(t)] = AsciiLower(std::move(name));
        TableInfo& table = tables[static_cast<std::size_t>(t)];
        table.fields.resize(static_cast<std::size_t>(std::max(count, 0)));
        int primaryCount = 0, primary = -1;
        std::vector<int> unique;
        for (int f = 0; f < count; ++f) {
            FieldInfo& field = table.fields[static_cast<std::size_t>(f)];
            schema.GetField(t, f, field.name, type, field.typeClass);
            field.lower = AsciiLower(field.name);
            field.intBytes = IntegerBytes(AsciiLower(type));
            const std::string key = schema.GetKey(t, f);
            if (key == "PRI") {
                ++primaryCount;
                primary = f;
            } else if (key == "UNI") {
                unique.push_back(f);
            }
        }
        for (int f : unique) {
            table.fields[static_cast<std::size_t>(f)].isKey = true;
        }
        if (primaryCount == 1) {
            table.fields[static_cast<std::size_t>(primary)].isKey = true;
            table.keys.assign(1, primary);
        } else {
            table.keys = std::move(unique);
        }
        table.ownPrefix = OwnFieldPrefix(table.fields);
    }

    const std::string prefix = CommonTablePrefix(lowerNames);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        std::string& name = lowerNames[t];
        if (!prefix.empty() && StartsWith(name, prefix) && name.size() > prefix.size()) {
            tables[t].answers.push_back(name.substr(prefix.size()));
        }
        tables[t].answers.push_back(std::move(name));
    }
    return tables;
}

void AddName(TableNames& names, std::string_view name, int table, bool exact) {
    if (name.empty()) {
        return;
    }
    names.Add(name, {table, exact}, [table, exact](TableEntry& entry) {
        if (entry.table != table) {
            return false;
        }
        entry.exact = entry.exact || exact;
        return true;
    });
}

// Every name a table answers to, without underscores, with its singular and plural forms: boxes, box;
// categories, category; post, posts.
TableNames HashTableNames(const std::vector<TableInfo>& tables) {
    TableNames names(tables.size() * 10);
    std::string bare, form;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const int table = static_cast<int>(t);
        for (const std::string& answer : tables[t].answers) {
            const std::string_view n = Bare(answer, bare);
            AddName(names, n, table, true);
            auto add = [&](std::string_view stem, std::string_view ending) {
                form.assign(stem);
                form.append(ending);
                AddName(names, form, table, false);
            };
            add(n, "s");
            add(n, "es");
            if (EndsWith(n, "y")) {
                add(n.substr(0, n.size() - 1), "ies");
            }
            if (EndsWith(n, "ies")) {
                add(n.substr(0, n.size() - 3), "y");
            }
            if (EndsWith(n, "es")) {
                AddName(names, n.substr(0, n.size() - 2), table, false);
            }
            if (EndsWith(n, "s")) {
                AddName(names, n.substr(0, n.size() - 1), table, false);
            }
        }
    }
    return names;
}

bool Answers(const TableNames& names, std::string_view name, int table) {
    std::string bare;
    for (std::uint32_t n = names.First(Bare(name, bare)); n != TableNames::NONE; n = names.Next(n)) {
        if (names.ValueAt(n).table == table) {
            return true;
        }
    }
    return false;
}

// A key whose name begins with its table's own field prefix or with a name the table answers to
// (product_code in products, rd_card in a table of rd_ fields) names that table's rows alone.
bool NamesItsTable(const TableNames& names, const TableInfo& table, int t, std::string_view key) {
    if (!table.ownPrefix.empty() && StartsWith(key, table.ownPrefix) && key.size() > table.ownPrefix.size()) {
        return true;
    }
    for (std::size_t underscore = key.find('_'); underscore != std::string_view::npos;
         underscore = key.find('_', underscore + 1)) {
        if (underscore + 1 < key.size() && Answers(names, key.substr(0, underscore), t)) {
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
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool WordStartsAt(const FieldInfo& field, std::size_t i) {
    return i == 0 || field.lower[i - 1] == '_' || (IsUpper(field.name[i]) && IsLower(field.name[i - 1]));
}

// The keys that a field may name as they are, by their names without underscores: those that name their
// table, and those that are one table's key alone and no generic word. The second index holds, for the
// prefixed rule, keys by their names less their table's own field prefix, on the same terms.
struct KeyIndexes {
    KeyNames byName;
    KeyNames byRest;
    // Keys whose name the keys of a few tables share (teamid of teams and of a one-to-one extension
    // team_profile), no generic word: a field of that name could mean any of them, and the data decides.
    KeyNames shared;
    bool anyShared = false;
};

KeyIndexes HashKeyNames(const std::vector<TableInfo>& tables, const TableNames& tableNames) {
    // How many tables have a key of each name, and of each rest (tables come in order, so a table seen
    // again is the last one counted).
    struct Holders {
        int lastTable = -1;
        int tables = 0;
    };
    CNameIndex<Holders> tablesOfName(tables.size() * 2), tablesOfRest(tables.size() * 2);
    std::string bare;
    auto countTable = [](CNameIndex<Holders>& index, std::string_view name, int t) {
        index.Add(name, Holders{t, 1}, [t](Holders& held) {
            held.tables += held.lastTable != t;
            held.lastTable = t;
            return true;
        });
    };
    auto holders = [](const CNameIndex<Holders>& index, std::string_view name) {
        const std::uint32_t node = index.First(name);
        return node == CNameIndex<Holders>::NONE ? 0 : index.ValueAt(node).tables;
    };
    auto restOf = [](const TableInfo& table, const FieldInfo& field) {
        return !table.ownPrefix.empty() && StartsWith(field.lower, table.ownPrefix) &&
                       field.lower.size() > table.ownPrefix.size()
                   ? std::string_view(field.lower).substr(table.ownPrefix.size())
                   : std::string_view();
    };
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (const FieldInfo& field : tables[t].fields) {
            if (field.isKey) {
                countTable(tablesOfName, Bare(field.lower, bare), static_cast<int>(t));
                if (const std::string_view rest = restOf(tables[t], field); !rest.empty()) {
                    countTable(tablesOfRest, Bare(rest, bare), static_cast<int>(t));
                }
            }
        }
    }

    KeyIndexes keys{KeyNames(tables.size() * 2), KeyNames(tables.size()), KeyNames(16)};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const std::vector<FieldInfo>& fields = tables[t].fields;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!fields[f].isKey) {
                continue;
            }
            const FieldRef ref = MakeFieldRef(static_cast<int>(t), static_cast<int>(f));
            const std::string_view name = Bare(fields[f].lower, bare);
            const int holding = holders(tablesOfName, name);
            if ((!IsGenericKeyName(name) && holding == 1) ||
                NamesItsTable(tableNames, tables[t], static_cast<int>(t), fields[f].lower)) {
                keys.byName.Add(name, ref);
            } else if (!IsGenericKeyName(name) && holding > 1 &&
                       static_cast<std::size_t>(holding) <= MAX_ALIKE_KEYS) {
                keys.shared.Add(name, ref);
                keys.anyShared = true;
            }
            if (const std::string_view rest = Bare(restOf(tables[t], fields[f]), bare);
                !rest.empty() && !IsGenericKeyName(rest) && holders(tablesOfRest, rest) == 1) {
                keys.byRest.Add(rest, ref);
            }
        }
    }
    return keys;
}

bool IsParentWord(std::string_view name) {
    return name == "parent" || name == "parent_id" || name == "parentid";
}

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

// The tables that the longest word-starting tail of the first `length` characters of the name answers
// to, by calling found(table) for each; exact answers win over singular and plural ones. `accept` may pass
// over a tail whose tables do not suit (returning false), so that a shorter tail is tried. False when no
// tail was taken.
template <typename Accept>
bool TablesOfHead(const TableNames& names, const FieldInfo& field, std::size_t length,
                  std::vector<int>& tables, std::string& bare, Accept accept) {
    const std::string_view lower = std::string_view(field.lower).substr(0, length);
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (!WordStartsAt(field, i) || lower[i] == '_') {
            continue;
        }
        const std::uint32_t first = names.First(Bare(lower.substr(i), bare));
        if (first == TableNames::NONE) {
            continue;
        }
        bool anyExact = false, allExact = true;
        for (std::uint32_t n = first; n != TableNames::NONE; n = names.Next(n)) {
            anyExact = anyExact || names.ValueAt(n).exact;
            allExact = allExact && names.ValueAt(n).exact;
        }
        tables.clear();
        for (std::uint32_t n = first; n != TableNames::NONE; n = names.Next(n)) {
            if (!anyExact || allExact || names.ValueAt(n).exact) {
                tables.push_back(names.ValueAt(n).table);
            }
        }
        if (accept(tables)) {
            return true;
        }
    }
    return false;
}

// The length of the name less the first of the endings it has (an ending that leaves nothing does not
// count), or npos.
std::size_t LessEnding(std::string_view lower, std::initializer_list<std::string_view> endings) {
    for (std::string_view ending : endings) {
        if (lower.size() > ending.size() && EndsWith(lower, ending)) {
            std::size_t length = lower.size() - ending.size();
            if (length > 1 && lower[length - 1] == '_') {
                --length;
            }
            return lower[length - 1] == '_' ? std::string_view::npos : length;
        }
    }
    return std::string_view::npos;
}

bool RefBefore(FieldRef a, FieldRef b) {
    const int ta = FieldRefTable(a), tb = FieldRefTable(b);
    return ta != tb ? ta < tb : FieldRefField(a) < FieldRefField(b);
}

// The lengths and first letters of every key's name, so that a name's tails are looked up as a key's
// name only where one could be: most tails of most names are none.
struct KeyShapes {
    std::uint64_t lengths = 0;  // bit n: a key of n characters (n < 64)
    std::uint64_t firsts[4] = {};

    void Add(std::string_view name) {
        if (!name.empty() && name.size() < 64) {
            lengths |= std::uint64_t{1} << name.size();
            const auto c = static_cast<unsigned char>(name[0]);
            firsts[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
    bool Could(std::string_view tail) const {
        if (tail.empty() || tail.size() >= 64 || !((lengths >> tail.size()) & 1)) {
            return false;
        }
        const auto c = static_cast<unsigned char>(tail[0]);
        return (firsts[c >> 6] >> (c & 63)) & 1;
    }
};

// True when the name without underscores is one of the words, whose underscores do not count either.
template <std::size_t N>
bool IsOneOf(std::string_view bareName, const std::string_view (&words)[N]) {
    for (std::string_view word : words) {
        std::size_t at = 0;
        bool same = true;
        for (const char c : word) {
            if (c != '_') {
                same = same && at < bareName.size() && bareName[at] == c;
                ++at;
            }
        }
        if (same && at == bareName.size()) {
            return true;
        }
    }
    return false;
}

class CPairing {
  public:
    explicit CPairing(const CDbSchema& schema)
        : m_tables(ReadCatalog(schema)), m_names(HashTableNames(m_tables)),
          m_keys(HashKeyNames(m_tables, m_names)) {
        for (const TableInfo& table : m_tables) {
            for (int key : table.keys) {
                m_keyShapes.Add(table.fields[static_cast<std::size_t>(key)].lower);
            }
            for (const FieldInfo& field : table.fields) {
                if (field.isKey) {
                    m_keyShapes.Add(field.lower);
                }
            }
        }
    }

    std::size_t TableCount() const { return m_tables.size(); }
    std::size_t FieldCount(std::size_t t) const { return m_tables[t].fields.size(); }

    // Appends the candidates of one field to `out`, rule by rule; false when that would pass `limit`.
    bool PairField(std::size_t t1, std::size_t f1, std::vector<ScanCandidate>& out, std::size_t limit) {
        m_from = MakeFieldRef(static_cast<int>(t1), static_cast<int>(f1));
        m_table = &m_tables[t1];
        m_field = &m_table->fields[f1];
        m_t1 = static_cast<int>(t1);
        m_out = &out;
        m_limit = limit;
        m_overLimit = false;
        m_tier = 0;
        m_seen.clear();

        // A parent name that carries another table's name (parent_id beside big_parent) is read as that
        // table's first: its own table's key is asked only where the data refutes it.
        Rule(ScanRule::TableName, [this] { TableName(); });
        Rule(ScanRule::Parent, [this] { Parent(); });
        Rule(ScanRule::KeyName, [this] { KeyName(); });
        Rule(ScanRule::TableKey, [this] { TableKey(); });
        Rule(ScanRule::TableSuffix, [this] { TableSuffix(); });
        Rule(ScanRule::KeyRole, [this] { KeyRole(); });
        Rule(ScanRule::Prefixed, [this] { Prefixed(); });
        Rule(ScanRule::Role, [this] { Role(); });
        return !m_overLimit;
    }

  private:
    template <typename Find>
    void Rule(ScanRule rule, Find find) {
        if (m_overLimit) {
            return;
        }
        m_rule = rule;
        m_ruleBegin = m_out->size();
        find();
        if (m_out->size() > m_ruleBegin) {
            std::sort(m_out->begin() + static_cast<std::ptrdiff_t>(m_ruleBegin), m_out->end(),
                      [](const ScanCandidate& a, const ScanCandidate& b) { return RefBefore(a.to, b.to); });
            ++m_tier;
            for (std::size_t i = m_ruleBegin; i < m_out->size(); ++i) {
                m_seen.push_back((*m_out)[i].to);
            }
            std::sort(m_seen.begin(), m_seen.end());
        }
    }

    void Consider(int t2, int f2) {
        const FieldRef to = MakeFieldRef(t2, f2);
        if (to == m_from || m_overLimit ||
            m_tables[static_cast<std::size_t>(t2)].fields[static_cast<std::size_t>(f2)].typeClass !=
                m_field->typeClass) {
            return;
        }
        // A pair that an earlier rule of the field found is listed once, under that rule. (Within one rule
        // no pair comes twice: each looks up its tables and keys once.)
        if (std::binary_search(m_seen.begin(), m_seen.end(), to)) {
            return;
        }
        if (m_out->size() >= m_limit) {
            m_overLimit = true;
            return;
        }
        ScanCandidate c{m_from, to, m_rule, m_tier};
        c.weak = m_weak;
        c.alike = m_alike;
        // A small integer named like a table is a flag more often than a reference.
        const int keyBytes = m_tables[static_cast<std::size_t>(t2)].fields[static_cast<std::size_t>(f2)].intBytes;
        c.flag = c.weak && m_field->intBytes > 0 && m_field->intBytes * 4 <= keyBytes;
        m_out->push_back(c);
    }
    void ConsiderKeysOf(int t2) {
        for (int key : m_tables[static_cast<std::size_t>(t2)].keys) {
            Consider(t2, key);
        }
    }
    void ConsiderNamedKeys(const KeyNames& index, std::string_view name, bool ownTable) {
        for (std::uint32_t n = index.First(name); n != KeyNames::NONE; n = index.Next(n)) {
            const FieldRef key = index.ValueAt(n);
            if (ownTable || FieldRefTable(key) != m_t1) {
                const int t2 = FieldRefTable(key), f2 = FieldRefField(key);
                const TableInfo& table = m_tables[static_cast<std::size_t>(t2)];
                // A text named like another table's text key says less than a name that carries the
                // table's own: the data has to bear it out.
                m_weak = m_field->typeClass == TYPE_OTHER &&
                         !NamesItsTable(m_names, table, t2, table.fields[static_cast<std::size_t>(f2)].lower);
                Consider(t2, f2);
                m_weak = false;
            }
        }
    }
    // The named keys, or where no one table's key has the name, the keys of the few tables that share it,
    // for the data to choose from.
    void ConsiderNamedOrAlike(std::string_view name, bool ownTable) {
        ConsiderNamedKeys(m_keys.byName, name, ownTable);
        if (!Found() && m_keys.anyShared) {
            m_alike = true;
            ConsiderNamedKeys(m_keys.shared, name, ownTable);
            m_alike = false;
        }
    }
    bool Found() const { return m_out->size() > m_ruleBegin; }

    void Parent() {
        if (IsParent(m_names, *m_table, m_t1, m_field->lower)) {
            ConsiderKeysOf(m_t1);
        }
    }

    // The keys of the tables that the longest tail of the first `length` characters names; a name of
    // the field's own table says what the row is (rev_id, comment_ID), not what it refers to.
    void KeysOfHead(std::size_t length) {
        TablesOfHead(m_names, *m_field, length, m_found, m_bare, [this](const std::vector<int>& tables) {
            for (int t2 : tables) {
                if (t2 != m_t1) {
                    ConsiderKeysOf(t2);
                }
            }
            return true;
        });
    }

    void TableName() {
        const std::string_view lower = m_field->lower;
        std::size_t length = lower.size();
        if (EndsWith(lower, "_id")) {
            length -= 3;
        } else if (EndsWith(lower, "id")) {
            length -= 2;
        }
        // A table's name alone (notify_team, show_invoices) is as often a flag or a label as a reference.
        m_weak = length == lower.size();
        if (length > 0) {
            SiblingTable(lower.substr(0, length));
        }
        if (!Found()) {
            KeysOfHead(length);
        }
        m_weak = false;
    }

    // The stem after a head of the own table's name: parent_id in big_child names big_parent, status_id
    // in order_items order_status, the nearer kin of the row than a table named parent or status. The
    // longest head first.
    void SiblingTable(std::string_view stem) {
        const std::string& own = m_table->answers.back();
        for (std::size_t u = own.rfind('_'); u != std::string::npos && u > 0; u = own.rfind('_', u - 1)) {
            m_sibling.assign(own, 0, u + 1);
            m_sibling.append(stem);
            bool any = false;
            for (std::uint32_t n = m_names.First(Bare(m_sibling, m_bare)); n != TableNames::NONE;
                 n = m_names.Next(n)) {
                if (const int t2 = m_names.ValueAt(n).table; t2 != m_t1) {
                    ConsiderKeysOf(t2);
                    any = true;
                }
            }
            if (any) {
                return;
            }
        }
    }

    void TableSuffix() {
        const std::size_t length =
            LessEnding(m_field->lower, {"key", "code", "no", "nr", "num", "ref"});
        if (length != std::string_view::npos) {
            KeysOfHead(length);
        }
    }

    void TableKey() {
        const std::string_view lower = m_field->lower;
        bool matched = false;  // even where every pair it names was an earlier rule's
        for (std::size_t j = 1; j < lower.size() && !matched; ++j) {
            const std::string_view key = lower.substr(j);
            if (!m_keyShapes.Could(key) || lower[j] == '_') {
                continue;
            }
            const std::size_t head = lower[j - 1] == '_' ? j - 1 : j;
            if (head == 0) {
                continue;
            }
            TablesOfHead(m_names, *m_field, head, m_found, m_bare, [&](const std::vector<int>& tables) {
                for (int t2 : tables) {
                    const TableInfo& table = m_tables[static_cast<std::size_t>(t2)];
                    for (std::size_t f = 0; t2 != m_t1 && f < table.fields.size(); ++f) {
                        if (table.fields[f].isKey && table.fields[f].lower == key) {
                            Consider(t2, static_cast<int>(f));
                            matched = true;
                        }
                    }
                }
                return matched;
            });
        }
    }

    void KeyName() {
        const std::string_view name = Bare(m_field->lower, m_bare);
        if (!m_field->isKey) {
            ConsiderNamedOrAlike(name, false);
        } else if (m_keys.anyShared) {
            // A key of a name that other tables' keys share: one of them may extend another's rows one to
            // one, and is then a reference to it. Both ways are counted; the data tells which way it goes.
            m_alike = true;
            ConsiderNamedKeys(m_keys.shared, name, false);
            m_alike = false;
        }
    }

    void KeyRole() {
        if (m_field->isKey) {
            return;
        }
        // Digits at the end number the ends of a link (nodeid1, nodeid2), with or without a role.
        std::string_view lower = m_field->lower;
        std::size_t length = lower.size();
        while (length > 0 && IsDigit(lower[length - 1])) {
            --length;
        }
        if (length < lower.size() && length > 0) {
            lower = lower.substr(0, length - (lower[length - 1] == '_'));
            ConsiderNamedOrAlike(Bare(lower, m_bare), true);
        }
        // A role after the key's name, at the longest head first: nodeid_parent, nodeid_up.
        for (std::size_t u = lower.rfind('_'); !Found() && u != std::string_view::npos && u > 0;
             u = lower.rfind('_', u - 1)) {
            ConsiderNamedOrAlike(Bare(lower.substr(0, u), m_bare), true);
        }
        // A role before it, at the longest tail first: owner_groupid, proxyNodeId.
        for (std::size_t i = 1; !Found() && i < lower.size(); ++i) {
            if (WordStartsAt(*m_field, i) && lower[i] != '_') {
                ConsiderNamedOrAlike(Bare(lower.substr(i), m_bare), true);
            }
        }
    }

    void Prefixed() {
        const std::string& prefix = m_table->ownPrefix;
        if (!m_field->isKey && !prefix.empty() && StartsWith(m_field->lower, prefix)) {
            ConsiderNamedKeys(m_keys.byRest, Bare(std::string_view(m_field->lower).substr(prefix.size()), m_bare),
                              false);
        }
    }

    // A role word with the own key's suffix or name, or the own key's name with a role after it
    // (sourceid, master_taskid, stepid_next in a table keyed by id, taskid or stepid): a row of the own
    // table. The own field prefix is set aside on both sides.
    void Role() {
        if (m_field->isKey) {
            return;
        }
        const std::string& prefix = m_table->ownPrefix;
        auto rest = [&prefix](std::string_view name) {
            return !prefix.empty() && StartsWith(name, prefix) && name.size() > prefix.size()
                       ? name.substr(prefix.size())
                       : name;
        };
        m_roleName.assign(Bare(rest(m_field->lower), m_bare));
        const std::string_view name = m_roleName;
        for (int k : m_table->keys) {
            const FieldInfo& target = m_table->fields[static_cast<std::size_t>(k)];
            const std::string_view key = Bare(rest(target.lower), m_bare);
            if (target.typeClass != m_field->typeClass || key.empty()) {
                continue;
            }
            // A role word, then the key's name, or the key's suffix id alone.
            bool named = false;
            for (std::string_view tail : {key, EndsWith(key, "id") ? std::string_view("id") : key}) {
                named = named || (name.size() > tail.size() && EndsWith(name, tail) &&
                                  IsOneOf(name.substr(0, name.size() - tail.size()), ROLE_WORDS));
            }
            // The key's name, then a role.
            named = named || (name.size() > key.size() && StartsWith(name, key) &&
                              IsOneOf(name.substr(key.size()), ROLE_SUFFIXES));
            if (named) {
                m_weak = true;
                Consider(m_t1, k);
                m_weak = false;
            }
        }
    }

    std::vector<TableInfo> m_tables;
    TableNames m_names;
    KeyIndexes m_keys;
    KeyShapes m_keyShapes;

    // The field being paired.
    FieldRef m_from = NO_FIELD;
    const TableInfo* m_table = nullptr;
    const FieldInfo* m_field = nullptr;
    int m_t1 = 0;
    std::vector<ScanCandidate>* m_out = nullptr;
    std::size_t m_ruleBegin = 0, m_limit = 0;
    bool m_overLimit = false;
    ScanRule m_rule = ScanRule::Parent;
    int m_tier = 0;
    std::vector<FieldRef> m_seen;  // the targets of the field's earlier rules, sorted
    bool m_weak = false;           // what the rule now finds, the data must bear out
    bool m_alike = false;          // what the rule now finds is one of several readings
    std::string m_roleName, m_sibling;
    std::vector<int> m_found;
    std::string m_bare;
};

}  // namespace

std::string_view ScanRuleName(ScanRule rule) {
    switch (rule) {
        case ScanRule::Parent:
            return "parent";
        case ScanRule::TableName:
            return "table name";
        case ScanRule::TableKey:
            return "table + key";
        case ScanRule::TableSuffix:
            return "table + suffix";
        case ScanRule::KeyName:
            return "key name";
        case ScanRule::KeyRole:
            return "key name + role";
        case ScanRule::Prefixed:
            return "prefixed";
        case ScanRule::Role:
            return "role";
        case ScanRule::Values:
            return "values";
        case ScanRule::Declared:
            return "declared";
    }
    return "";
}

bool IsGenericKeyName(std::string_view lowerName) {
    for (std::string_view word : {"id", "code", "name", "email", "uuid", "key"}) {
        if (lowerName == word) {
            return true;
        }
    }
    return false;
}

std::vector<ScanCandidate> FindScanCandidates(const CDbSchema& schema, FieldRef onlyFrom, std::string& error,
                                              std::size_t limit) {
    error.clear();
    CPairing pairing(schema);
    std::vector<ScanCandidate> found;
    for (std::size_t t1 = 0; t1 < pairing.TableCount(); ++t1) {
        for (std::size_t f1 = 0; f1 < pairing.FieldCount(t1); ++f1) {
            if (onlyFrom != NO_FIELD && MakeFieldRef(static_cast<int>(t1), static_cast<int>(f1)) != onlyFrom) {
                continue;
            }
            if (!pairing.PairField(t1, f1, found, limit)) {
                error = "The names of the structure imply more than " + std::to_string(limit) +
                        " candidates, more than a scan lists.";
                return {};
            }
        }
    }
    return found;
}

std::vector<ScanCandidate> FirstTierCandidates(const std::vector<ScanCandidate>& candidates) {
    std::vector<ScanCandidate> first;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(first),
                 [](const ScanCandidate& c) { return c.tier == 0; });
    return first;
}

std::string BuildOrphanCountQuery(const CDbSchema& schema, FieldRef key1, FieldRef key2, NullKeys nullKeys) {
    std::string table1, table2, key1Name, key2Name, type1, type2;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(key1), table1);
    schema.GetTable(FieldRefTable(key2), table2);
    schema.GetField(FieldRefTable(key1), FieldRefField(key1), key1Name, type1, typeClass);
    schema.GetField(FieldRefTable(key2), FieldRefField(key2), key2Name, type2, typeClass);

    const std::string k1 = SqlIdentifier(key1Name);
    const std::string k2 = SqlIdentifier(key2Name);
    return "select count(*) from " + SqlIdentifier(table1) + " a left join " + SqlIdentifier(table2) +
           " b on a." + k1 + " = b." + k2 + " where " + NoPartnerTest("a." + k1, "b." + k2, type2) +
           (nullKeys == NullKeys::LeftOut ? " and " + KeyHasValueTest("a." + k1, type1) : std::string());
}
