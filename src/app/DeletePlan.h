#pragma once

#include <string>
#include <vector>

#include "app/ResultsList.h"
#include "statements/Statements.h"

// What a Delete over the selected items sends and, once the database has answered, marks.
struct DeletePlan {
    std::vector<int> keys;       // distinct keys of the selected pending items, in list order
    int items = 0;               // pending items, selected or not, that hold one of those keys
    OrphanOnlyDelete statement;  // no statement: nothing to send (refusedText says whether one was refused)
};

// Walks the selected items in list order, skips handled ones and repeated keys, and builds the delete.
// request carries the record of the last check; its keys are filled here.
DeletePlan PlanDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                      OrphanDeleteRequest request);

// Marks the items of every key of the plan as deleted, telling the views once.
void MarkDeleted(CResultsModel& model, const DeletePlan& plan);

// When the database deleted fewer rows than the plan's items (a row got its parent after the check, or
// went otherwise), the list must learn which keys still have rows: this query lists them, one row per
// key, as "is null" (0 or 1) and the key's text. Empty when the statement is not of the expected form.
std::string RemainingKeysQuery(const DeletePlan& plan);

// Marks the keys of the plan that the remaining-keys result does not list. rows: pairs of
// (is null, key text) as that query returned them.
void MarkDeletedExcept(CResultsModel& model, const DeletePlan& plan,
                       const std::vector<std::pair<bool, std::string>>& remaining);
