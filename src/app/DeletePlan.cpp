#include "app/DeletePlan.h"

#include <utility>

DeletePlan PlanDelete(const CResultsModel& model, const std::vector<int>& selectedItems,
                      OrphanDeleteRequest request) {
    DeletePlan plan;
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
        plan.items += model.CountPending(key);
        request.keys.push_back(DeleteKey{std::string(model.GetKeyText(item)), model.IsKeyNull(item)});
    }
    plan.statement = BuildOrphanOnlyDelete(request);
    return plan;
}

void MarkDeleted(CResultsModel& model, const DeletePlan& plan) {
    for (int key : plan.keys) {
        model.MarkKey(key, ROW_DELETED);
    }
    model.FlushMarks();
}

std::string RemainingKeysQuery(const DeletePlan& plan) {
    // The delete's own join and key condition select the same rows; without its orphan test they are
    // the rows of those keys that are still there.
    static const std::string kDelete = "delete a from ";
    static const std::string kOrphanTest = " is null and ";
    if (!plan.statement.statement) {
        return {};
    }
    const std::string& statement = *plan.statement.statement;
    const std::size_t where = statement.find(" where b.");
    const std::size_t test = where == std::string::npos ? where : statement.find(kOrphanTest, where);
    const std::size_t on = statement.find(" b on a.");
    if (!statement.starts_with(kDelete) || test == std::string::npos || on == std::string::npos) {
        return {};
    }
    const std::size_t keyStart = on + 6;  // "a.<key1>"
    const std::size_t keyEnd = statement.find(" = b.", keyStart);
    if (keyEnd == std::string::npos) {
        return {};
    }
    const std::string key = statement.substr(keyStart, keyEnd - keyStart);
    return "select distinct " + key + " is null , cast( cast( " + key + " as char ) as binary ) from " +
           statement.substr(kDelete.size(), where - kDelete.size()) + " where " +
           statement.substr(test + kOrphanTest.size());
}

void MarkDeletedExcept(CResultsModel& model, const DeletePlan& plan,
                       const std::vector<std::pair<bool, std::string>>& remaining) {
    std::vector<bool> kept(static_cast<std::size_t>(model.GetKeyCount()), false);
    for (const auto& [isNull, text] : remaining) {
        const int key = model.FindKey(text, isNull);
        if (key >= 0) {
            kept[static_cast<std::size_t>(key)] = true;
        }
    }
    for (int key : plan.keys) {
        if (!kept[static_cast<std::size_t>(key)]) {
            model.MarkKey(key, ROW_DELETED);
        }
    }
    model.FlushMarks();
}
