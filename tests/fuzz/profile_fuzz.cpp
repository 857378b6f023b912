// The private-profile writer and reader together: whatever text a profile holds, the entries written into
// it read back as written, and the keys of other sections keep their values.
//
// Input: the profile text, then key and value parts, all separated by 0xFF bytes.
#include <map>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "settings/PrivateProfile.h"

namespace {

std::string Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> parts = FuzzParts(data, size);
    const std::string& text = parts[0];
    std::vector<ProfileEntry> entries;
    for (std::size_t i = 1; i + 1 < parts.size(); i += 2) {
        entries.push_back({parts[i], parts[i + 1]});
    }
    if (entries.empty() || !CheckProfileEntries("Connection", entries).empty()) {
        return 0;
    }
    const std::string written = RewriteProfileText(text, "Connection", entries);

    // The last entry of a key is the one that stands.
    std::map<std::string, std::string> wanted;
    for (const ProfileEntry& entry : entries) {
        wanted[Lower(Trimmed(entry.key))] = Trimmed(entry.value);
    }
    for (const auto& [key, value] : wanted) {
        if (value.size() <= PROFILE_VALUE_MAX) {
            FUZZ_CHECK(FindProfileValue(written, "Connection", key) == value);
        }
    }
    for (const char* key : {"Host", "Password", "k"}) {
        FUZZ_CHECK(FindProfileValue(written, "Other", key) == FindProfileValue(text, "Other", key));
    }
    // Writing the same entries again changes nothing.
    FUZZ_CHECK(RewriteProfileText(written, "Connection", entries) == written);
    return 0;
}
