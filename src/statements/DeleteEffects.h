#pragma once

#include <string>
#include <vector>

#include "statements/Statements.h"

class CDbQuery;

// A foreign key whose ON DELETE rule changes rows of another table when rows of its parent go.
struct CascadeKey {
    std::string table;   // the child, whose rows change
    std::vector<std::string> fields;
    std::string parent;  // the table whose deleted rows set it off
    std::vector<std::string> parentFields;
    std::string rule;    // "CASCADE" (the child's rows are deleted too), "SET NULL" or "SET DEFAULT"
};

// What a Delete of rows of one table sets off beyond those rows, as the server declares it.
struct DeleteEffects {
    // Every key that the Delete sets off, directly or through a cascade, parents before their children.
    std::vector<CascadeKey> keys;
    std::vector<std::string> triggers;  // the DELETE triggers of the table itself
    // A cascade that comes back to a table it started from (a tree of rows in one table): how many rows
    // it removes depends on the data, and its rows cannot all be copied beforehand.
    bool cyclic = false;
    std::string error;  // the server could not be asked; nothing else is then known

    bool None() const { return keys.empty() && triggers.empty() && !cyclic; }
};

// The foreign keys that delete or change rows of other tables when rows of table1 go, followed through
// every cascade, and the DELETE triggers of table1, from the current database's information_schema. A
// table that the account has no privilege on is not shown there, and so not named.
DeleteEffects ReadDeleteEffects(CDbQuery& db, const std::string& table1);

// The sentence for the question before a Delete and for its refusal, e.g.
//   "Deleting rows of orders also deletes the rows of order_lines that refer to them (ON DELETE
//   CASCADE), sets their key to NULL in invoices (ON DELETE SET NULL), and fires the DELETE trigger
//   orders_audit."
// Empty when the Delete sets nothing off.
std::string DeleteEffectsText(const DeleteEffects& effects, const std::string& table1);

// What the message after a Delete adds about the rows beyond table 1: where the copies of the cascaded rows
// are (copyPaths, one per CascadeTables entry, empty when none were kept), and what Undo does not put
// back. Starts with a blank; empty when the Delete set nothing off.
std::string CascadeCopyText(const DeleteEffects& effects, const std::vector<std::string>& copyPaths);

// The setting's text in Settings..., by which the refusal names it.
inline constexpr const char* ALLOW_CASCADES_TEXT = "Allow a Delete that changes other tables or fires triggers";

// Whether a Delete that sets off cascades or triggers may run: profile section "Delete", key
// "AllowCascades" (1 or 0); off unless the profile says 1.
bool ReadAllowCascades(const std::string& profilePath);
bool WriteAllowCascades(const std::string& profilePath, bool allow, std::string& error);

// The tables whose rows the Delete's cascades delete (ON DELETE CASCADE), each once, parents before their
// children.
std::vector<std::string> CascadeTables(const DeleteEffects& effects);

// The rows of `table` (one of CascadeTables, as ReadDeleteTable reads it) that the cascades of one batch
// delete, read before the batch goes, every column by name as BuildRowCopyQuery reads table 1's: the rows
// whose key holds a key of a row deleted above them, through every cascade between table 1 and it. Not for
// a cyclic cascade, whose rows depend on how deep it goes.
std::string BuildCascadeCopyQuery(const OrphanDeleteBatch& batch, const DeleteEffects& effects,
                                  const std::string& table1, const struct DeleteTable& table);
