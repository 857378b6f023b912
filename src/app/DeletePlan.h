#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/ResultsModel.h"
#include "statements/Statements.h"

// What a Delete over the selected items sends and, as the database answers, marks.
struct DeletePlan {
    // The record of the last check, with the keys of the selection; for a key of several fields, its
    // tables and first pair, and composite the whole record.
    OrphanDeleteRequest request;
    CompositeDeleteRequest composite;
    std::vector<int> keys;        // the model's key of each request key, in the same order
    std::vector<int> itemsOfKey;  // pending items, selected or not, that hold each of those keys
    int items = 0;
    OrphanDeleteBatches batches;  // no batch: nothing to send (refusedText says whether one was refused)
};

// Walks the selected items in list order, skips handled ones and repeated keys, and builds the delete in
// statements of at most maxSqlBytes. request carries the record of the last check; its keys are filled here.
DeletePlan PlanDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                      OrphanDeleteRequest request, std::size_t maxSqlBytes = DEFAULT_DELETE_BATCH_BYTES);

// The same for a key of several fields: composite is the record of the check, whose keys are filled here
// from every key column of the model.
DeletePlan PlanCompositeDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                               CompositeDeleteRequest composite, std::size_t maxSqlBytes = DEFAULT_DELETE_BATCH_BYTES);

// A row of a batch's remaining-keys query: for each part of the key, its NULL test and its text.
using RemainingKey = std::vector<std::pair<bool, std::string>>;

// The pending items that the keys of one batch hold: what the database deletes when every one of them is
// still an orphan.
int ItemsOf(const DeletePlan& plan, const OrphanDeleteBatch& batch);

// Marks the items of every key of the batch as deleted, telling the views once.
void MarkDeleted(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch);

// Marks the keys of the batch that its remaining-keys query did not list; the others stay as they are.
// remaining: pairs of (NULL test, key text) as that query returned them.
void MarkDeletedExcept(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch,
                       const std::vector<RemainingKey>& remaining);

// Marks the keys of the plan's batches pending again (after the deleted rows were put back).
void MarkPendingAgain(CResultsModel& model, const DeletePlan& plan, std::size_t batchCount);
