/*
 * Works out what a Delete of rows in one table sets off in others, and puts it into words and SQL.
 * ReadDeleteEffects asks the server once and fills a DeleteEffects with the reached keys and the
 * triggers; the text functions, CascadeTables and BuildCascadeCopyQuery then work from that result
 * without a further request. The order of its keys carries through: it sets the order of
 * CascadeTables, which the caller's copy paths have to match. The permission for such a Delete is
 * kept separately, in the profile.
 */
#include "statements/DeleteEffects.h"

#include <algorithm>
#include <optional>
#include <set>

#include "gateway/DbQuery.h"
#include "schema/SqlIdentifier.h"
#include "settings/PrivateProfile.h"
#include "statements/DeletedRows.h"
#include "statements/RenderValue.h"

namespace {

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// "t.x , t.y", for a select list.
std::string FieldList(const std::string& alias, const std::vector<std::string>& fields) {
    std::string text;
    for (const std::string& field : fields) {
        text += (text.empty() ? "" : " , ") + alias + "." + SqlIdentifier(field);
    }
    return text;
}

// "( t.x , t.y )", or "t.x" for one field: the left side of an in test.
std::string Fields(const std::string& alias, const std::vector<std::string>& fields) {
    return fields.size() == 1 ? FieldList(alias, fields) : "( " + FieldList(alias, fields) + " )";
}

// Joins names for a sentence: one gives "a", two give "a and b", three give "a, b and c". The i ==
// 0 test comes first, so a single item gets no " and ".
std::string List(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return text;
}

// Select and Reached call each other, one nested subquery for each step up the cascade, until a
// branch arrives at table1 or at a table without a CASCADE key. Keys that loop among other tables
// would never end this recursion, so it must not be used when effects.cyclic is set. The members
// are references: the batch, effects and table name have to outlive the object.
class CascadeSelect {
  public:
    CascadeSelect(const OrphanDeleteBatch& batch, const DeleteEffects& effects, const std::string& table1)
        : m_batch(batch), m_effects(effects), m_table1(table1) {}

    // "select <alias.fields> from ..." of the rows of table that the batch deletes.
    std::string Select(const std::string& table, const std::vector<std::string>& fields, int depth) {
        if (table == m_table1) {
            // The batch's own rows, under its own aliases a and b; an outer a is hidden inside.
            return "select " + FieldList("a", fields) + m_batch.orphanRows;
        }
        // The alias follows the nesting level, so a subquery's columns cannot be taken for those
        // of the query around it. BuildCascadeCopyQuery starts at depth 1 under alias a, which
        // makes the first one here t2.
        const std::string alias = "t" + std::to_string(depth);
        return "select " + FieldList(alias, fields) + " from " + SqlIdentifier(table) + " " + alias + " where " +
               Reached(table, alias, depth);
    }

    // The test that a row of table (under alias) is one that a cascade above it deletes.
    std::string Reached(const std::string& table, const std::string& alias, int depth) {
        std::string test;
        for (const CascadeKey& key : m_effects.keys) {
            if (key.table != table || key.rule != "CASCADE") {
                continue;
            }
            // One deleted parent is enough to delete the row, hence "or" between keys. Both field
            // lists are in the constraint's column order, so they match by position. A NULL in the
            // child's key makes the test not true, as a NULL key refers to no parent row.
            test += (test.empty() ? "" : " or ") + Fields(alias, key.fields) + " in ( " +
                    Select(key.parent, key.parentFields, depth + 1) + " )";
        }
        // A table that no CASCADE key leads to gets "false", which keeps the where clause valid
        // and selects no rows.
        return test.empty() ? "false" : "( " + test + " )";
    }

  private:
    const OrphanDeleteBatch& m_batch;
    const DeleteEffects& m_effects;
    const std::string& m_table1;
};

}  // namespace

DeleteEffects ReadDeleteEffects(CDbQuery& db, const std::string& table1) {
    DeleteEffects effects;
    const std::string tableText = RenderValue(table1, TYPE_OTHER).value_or("''");
    // Every key of the database whose ON DELETE rule changes its table, and the DELETE triggers of
    // table1, in one request; which of the keys a Delete of table1 reaches is worked out here, so that
    // one request serves however deep the cascades go.
    db.Query("select 'key' , r.table_name , r.referenced_table_name , r.delete_rule , r.constraint_name , "
             "k.column_name , k.referenced_column_name , k.ordinal_position from "
             "information_schema.referential_constraints r join information_schema.key_column_usage k on "
             "k.constraint_schema = r.constraint_schema and k.table_name = r.table_name and k.constraint_name "
             "= r.constraint_name where r.constraint_schema = database() and r.unique_constraint_schema = "
             "database() and r.delete_rule in ( 'CASCADE' , 'SET NULL' , 'SET DEFAULT' ) union all select "
             "'trigger' , trigger_name , '' , '' , '' , '' , '' , action_order from information_schema.triggers "
             "where event_object_schema = database() and event_object_table = " + tableText +
             " and event_manipulation = 'DELETE' order by 1 , 2 , 5 , 8");
    if (!db.GetError().empty()) {
        effects.error = db.GetError();
        return effects;
    }
    std::vector<CascadeKey> all;
    std::string lastConstraint;
    for (int row = 0; db.SeekRow(row); ++row) {
        if (db.GetValue(0) == "trigger") {
            // Triggers arrive sorted by name, not by the order in which they fire.
            effects.triggers.push_back(db.GetValue(1));
            continue;
        }
        // The line break keeps the two names apart: without it, table "a" with constraint "bc"
        // would look the same as table "ab" with constraint "c".
        const std::string constraint = db.GetValue(1) + '\n' + db.GetValue(4);
        // The server sends one row per key column, and the query's sort puts the rows of a
        // constraint together in column order. A two-column key therefore opens one CascadeKey
        // here on its first row, and the second row only adds to its field lists.
        if (all.empty() || constraint != lastConstraint) {
            all.push_back(CascadeKey{db.GetValue(1), {}, db.GetValue(2), {}, db.GetValue(3)});
            lastConstraint = constraint;
        }
        all.back().fields.push_back(db.GetValue(5));
        all.back().parentFields.push_back(db.GetValue(6));
    }

    // Breadth first from table1: a table whose rows a cascade deletes sets off its own keys in turn.
    std::vector<std::string> deleting{table1};
    // The list grows while it is walked, so it is indexed: push_back may move the elements and
    // would invalidate an iterator. A table enters it at most once, which ends the loop and
    // records no key twice.
    for (std::size_t next = 0; next < deleting.size(); ++next) {
        for (const CascadeKey& key : all) {
            if (key.parent != deleting[next]) {
                continue;
            }
            effects.keys.push_back(key);
            // The key is already recorded, but rows under SET NULL or SET DEFAULT stay in their
            // table, so the walk does not go on from there.
            if (key.rule != "CASCADE") {
                continue;
            }
            if (Contains(deleting, key.table)) {
                effects.cyclic = true;
            } else {
                deleting.push_back(key.table);
            }
        }
    }

    return effects;
}

