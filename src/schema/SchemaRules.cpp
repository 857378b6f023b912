#include "schema/SchemaRules.h"

#include "schema/LoadCommon.h"
#include "schema/SchemaTypes.h"
#include "schema/TableFields.h"

namespace {

// No MySQL name is empty or longer than 64 characters of up to 4 bytes each: such a name says that the
// reply is not what was asked for. The bound also keeps the scan's lookups of every word-starting tail
// of a name short; on a name of 100,000 bytes they took seconds.
std::string NameFault(std::string_view name) {
    if (name.empty()) {
        return "has an empty name";
    }
    if (name.size() > MAX_NAME_BYTES) {
        return "has a name of " + std::to_string(name.size()) + " bytes; a name holds at most " +
               std::to_string(MAX_NAME_BYTES);
    }
    return {};
}

}  // namespace

std::string TableNameFault(int row, std::string_view name) {
    const std::string fault = NameFault(name);
    return fault.empty() ? fault : "row " + std::to_string(row) + " " + fault;
}

// Without names, or with one name twice, a reply is no field list, and a catalog built from it could
// grow by a field for every empty line a server sends.
std::string CFieldNameCheck::Add(std::string_view name) {
    ++m_count;
    if (const std::string fault = NameFault(name); !fault.empty()) {
        return "field " + std::to_string(m_count) + " " + fault;
    }
    if (!m_seen.insert(AsciiLower(std::string(name))).second) {
        return "the name of field " + std::to_string(m_count) + ", \"" + std::string(name) +
               "\", is there twice (field names ignore letter case)";
    }
    return {};
}

void RefuseReply(const std::string& subject, const std::string& what, const std::string& why,
                 const LoadErrorSink& onError) {
    if (onError) {
        onError("Error: " + subject + " is not " + what + ": " + why + ".\n");
    }
}

std::size_t TableBytes(std::string_view name) {
    return sizeof(CTableFields) + sizeof(std::string) + name.size();
}

std::size_t FieldBytes(std::string_view name, std::string_view type, std::string_view defaultValue,
                       std::string_view key) {
    constexpr std::size_t perField = 4 * sizeof(std::string) + sizeof(int) + sizeof(TypeClass);
    return perField + name.size() + type.size() + defaultValue.size() + key.size();
}

// Every reply is held to its own limit, but the catalog keeps what each one brings: without a limit of
// its own, a server that sends table after table of well-formed fields grows it until the system ends
// the program.
bool OverBudget(std::size_t bytes, std::size_t limit, const std::string& where, const LoadErrorSink& onError) {
    if (bytes <= limit) {
        return false;
    }
    if (onError) {
        onError("Error: The structure takes more than " + std::to_string(limit / (1024 * 1024)) +
                " MiB, the most Keelwick holds of it on this machine; the load stopped at " + where + ".\n");
    }
    return true;
}
