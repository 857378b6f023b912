// How long the main window takes to refill both trees from a large catalog, and to paint them after.
//   fill_trees_bench [TABLES [FIELDS]]   a made-up catalog (default 2000 tables of 12 fields)
//   fill_trees_bench --gateway           "Update" against the gateway of $KEELWICK_SANDBOX_* (the wait box,
//                                        the structure load, then the refill), e.g. after adding tables
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "settings/ConnectionSettings.h"

namespace {

// Fills the schema with tables times fields made-up entries. Both counts must be above zero, which
// main checks before it calls this. Each count is set before the entries it covers are written.
void MakeCatalog(CDbSchema& schema, int tables, int fields) {
    static const char* const TYPES[] = {"int(11)", "varchar(40)", "decimal(10,2)",
                                        "text",    "bigint(20)",  "date"};
    schema.SetTableCount(tables);
    for (int t = 0; t < tables; ++t) {
        schema.SetTableName(t, "table_" + std::to_string(t));
        schema.SetFieldCount(t, fields);
        for (int f = 0; f < fields; ++f) {
            // The types repeat every six fields, so the mix does not depend on the table: with 12
            // fields, 0, 4, 6 and 10 are int or bigint in every table, and the other eight are
            // not.
            schema.SetField(t, f, "field_" + std::to_string(f), TYPES[f % 6], "");
        }
    }
}

int Gateway(CKeelwickApp& app, CKeelwickDlg& dialog) {
    const char* host = std::getenv("KEELWICK_SANDBOX_HOST");
    const char* user = std::getenv("KEELWICK_SANDBOX_USER");
    const char* password = std::getenv("KEELWICK_SANDBOX_PASSWORD");
    const char* database = std::getenv("KEELWICK_SANDBOX_DATABASE");
    if (!host || !user || !password || !database) {
        std::fprintf(stderr, "fill_trees_bench: source a sandbox's env file first (KEELWICK_SANDBOX_*)\n");
        return 2;
    }
    // The directory has to outlive OnUpdate, and it is removed with its contents when this
    // function returns. The variable is set before the settings are written, so that a
    // configuration path taken from XDG_CONFIG_HOME leads here and not to the user's own folder.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    WriteConnectionSettings(ConnectionSettings{host, user, password, database});
    QElapsedTimer clock;
    clock.start();
    dialog.OnUpdate();
    std::printf("Update through the gateway: %d tables loaded and both trees filled in %lld ms\n",
                app.m_schema.GetTableCount(), static_cast<long long>(clock.elapsed()));
    return 0;
}

// The process's resident memory now, from /proc/self/statm.
long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        // The first two numbers of statm are the total and the resident size, both in pages. A
        // file that cannot be opened or parsed gives 0.
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    // With pages of 4096 bytes the factor is 4, so 1000 resident pages come out as 4000 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool gateway = argc > 1 && std::strcmp(argv[1], "--gateway") == 0;
    // With --gateway the first argument is no count, so the default stands and passes the check
    // below.
    const int tables = argc > 1 && !gateway ? std::atoi(argv[1]) : 2000;
    const int fields = argc > 2 ? std::atoi(argv[2]) : 12;
    if (tables <= 0 || fields <= 0) {
        // --help, or a count that is no number, would otherwise time an empty catalog.
        std::fprintf(stderr,
                     "usage: fill_trees_bench [TABLES [FIELDS]]   a made-up catalog (default 2000 x 12)\n"
                     "       fill_trees_bench --gateway           Update against $KEELWICK_SANDBOX_*\n");
        return 2;
    }
    // QApplication picks its platform plugin while it is constructed, so this must come before it.
    // A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    CKeelwickApp::SetUpApplication();
    CKeelwickApp app;
    CKeelwickDlg dialog;
    app.SetMainWnd(&dialog);
    dialog.show();
    if (gateway) {
        return Gateway(app, dialog);
    }

    MakeCatalog(app.m_schema, tables, fields);
    for (bool all : {false, true}) {
        // Read before the boxes are ticked, so memory taken by ticking them counts in the growth
        // too.
        const long rssBefore = ResidentKiB();
        if (all) {
            // The boxes are found by object name, which is the control's number as decimal text.
            // They stay ticked after this pass, so the timings with open tables further down also
            // cover all classes.
            dialog.findChild<QCheckBox*>(QString::number(IDC_REAL))->setChecked(true);
            dialog.findChild<QCheckBox*>(QString::number(IDC_OTHER))->setChecked(true);
        }
        // -1 stands for no run yet, because 0 ms is a possible result of a fast fill.
        qint64 bestFill = -1;
        qint64 bestPaint = -1;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            dialog.FillTrees();
            const qint64 fill = clock.elapsed();
            // Rendering the dialog with grab() paints it at once, without an event loop, so the
            // clock covers the whole paint.
            clock.restart();
            (void)dialog.grab();
            const qint64 paint = clock.elapsed();
            bestFill = bestFill < 0 ? fill : std::min(bestFill, fill);
            bestPaint = bestPaint < 0 ? paint : std::min(bestPaint, paint);
        }
        int items = 0;
        for (QTreeWidget* tree : dialog.findChildren<QTreeWidget*>()) {
            for (int t = 0; t < tree->topLevelItemCount(); ++t) {
                // A table counts as one item plus one for each field under it: 13 for a table
                // shown with 12 fields. Items of all the dialog's trees are added up.
                items += 1 + tree->topLevelItem(t)->childCount();
            }
        }
        const long rssAfter = ResidentKiB();
        // Milliseconds times 1000 over the items gives microseconds: 26 ms for 52000 items is 0.50
        // us. Without items both figures print as 0 instead of dividing by zero.
        std::printf("%d tables x %d fields, %s: FillTrees %lld ms, paint %lld ms (best of 5); %d items, "
                    "%.2f us and %.0f bytes an item (resident growth)\n",
                    tables, fields, all ? "all classes" : "*INT only", static_cast<long long>(bestFill),
                    static_cast<long long>(bestPaint), items, items ? bestFill * 1000.0 / items : 0.0,
                    items ? (rssAfter - rssBefore) * 1024.0 / items : 0.0);
    }
    // Every table open: a find text that fields of every table hold, so that every table opens to show
    // them, and a refill with the tables left open.
    for (const char* find : {"field_1", ""}) {
        QElapsedTimer clock;
        clock.start();
        if (*find) {
            // No event loop runs before the clock is read, so the time holds what the two text
            // changes do directly, in both trees.
            dialog.findChild<QLineEdit*>(QStringLiteral("find1"))->setText(QString::fromLatin1(find));
            dialog.findChild<QLineEdit*>(QStringLiteral("find2"))->setText(QString::fromLatin1(find));
        } else {
            // The find texts of the pass before are still in place during this refill.
            dialog.FillTrees();
        }
        const qint64 fill = clock.elapsed();
        int open = 0;
        for (QTreeWidget* tree : dialog.findChildren<QTreeWidget*>()) {
            for (int t = 0; t < tree->topLevelItemCount(); ++t) {
                // Adds 1 for an expanded table, in each tree separately, so a table open in two
                // trees counts twice.
                open += tree->topLevelItem(t)->isExpanded();
            }
        }
        std::printf("%d tables x %d fields, all classes, %s: %lld ms, %d tables open\n", tables, fields,
                    *find ? "find text in every table" : "refilled with them open", static_cast<long long>(fill),
                    open);
    }
    return 0;
}
