/*
 * Maps the window's remembered state, and the choice to ask before a Delete, to and from text
 * values in a profile file. Reading reports no errors: what is missing leaves an empty member, and
 * the ask setting falls back to on. Writing gathers the window's values into one list, so they
 * reach the file in a single replacement.
 */
#include "settings/WindowState.h"

#include <charconv>
#include <vector>

#include "settings/ConnectionSettings.h"
#include "settings/PrivateProfile.h"

namespace {

constexpr const char* SECTION = "Window";
constexpr const char* KEY_GEOMETRY = "Geometry";
constexpr const char* KEY_TYPE_FILTER = "TypeFilter";
constexpr const char* KEY_LIST_COLUMNS = "ListColumns";
constexpr const char* KEY_TABLE1 = "Table1";
constexpr const char* KEY_FIELD1 = "Field1";
constexpr const char* KEY_TABLE2 = "Table2";
constexpr const char* KEY_FIELD2 = "Field2";

// The three type classes; anything else in the file is not a filter this program wrote.
constexpr int ALL_TYPE_BITS = 7;

}  // namespace

WindowState ReadWindowState(const std::string& profilePath) {
    WindowState state;
    // One read serves all the lookups below, so the members agree with each other even if another
    // program replaces the profile meanwhile.
    const std::optional<std::string> text = ReadProfileFile(profilePath);
    if (!text) {
        return state;
    }
    const auto value = [&](const char* key) { return FindProfileValue(*text, SECTION, key).value_or(""); };
    state.geometry = value(KEY_GEOMETRY);
    state.listColumns = value(KEY_LIST_COLUMNS);
    state.table1 = value(KEY_TABLE1);
    state.field1 = value(KEY_FIELD1);
    state.table2 = value(KEY_TABLE2);
    state.field2 = value(KEY_FIELD2);
    const std::string filter = value(KEY_TYPE_FILTER);
    int bits = 0;
    // The whole text must be a number from 0 to 7: "5" is taken, while "5x" (parsing stops early),
    // "8" and "-1" leave the filter unset.
    const auto [end, failure] = std::from_chars(filter.data(), filter.data() + filter.size(), bits);
    if (!filter.empty() && failure == std::errc() && end == filter.data() + filter.size() && bits >= 0 &&
        bits <= ALL_TYPE_BITS) {
        state.typeFilter = bits;
    }
    return state;
}

bool WriteWindowState(const WindowState& state, const std::string& profilePath, std::string& error) {
    error.clear();
    std::vector<ProfileEntry> entries = {{KEY_GEOMETRY, state.geometry}};
    // An unset filter adds no entry, so a TypeFilter line already in the profile keeps its value.
    if (state.typeFilter) {
        entries.push_back({KEY_TYPE_FILTER, std::to_string(*state.typeFilter)});
    }
    entries.push_back({KEY_LIST_COLUMNS, state.listColumns});
    entries.push_back({KEY_TABLE1, state.table1});
    entries.push_back({KEY_FIELD1, state.field1});
    entries.push_back({KEY_TABLE2, state.table2});
    entries.push_back({KEY_FIELD2, state.field2});
    // WriteProfileStrings repeats this check; making it here refuses a value with a line break
    // before any folder is made.
    error = CheckProfileEntries(SECTION, entries);
    if (!error.empty()) {
        return false;
    }
    // A profile that is refused for its connection is not quietly rewritten either: the replacement would
    // be private and hide what the user was told to mend.
    if (const std::string untrusted = UntrustedProfileReason(profilePath); !untrusted.empty()) {
        error = untrusted;
        return false;
    }
    if (!MakeProfileFolder(profilePath, error)) {
        return false;
    }
    return WriteProfileStrings(profilePath, SECTION, entries, error);
}

bool ReadAskBeforeDelete(const std::string& profilePath) {
    const std::optional<std::string> value = ReadProfileString(profilePath, "Delete", "Ask");
    // Only the exact text "0" turns asking off; an unreadable profile or any other value keeps it
    // on.
    return !value || *value != "0";
}

bool WriteAskBeforeDelete(const std::string& profilePath, bool ask, std::string& error) {
    return WriteProfileStrings(profilePath, "Delete", {{"Ask", ask ? "1" : "0"}}, error);
}
