/*
 * Turns a selection in the results list into delete batches, and later carries the outcome of
 * those batches back to the list. PlanKeys reduces the selected items to distinct pending keys,
 * whose positions are shared by the plan's keys, its itemsOfKey and the keys of the request. A
 * batch names a run of those positions by firstKey and keyCount, and the counting and marking
 * functions use that run to find the model's keys again. The model must therefore keep its key
 * numbers from planning until the last mark.
 */
#include "app/DeletePlan.h"

#include <utility>

namespace {

// Items of one key share one value of the statement; a key counts once, at its first selected item.
// Gives the first item of each key taken into the plan, in list order.
std::vector<int> PlanKeys(const CResultsModel& model, const std::vector<int>& selectedItems, DeletePlan& plan) {
    std::vector<int> firstItems;
    std::vector<bool> seen(static_cast<std::size_t>(model.GetKeyCount()), false);
    for (int item : selectedItems) {
        if (model.GetStatus(item) != ROW_PENDING) {
            continue;
        }
        const int key = model.KeyOf(item);
        // The test for a negative key comes first, because the key is then used as an index into
        // seen.
        if (key < 0 || seen[static_cast<std::size_t>(key)]) {
            continue;
        }
        seen[static_cast<std::size_t>(key)] = true;
        plan.keys.push_back(key);
        // The delete goes by value, so unselected items of the key count too: one selected item of
        // a key with three pending ones adds 3 to the total.
        plan.itemsOfKey.push_back(model.CountPending(key));
        plan.items += plan.itemsOfKey.back();
        firstItems.push_back(item);
    }
    return firstItems;
}

}  // namespace

DeletePlan PlanDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                      OrphanDeleteRequest request, std::size_t maxSqlBytes) {
    DeletePlan plan;
    // Without a key column the plan stays empty, with no batch to send.
    if (model.GetKeyColumn() == 0) {
        return plan;
    }
    request.keys.clear();
    for (int item : PlanKeys(model, selectedItems, plan)) {
        // The NULL flag travels beside the text, so that a NULL is not taken for a key with the
        // same text.
        request.keys.push_back(DeleteKey{std::string(model.GetKeyText(item)), model.IsKeyNull(item)});
    }
    plan.batches = BuildOrphanDeleteBatches(request, maxSqlBytes);
    plan.request = std::move(request);
    return plan;
}

DeletePlan PlanCompositeDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                               CompositeDeleteRequest composite, std::size_t maxSqlBytes) {
    DeletePlan plan;
    std::vector<int> columns{model.GetKeyColumn()};
    columns.insert(columns.end(), model.GetMoreKeyColumns().begin(), model.GetMoreKeyColumns().end());
    // Each key column needs its part in the record. As columns holds at least one entry, equal
    // sizes also mean that parts.front() below exists.
    if (model.GetKeyColumn() == 0 || columns.size() != composite.parts.size()) {
        return plan;
    }
    composite.keys.clear();
    for (int item : PlanKeys(model, selectedItems, plan)) {
        std::vector<DeleteKey> key;
        for (int column : columns) {
            key.push_back(DeleteKey{model.GetText(item, column), model.IsNullAt(item, column)});
        }
        composite.keys.push_back(std::move(key));
    }
    plan.batches = BuildCompositeDeleteBatches(composite, maxSqlBytes);
    plan.request.table1 = composite.table1;
    plan.request.table2 = composite.table2;
    plan.request.key1Name = composite.parts.front().key1Name;
    plan.request.key2Name = composite.parts.front().key2Name;
    plan.request.nullsKnown = composite.nullsKnown;
    // Moved last, since the lines above still read from composite.
    plan.composite = std::move(composite);
    return plan;
}

int ItemsOf(const DeletePlan& plan, const OrphanDeleteBatch& batch) {
    int items = 0;
    // With firstKey 2 and keyCount 3 this adds up positions 2, 3 and 4.
    for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
        items += plan.itemsOfKey[k];
    }
    return items;
}

void MarkDeleted(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch) {
    // With nothing listed as remaining, no key is kept and the whole batch is marked.
    MarkDeletedExcept(model, plan, batch, {});
}

void MarkDeletedExcept(CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch,
                       const std::vector<RemainingKey>& remaining) {
    std::vector<bool> kept(static_cast<std::size_t>(model.GetKeyCount()), false);
    for (const RemainingKey& parts : remaining) {
        // A row without parts names no key, and front() below needs at least one.
        if (parts.empty()) {
            continue;
        }
        // The pair holds the NULL test first, while FindKey takes the text first, hence the
        // swapped order.
        const int key = parts.size() == 1 ? model.FindKey(parts.front().second, parts.front().first)
                                          : model.FindKeyOf(parts);
        // A remaining key that the model does not find is passed over.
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
    // Only the first batchCount batches are reset, and a count beyond the plan's batches stops at
    // the last one.
    for (std::size_t b = 0; b < batchCount && b < plan.batches.batches.size(); ++b) {
        const OrphanDeleteBatch& batch = plan.batches.batches[b];
        for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
            model.MarkKey(plan.keys[k], ROW_PENDING);
        }
    }
    model.FlushMarks();
}
