/*
 * Turns the selected items of the results list into a batched delete and carries the outcome back
 * to the model. PlanDelete comes first; the other functions read its plan, whose keys, itemsOfKey
 * and request.keys run in parallel. A batch is a range of positions in these lists, not of the
 * model's own key numbers, so the lists must not be reordered or shortened afterwards.
 */
#include "app/DeletePlan.h"

#include <utility>

DeletePlan PlanDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                      OrphanDeleteRequest request, std::size_t maxSqlBytes) {
    DeletePlan plan;
    // Without a key column the plan stays empty, with no batches.
    if (model.GetKeyColumn() == 0) {
        return plan;
    }
    // Items of one key share one value of the statement; a key counts once, at its first selected item.
    std::vector<bool> seen(static_cast<std::size_t>(model.GetKeyCount()), false);
    request.keys.clear();
    for (int item : selectedItems) {
        if (model.GetStatus(item) != ROW_PENDING) {
            continue;
        }
        const int key = model.KeyOf(item);
        if (key < 0 || seen[static_cast<std::size_t>(key)]) {
            continue;
        }
        seen[static_cast<std::size_t>(key)] = true;
        plan.keys.push_back(key);
        // Counts unselected items too. If two selected items share a key with 4 pending items and
        // a third has a key with 1, the plan holds 2 keys and 5 items.
        plan.itemsOfKey.push_back(model.CountPending(key));
        plan.items += plan.itemsOfKey.back();
        request.keys.push_back(DeleteKey{std::string(model.GetKeyText(item)), model.IsKeyNull(item)});
    }
    // Must come before the move, which empties the local request.
    plan.batches = BuildOrphanDeleteBatches(request, maxSqlBytes);
    plan.request = std::move(request);
    return plan;
}

int ItemsOf(const DeletePlan& plan, const OrphanDeleteBatch& batch) {
    int items = 0;
    for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
        items += plan.itemsOfKey[k];
    }
    return items;
}

void MarkDeleted(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch) {
    MarkDeletedExcept(model, plan, batch, {});
}

void MarkDeletedExcept(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch,
                       const std::vector<std::pair<bool, std::string>>& remaining) {
    std::vector<bool> kept(static_cast<std::size_t>(model.GetKeyCount()), false);
    for (const auto& [isNull, text] : remaining) {
        const int key = model.FindKey(text, isNull);
        // A returned key that the model doesn't know is ignored.
        if (key >= 0) {
            kept[static_cast<std::size_t>(key)] = true;
        }
    }
    for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
        const int key = plan.keys[k];
        if (!kept[static_cast<std::size_t>(key)]) {
            model.MarkKey(key, ROW_DELETED);
        }
    }
    model.FlushMarks();
}

void MarkPendingAgain(CResultsModel& model, const DeletePlan& plan, std::size_t batchCount) {
    // Stops at the end of the plan even if batchCount is larger.
    for (std::size_t b = 0; b < batchCount && b < plan.batches.batches.size(); ++b) {
        const OrphanDeleteBatch& batch = plan.batches.batches[b];
        for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
            model.MarkKey(plan.keys[k], ROW_PENDING);
        }
    }
    model.FlushMarks();
}