std::vector<std::string> CascadeTables(const DeleteEffects& effects) {
    std::vector<std::string> tables;
    for (const CascadeKey& key : effects.keys) {
        if (key.rule == "CASCADE" && !Contains(tables, key.table)) {
            tables.push_back(key.table);
        }
    }
    return tables;
}

std::string DeleteEffectsText(const DeleteEffects& effects, const std::string& table1) {
    // None() does not look at effects.error, so a failed read also gives an empty text; the caller
    // has to check the error first.
    if (effects.None()) {
        return {};
    }
    std::vector<std::string> deleted;
    std::vector<std::string> setNull;
    std::vector<std::string> setDefault;
    for (const CascadeKey& key : effects.keys) {
        // The query admits three rules only, so what is left after the first two is SET DEFAULT. A
        // table with keys of different rules is named under each of them.
        std::vector<std::string>& into = key.rule == "CASCADE" ? deleted : key.rule == "SET NULL" ? setNull : setDefault;
        if (!Contains(into, key.table)) {
            into.push_back(key.table);
        }
    }
    std::vector<std::string> parts;
    if (!deleted.empty()) {
        parts.push_back("also deletes the rows of " + List(deleted) + " that refer to them (ON DELETE CASCADE" +
                        (effects.cyclic ? ", which comes back to a table it started from" : "") + ")");
    }
    if (!setNull.empty()) {
        parts.push_back("sets their keys to NULL in " + List(setNull) + " (ON DELETE SET NULL)");
    }
    if (!setDefault.empty()) {
        parts.push_back("sets their keys to the default in " + List(setDefault) + " (ON DELETE SET DEFAULT)");
    }
    if (!effects.triggers.empty()) {
        parts.push_back(std::string("fires the DELETE trigger") + (effects.triggers.size() == 1 ? " " : "s ") +
                        List(effects.triggers));
    }
    return "Deleting rows of " + table1 + " " + List(parts) + ".";
}

std::string CascadeCopyText(const DeleteEffects& effects, const std::vector<std::string>& copyPaths) {
    std::string text;
    const std::vector<std::string> deleted = CascadeTables(effects);
    // It is all or nothing: with two cascaded tables and one path, the message says that the rows
    // are not in the copy instead of claiming a part of them.
    if (!deleted.empty() && (effects.cyclic || copyPaths.size() != deleted.size())) {
        text += " The rows that the cascade deleted from " + List(deleted) + " are not in the copy" +
                (effects.cyclic ? " (the cascade comes back to a table it started from, so how far it went "
                                  "depends on the data)"
                                : "") +
                ".";
    } else if (!deleted.empty()) {
        text += " The rows that the cascade deleted from " + List(deleted) + " are in " + List(copyPaths) +
                "; \"Undo Delete\" puts them back too.";
    }
    std::vector<std::string> cleared;
    for (const CascadeKey& key : effects.keys) {
        // Both rules share one sentence here, so a table that has a key of each kind is still
        // named once.
        if (key.rule != "CASCADE" && !Contains(cleared, key.table)) {
            cleared.push_back(key.table);
        }
    }
    if (!cleared.empty()) {
        text += " The keys that ON DELETE SET NULL or SET DEFAULT changed in " + List(cleared) +
                " are not set back by \"Undo Delete\".";
    }
    if (!effects.triggers.empty()) {
        text += " What the trigger" + std::string(effects.triggers.size() == 1 ? " " : "s ") +
                List(effects.triggers) + " did is not undone by \"Undo Delete\".";
    }
    return text;
}

bool ReadAllowCascades(const std::string& profilePath) {
    const std::optional<std::string> value = ReadProfileString(profilePath, "Delete", "AllowCascades");
    // A missing value, or any text but exactly "1", such as "true", counts as off.
    return value && *value == "1";
}

bool WriteAllowCascades(const std::string& profilePath, bool allow, std::string& error) {
    return WriteProfileStrings(profilePath, "Delete", {{"AllowCascades", allow ? "1" : "0"}}, error);
}

std::string BuildCascadeCopyQuery(const OrphanDeleteBatch& batch, const DeleteEffects& effects,
                                  const std::string& table1, const DeleteTable& table) {
    CascadeSelect select(batch, effects, table1);
    OrphanDeleteBatch rows;
    rows.orphanRows = " from " + SqlIdentifier(table.table) + " a where " + select.Reached(table.table, "a", 1);
    return BuildRowCopyQuery(rows, table);
}
