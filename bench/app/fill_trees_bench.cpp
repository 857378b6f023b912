// How long the main window takes to refill both trees from a large catalog, and to paint them after.
//   fill_trees_bench [TABLES [FIELDS]]   (default 2000 tables of 12 fields)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"

int main(int argc, char* argv[]) {
    const int tables = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int fields = argc > 2 ? std::atoi(argv[2]) : 12;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    CKeelwickApp::SetUpApplication(false);
    CKeelwickApp app;

    static const char* const TYPES[] = {"int(11)", "varchar(40)", "decimal(10,2)", "text", "bigint(20)", "date"};
    app.m_schema.SetTableCount(tables);
    for (int t = 0; t < tables; ++t) {
        app.m_schema.SetTableName(t, "table_" + std::to_string(t));
        app.m_schema.SetFieldCount(t, fields);
        for (int f = 0; f < fields; ++f) {
            app.m_schema.SetField(t, f, "field_" + std::to_string(f), TYPES[f % 6], "");
        }
    }

    CKeelwickDlg dialog;
    app.SetMainWnd(&dialog);
    dialog.show();
    for (bool all : {false, true}) {
        if (all) {
            dialog.findChild<QCheckBox*>(QString::number(IDC_REAL))->setChecked(true);
            dialog.findChild<QCheckBox*>(QString::number(IDC_OTHER))->setChecked(true);
        }
        qint64 bestFill = -1;
        qint64 bestPaint = -1;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            dialog.FillTrees();
            const qint64 fill = clock.elapsed();
            clock.restart();
            (void)dialog.grab();
            const qint64 paint = clock.elapsed();
            bestFill = bestFill < 0 ? fill : std::min(bestFill, fill);
            bestPaint = bestPaint < 0 ? paint : std::min(bestPaint, paint);
        }
        std::printf("%d tables x %d fields, %s: FillTrees %lld ms, paint %lld ms (best of 5)\n", tables, fields,
                    all ? "all classes" : "*INT only", static_cast<long long>(bestFill),
                    static_cast<long long>(bestPaint));
    }
    return 0;
}
