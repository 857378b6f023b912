// Sorting, copying and exporting a large results list, on Qt's offscreen platform, each measured against
// the request that brought the rows: a check of big_child.parent_id against big_parent.id through the
// sandbox's gateway (KEELWICK_SANDBOX_* from its env file).
//   build/bench/list_output_bench [copied rows]      bench/list_output starts a sandbox of its own
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/ResultsExport.h"
#include "app/ResultsList.h"
#include "gateway/DbQuery.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// A line of /proc/self/status in KiB (VmRSS: now, VmHWM: the peak since the last reset).
long StatusKiB(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(name) + 1);
        }
    }
    return -1;
}

// Starts the peak anew at what the process holds now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int copied = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* host = std::getenv("KEELWICK_SANDBOX_HOST");
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    const char* database = std::getenv("KEELWICK_SANDBOX_DATABASE");
    if (!host || !user || !password || !database) {
        std::fprintf(stderr, "list_output_bench: source a sandbox's env file first (bench/list_output)\n");
        return 2;
    }
    const ConnectionSettings settings{host, user, password, database};
    CDbQuery query(MakeCurlTransport(), nullptr, [settings] { return settings; });
    const std::string sql =
        "select a.id , a.parent_id , a.label , b.id from big_child a left join big_parent b on a.parent_id = "
        "b.id where b.id is null order by a.parent_id";
    Clock::time_point start = Clock::now();
    query.Query(sql);
    const double request = Seconds(start);
    if (!query.GetError().empty()) {
        std::fprintf(stderr, "list_output_bench: %s\n", query.GetError().c_str());
        return 1;
    }

    CResultsList list;
    list.resize(700, 200);
    list.show();
    const bool nullsKnown = query.KnowsNulls();
    list.Fill(query.TakeResult(), "parent_id", nullsKnown,
              {{'a', "id", "big_child", true},
               {'a', "parent_id", "big_child", true},
               {'a', "label", "big_child", false},
               {'b', "id", "big_parent", true}});
    (void)list.grab();
    const int rows = list.Model().GetItemCount();
    std::printf("request %.3f s for %d rows\n", request, rows);

    // Export first, while nothing else has raised the peak: what the export adds above the filled list.
    QTemporaryDir folder;
    const QString path = folder.filePath("rows.csv");
    const long heldBefore = StatusKiB("VmRSS:");
    ResetPeak();
    start = Clock::now();
    const QString error = ExportResults(nullptr, list.Model(), path, OutputFormat::Csv);
    const double exported = Seconds(start);
    const long peakDuring = StatusKiB("VmHWM:");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "list_output_bench: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::printf("export  %.3f s for %d rows to CSV, %lld bytes (%.3f of the request); peak %.1f MiB above the "
                "filled list\n",
                exported, rows, static_cast<long long>(QFile(path).size()), exported / request,
                static_cast<double>(peakDuring - heldBefore) / 1024.0);

    const struct {
        int column;
        Qt::SortOrder order;
        const char* what;
    } sorts[] = {{1, Qt::DescendingOrder, "by id (numbers), descending"},
                 {3, Qt::AscendingOrder, "by label (text)"},
                 {1, Qt::AscendingOrder, "by id again"}};
    for (const auto& s : sorts) {
        start = Clock::now();
        list.SortByColumn(s.column, s.order);
        (void)list.grab();
        const double took = Seconds(start);
        std::printf("sort    %.3f s %s, painted (%.3f of the request)\n", took, s.what, took / request);
    }

    // Every row selected: the selection comes through the sort as runs.
    list.selectAll();
    start = Clock::now();
    list.SortByColumn(1, Qt::DescendingOrder);
    (void)list.grab();
    const double sortSelected = Seconds(start);
    std::printf("sort    %.3f s by id, descending, with all %zu rows selected (%.3f of the request)\n", sortSelected,
                list.SelectedItems().size(), sortSelected / request);

    // The first rows of the sorted list, selected as a user would with Shift+click.
    list.selectionModel()->select(
        QItemSelection(list.Model().index(0, 0), list.Model().index(std::min(copied, rows) - 1, 5)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    start = Clock::now();
    list.CopySelection();
    const double copy = Seconds(start);
    std::printf("copy    %.3f s for %d selected rows to the clipboard (%.3f of the request)\n", copy,
                std::min(copied, rows), copy / request);
    return 0;
}
