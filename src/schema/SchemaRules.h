#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "schema/LoadCommon.h"

// What a reply must hold to stand for the structure of a real database, and what the catalog keeps of
// it: one set of rules for the one information_schema request and for the per-table reads, so that a
// reply one road refuses is refused by the other in the same words.

// Why row (counting from 1) of a table list cannot name a table (an empty name, or one longer than
// MAX_NAME_BYTES), or empty text when it can.
std::string TableNameFault(int row, std::string_view name);

// The field names of one table, in field order: each must be a name, and none may come twice, since
// MySQL's field names ignore letter case.
class CFieldNameCheck {
  public:
    // Empty text when the next field's name may follow the ones before, else why not.
    std::string Add(std::string_view name);

  private:
    std::unordered_set<std::string> m_seen;
    int m_count = 0;
};

// Tells onError of a reply that is no table list or no field list: subject names the reply (The reply
// to "desc b"), what says what it should have been (a field list), why the first fault found.
void RefuseReply(const std::string& subject, const std::string& what, const std::string& why,
                 const LoadErrorSink& onError);

// What the catalog will hold of one table besides its fields, and of one field: its texts and the
// entries that keep them.
std::size_t TableBytes(std::string_view name);
std::size_t FieldBytes(std::string_view name, std::string_view type, std::string_view defaultValue,
                       std::string_view key);

// Whether a structure of bytes is past limit; if so, onError is told that the load stopped at where.
bool OverBudget(std::size_t bytes, std::size_t limit, const std::string& where, const LoadErrorSink& onError);
