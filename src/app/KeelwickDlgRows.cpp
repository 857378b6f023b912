// The integrity check and the row commands of the main window: the results list, its context menu,
// "Delete" and "Add".
#include <QMessageBox>

#include "app/KeelwickDlg.h"

void CKeelwickDlg::OnCheck() {
    QMessageBox::information(this, QStringLiteral("Keelwick"),
                             QStringLiteral("The check of orphan rows is not available in this build yet."));
}

void CKeelwickDlg::OnRClickList(const QPoint&) {}

void CKeelwickDlg::OnDelete() {}

void CKeelwickDlg::OnAdd() {}
