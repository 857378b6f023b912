// The results list with a large check, on Qt's offscreen platform.
//   build/bench/results_list_bench check    a check of big_child.parent_id against big_parent.id through
//                                               the sandbox's gateway (KEELWICK_SANDBOX_* from its env file):
//                                               the request, the list filled and painted, Delete of all rows
//                                               planned and marked (nothing is sent)
//   build/bench/results_list_bench scroll [rows]   a made-up result of rows rows: painting the list at its
//                                               top and at its last row
// bench/results_list runs both against a sandbox of its own.
#include <sys/resource.h>

#include <QApplication>
#include <QScrollBar>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/DeletePlan.h"
#include "app/ResultsList.h"
#include "gateway/DbQuery.h"
#include "statements/Statements.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// ru_maxrss is in KiB on Linux and is the highest value since the process started. It does not
// fall when memory is freed, so a later figure includes every earlier peak, and only the growth
// between two readings tells what a step added.
long PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Shows the list at item and renders it at once, as the first frame after a scroll.
double PaintAt(CResultsList& list, int item) {
    // The clock starts before the scroll, so the figure covers both moving to the row and
    // rendering it.
    const Clock::time_point start = Clock::now();
    list.scrollTo(list.Model().index(item, 1), QAbstractItemView::PositionAtCenter);
    (void)list.grab();
    return Seconds(start);
}

// Runs the steps in the order a user would: request, fill, select, plan, mark. Returns 2 where the
// environment is incomplete, 1 where the query fails and 0 once the figures are printed.
int Check() {
    const char* host = std::getenv("KEELWICK_SANDBOX_HOST");
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    const char* database = std::getenv("KEELWICK_SANDBOX_DATABASE");
    if (!host || !user || !password || !database) {
        std::fprintf(stderr, "results_list_bench: source a sandbox's env file first (bench/results_list)\n");
        return 2;
    }
    const ConnectionSettings settings{host, user, password, database};
    CDbQuery query(MakeCurlTransport(), nullptr, [settings] { return settings; });
    // The left join gives b.id as null where no parent matches, and the where clause keeps just
    // those rows. A child whose parent_id is itself null is among them, since null equals nothing.
    const std::string sql =
        "select a.id , a.parent_id , a.label , b.id from big_child a left join big_parent b on a.parent_id = "
        "b.id "
        "where b.id is null order by a.parent_id";

    Clock::time_point start = Clock::now();
    query.Query(sql);
    const double request = Seconds(start);
    if (!query.GetError().empty()) {
        std::fprintf(stderr, "results_list_bench: %s\n", query.GetError().c_str());
        return 1;
    }
    // Read before the list exists, so that the reading after the fill can be compared with it.
    const long rssAfterReply = PeakRssMiB();

    CResultsList list;
    list.resize(700, 200);
    list.show();
    start = Clock::now();
    // Asked before the call below and not within it: C++ leaves the order of arguments open, so
    // TakeResult() could otherwise run first.
    const bool nullsKnown = query.KnowsNulls();
    list.Fill(query.TakeResult(), "parent_id", nullsKnown);
    (void)list.grab();
    const double fill = Seconds(start);
    const int items = list.Model().GetItemCount();
    const long rssAfterFill = PeakRssMiB();
    const double last = PaintAt(list, items - 1);

    // Selecting happens before the clock starts, but SelectedItems() is called inside the timed
    // part, so collecting the selection counts towards the Delete.
    list.selectAll();
    start = Clock::now();
    // Describes the same relation as the query above, big_child.parent_id against big_parent.id,
    // and carries the same nullsKnown the list was filled with. If the names or types differed
    // from the query, the planned statements would not match the rows shown.
    OrphanDeleteRequest record;
    record.table1 = "big_child";
    record.key1Name = "parent_id";
    record.table2 = "big_parent";
    record.key2Name = "id";
    record.keyClass = TYPE_INTEGER;
    record.keyType = "int(11)";
    record.nullsKnown = nullsKnown;
    record.key2Type = "int(11)";
    const DeletePlan plan = PlanDelete(list.Model(), list.SelectedItems(), record);
    std::size_t bytes = 0;
    // Each batch is marked in the list as if its statement had succeeded. The statements
    // themselves are only measured for their length.
    for (const OrphanDeleteBatch& batch : plan.batches.batches) {
        MarkDeleted(list.Model(), plan, batch);
        bytes += batch.statement.size();
    }
    (void)list.grab();
    // Taken after the grab, so the figure holds planning, marking and the repaint of the marked
    // rows.
    const double del = Seconds(start);

    std::printf("request %.3f s (%d rows, peak %ld MiB after the reply)\n", request, items, rssAfterReply);
    std::printf(
        "fill    %.4f s to a filled, painted list (%.4f of the request); last row painted in %.4f s\n", fill,
        fill / request, last);
    std::printf(
        "delete  %.4f s to plan %zu keys, build the statements (%zu bytes in %zu) and mark %d rows (%.4f of "
        "the request)\n",
        del, plan.keys.size(), bytes, plan.batches.batches.size(), plan.items, del / request);
    std::printf("peak    %ld MiB after the fill, %ld MiB after the Delete\n", rssAfterFill, PeakRssMiB());
    return 0;
}

// Builds its result in memory, so no gateway or environment is needed, and times single frames at
// three depths of the list.
int Scroll(int rows) {
    CResultSet result;
    result.ParseHeader("id\tparent_id\tlabel\t");
    char line[96];
    for (int n = 0; n < rows; ++n) {
        // Each field ends with a tab, the last one too, like the header above: n = 0 gives "1",
        // "1" and "child 1", each followed by a tab. With the largest int the line takes 39
        // characters, well within the 96 of the buffer.
        const int length = std::snprintf(line, sizeof line, "%d\t%d\tchild %d\t", n + 1, n + 1, n + 1);
        result.AddRow(std::string_view(line, static_cast<std::size_t>(length)));
    }
    CResultsList list;
    list.resize(700, 200);
    list.show();
    // The rows are already built and the list is already shown, so only the fill and the first
    // painting are timed. The result is moved in and must not be used afterwards.
    Clock::time_point start = Clock::now();
    list.Fill(std::move(result), "parent_id", false);
    (void)list.grab();
    const double fill = Seconds(start);
    // Warm the font caches before the measured frames.
    PaintAt(list, 10);
    // With a million rows the three frames are at items 10, 500000 and 999999. A last/top ratio
    // near 1 means that the cost of a frame does not grow with its position.
    const double top = PaintAt(list, 10);
    const double middle = PaintAt(list, rows / 2);
    const double last = PaintAt(list, rows - 1);
    std::printf(
        "rows %d: fill %.4f s; one frame at row 10 %.5f s, at the middle %.5f s, at the last row %.5f s "
        "(last/top %.2f)\n",
        rows, fill, top, middle, last, last / top);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    // Any word other than check leads to the scroll run, which is also the default. The row count
    // is taken from the second argument, so it can only be given after a mode.
    const std::string what = argc > 1 ? argv[1] : "scroll";
    if (what == "check") {
        return Check();
    }
    return Scroll(argc > 2 ? std::atoi(argv[2]) : 1000000);
}
