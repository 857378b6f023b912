// Planning the Delete of every row of a large results list: the list's key index (built on the first
// Delete) and the batches' statements, with the time and the resident memory it takes; beside it, in the
// same run, the index of the same key texts in a std::unordered_map, as the list kept it before.
//   delete_plan_bench [ROWS] [ROUNDS]   (default 1000000 rows, 3 rounds taken in turn)
#include <malloc.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/DeletePlan.h"
#include "app/KeyTextIndex.h"
#include "app/ResultsModel.h"
#include "gateway/ResultSet.h"

namespace {

// The heap in use now, in KiB: what a structure still alive holds, whatever the allocator reuses.
long HeapKiB() {
    return static_cast<long>(mallinfo2().uordblks / 1024);
}

CResultSet Result(int rows) {
    CResultSet result;
    result.ParseHeader("id\tparent_id\tlabel\t");
    for (int r = 1; r <= rows; ++r) {
        const std::string line =
            std::to_string(r) + "\t" + std::to_string(r + 10000000) + "\tchild " + std::to_string(r) + "\t";
        result.AddRow(line);
    }
    return result;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const int rows = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 1000000;
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 3;
    std::vector<int> all(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        all[static_cast<std::size_t>(i)] = i;
    }
    std::vector<double> planTimes, mapTimes, mapReleaseTimes, indexTimes;
    std::vector<long> indexKiB;
    std::vector<long> planKiB, mapKiB;
    std::size_t batches = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            CResultsModel model;
            model.Fill(Result(rows), "parent_id", true);
            const long before = HeapKiB();
            const auto start = std::chrono::steady_clock::now();
            OrphanDeleteRequest request{"child", "parent_id", "parent", "id", TYPE_INTEGER, "int(11)", true, {},
                                        "int(11)"};
            const DeletePlan plan = PlanDelete(model, all, std::move(request), 2 * 1024 * 1024);
            planTimes.push_back(Seconds(start));
            planKiB.push_back(HeapKiB() - before);  // the model keeps its key index
            batches = plan.batches.batches.size();
        }
        {
            CResultSet result = Result(rows);
            const long before = HeapKiB();
            const auto start = std::chrono::steady_clock::now();
            CKeyTextIndex index;
            index.Reserve(static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r) {
                result.SeekRow(r);
                index.FindOrAdd(result.ValueView(1), r);
            }
            indexTimes.push_back(Seconds(start));
            indexKiB.push_back(HeapKiB() - before);
        }
        {
            CResultSet result = Result(rows);
            const long before = HeapKiB();
            const auto start = std::chrono::steady_clock::now();
            std::unordered_map<std::string_view, std::int32_t> byText;
            byText.reserve(static_cast<std::size_t>(rows));
            for (int r = 0; r < rows; ++r) {
                result.SeekRow(r);
                byText.try_emplace(result.ValueView(1), static_cast<std::int32_t>(byText.size()));
            }
            mapTimes.push_back(Seconds(start));
            mapKiB.push_back(HeapKiB() - before);
            const auto release = std::chrono::steady_clock::now();
            byText = {};
            mapReleaseTimes.push_back(Seconds(release));
        }
    }
    const auto median = [](auto v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%d rows, every one selected, medians of %d rounds taken in turn:\n", rows, rounds);
    std::printf("  PlanDelete (key index and %zu statements): %.3f s, %ld KiB of heap kept\n", batches,
                median(planTimes), median(planKiB));
    std::printf("  the key texts in the list's flat index alone: %.3f s, %ld KiB\n", median(indexTimes),
                median(indexKiB));
    std::printf("  the same in a std::unordered_map (the index of before): %.3f s, %ld KiB, %.3f s to free\n",
                median(mapTimes), median(mapKiB), median(mapReleaseTimes));
    return 0;
}
