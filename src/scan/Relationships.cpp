/*
 * Joins declared and name-implied relationships in one list, titles them, and judges a scan's
 * counts against an allowance. Declared keys that do not fit a list of single pairs are picked out
 * separately through KeysOf. ShownOrphans and CheckedRows need the same nullKeys, so that the two
 * numbers given to OverAllowance speak of the same rows.
 */
#include "scan/Relationships.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <utility>

std::vector<ScanCandidate> WithDeclaredKeys(const CDbSchema& schema, const std::vector<ScanCandidate>& named,
                                            FieldRef onlyFrom) {
    std::vector<ScanCandidate> all;
    std::set<std::pair<FieldRef, FieldRef>> declared;
    for (const DeclaredKey& key : schema.GetDeclaredKeys()) {
        // A key without a single from field has no pair to add here.
        if (key.from == NO_FIELD || (onlyFrom != NO_FIELD && key.from != onlyFrom)) {
            continue;
        }
        // Two constraints may declare the same pair; it is one relationship to count.
        if (declared.emplace(key.from, key.to).second) {
            all.push_back({key.from, key.to, ScanRule::Declared});
        }
    }
    for (const ScanCandidate& c : named) {
        // Only the declared keys are filtered by onlyFrom; the named candidates are taken as they
        // come, so the caller limits them beforehand.
        if (!declared.count({c.from, c.to})) {
            all.push_back(c);
        }
    }
    return all;
}

namespace {

// The keys of `keys` that pass `wanted` and, with onlyFrom set, hold that field.
template <typename Wanted>
std::vector<const DeclaredKey*> KeysOf(const CDbSchema& schema, const std::vector<DeclaredKey>& keys,
                                       FieldRef onlyFrom, Wanted wanted) {
    // The pointers lead into keys, so they hold only as long as that vector stays unchanged.
    std::vector<const DeclaredKey*> found;
    std::string table, name, type;
    TypeClass typeClass = TYPE_OTHER;
    if (onlyFrom != NO_FIELD) {
        schema.GetTable(FieldRefTable(onlyFrom), table);
        schema.GetField(FieldRefTable(onlyFrom), FieldRefField(onlyFrom), name, type, typeClass);
    }
    for (const DeclaredKey& key : keys) {
        if (!wanted(key)) {
            continue;
        }
        // Compared by name with every field on the referencing side, so a key is also found by its
        // second field, but not by a field it refers to.
        if (onlyFrom != NO_FIELD &&
            (key.table != table || std::find(key.fields.begin(), key.fields.end(), name) == key.fields.end())) {
            continue;
        }
        found.push_back(&key);
    }
    return found;
}

}  // namespace

std::vector<const DeclaredKey*> CompositeDeclaredKeys(const CDbSchema& schema, FieldRef onlyFrom) {
    return KeysOf(schema, schema.GetDeclaredKeys(), onlyFrom,
                  [](const DeclaredKey& key) { return key.IsComposite(); });
}

std::vector<const DeclaredKey*> UnreadableDeclaredKeys(const CDbSchema& schema, FieldRef onlyFrom) {
    return KeysOf(schema, schema.GetUnreadableKeys(), onlyFrom, [](const DeclaredKey&) { return true; });
}

std::string DeclaredKeySideTitle(const std::string& table, const std::vector<std::string>& fields) {
    // One field gives orders.customer_id, two give orders.(shop, number).
    return fields.size() == 1 ? table + "." + fields.front() : CompositeKeyTitle(table, fields);
}

std::string CompositeKeyTitle(const std::string& table, const std::vector<std::string>& fields) {
    std::string title = table + ".(";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        title += (i == 0 ? "" : ", ") + fields[i];
    }
    return title + ")";
}

std::string FieldTitle(const CDbSchema& schema, FieldRef field, std::string& type) {
    std::string table, name;
    TypeClass typeClass = TYPE_OTHER;
    schema.GetTable(FieldRefTable(field), table);
    schema.GetField(FieldRefTable(field), FieldRefField(field), name, type, typeClass);
    return table + "." + name;
}

std::int64_t ShownOrphans(const ScanCount& count, NullKeys nullKeys) {
    if (nullKeys == NullKeys::Listed) {
        return count.orphans;
    }
    // A NULL never finds a partner, so every NULL key is among the orphans counted.
    return std::max<std::int64_t>(count.orphans - count.nulls, 0);
}

std::int64_t CheckedRows(const ScanCount& count, NullKeys nullKeys) {
    return nullKeys == NullKeys::Listed ? count.rows : count.rows - count.nulls;
}

std::optional<OrphanAllowance> ParseOrphanAllowance(std::string_view text) {
    OrphanAllowance allowance;
    if (!text.empty() && text.back() == '%') {
        text.remove_suffix(1);
        double percent = -1;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
        // Written as a negated test so that NaN, which from_chars can read from "nan", is refused
        // too.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || !(percent >= 0) ||
            percent > 100) {
            return std::nullopt;
        }
        allowance.percent = percent;
        return allowance;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), allowance.count);
    // Parsing has to reach the end, so "5.5" is refused as a count although "5.5%" is a valid
    // share.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || allowance.count < 0) {
        return std::nullopt;
    }
    return allowance;
}

bool OverAllowance(std::int64_t orphans, std::int64_t checkedRows, const OrphanAllowance& allowance) {
    if (allowance.percent) {
        // Multiplying instead of dividing needs no special case for 0 checked rows, and long
        // double keeps the product from overflowing an integer. A share exactly met still passes:
        // at 5% of 100 rows, 5 orphans compare 500 > 500 and pass, 6 do not.
        return static_cast<long double>(orphans) * 100 >
               static_cast<long double>(*allowance.percent) * static_cast<long double>(checkedRows);
    }
    // The default count of 0 lets no orphan pass.
    return orphans > allowance.count;
}
