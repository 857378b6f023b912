#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"
#include "statements/Statements.h"

// Every relationship of a catalog that can be counted: the foreign keys the server declares, then what
// the names imply. A pair is listed once, under the first that names it.

// The declared keys of one field each as candidates of the rule Declared, in the order the server listed
// them, then the candidates of the naming rules whose pair no declared key holds. With onlyFrom set,
// only the relationships of that field.
std::vector<ScanCandidate> WithDeclaredKeys(const CDbSchema& schema, const std::vector<ScanCandidate>& named,
                                            FieldRef onlyFrom = NO_FIELD);

// The declared keys of several fields, which one check of two fields cannot test: they are listed, as not
// checked. With onlyFrom set, those that hold that field.
std::vector<const DeclaredKey*> CompositeDeclaredKeys(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD);

// The declared keys that cannot be counted because the structure lacks a table or field of theirs (see
// CDbSchema::GetUnreadableKeys). With onlyFrom set, those that hold that field.
std::vector<const DeclaredKey*> UnreadableDeclaredKeys(const CDbSchema& schema, FieldRef onlyFrom = NO_FIELD);

// How a declared key's side is named in a list: table.field, or table.(field1, field2) for several.
std::string DeclaredKeySideTitle(const std::string& table, const std::vector<std::string>& fields);

// How a composite key is named in a list: table.(field1, field2).
std::string CompositeKeyTitle(const std::string& table, const std::vector<std::string>& fields);
// What a list says of a composite key in place of its counts.
inline constexpr std::string_view COMPOSITE_NOT_CHECKED = "composite: not checked";

// table.field of one field of the catalog, and its type text.
std::string FieldTitle(const CDbSchema& schema, FieldRef field, std::string& type);

// The orphan rows a check lists, from the counts of a scan (which count NULL keys as orphans, since the
// check lists them): with NULL keys left out, those rows are no longer orphans.
std::int64_t ShownOrphans(const ScanCount& count, NullKeys nullKeys);
// The rows a check looks at: every row, or those with a key when NULL keys are left out.
std::int64_t CheckedRows(const ScanCount& count, NullKeys nullKeys);

// How many orphan rows a relationship may have and still pass: a number, or a share in percent of the
// rows it checks.
struct OrphanAllowance {
    std::int64_t count = 0;
    std::optional<double> percent;
};
// "N" (a whole number) or "P%" (0 to 100, decimals allowed); nullopt when the text is neither.
std::optional<OrphanAllowance> ParseOrphanAllowance(std::string_view text);
bool OverAllowance(std::int64_t orphans, std::int64_t checkedRows, const OrphanAllowance& allowance);
