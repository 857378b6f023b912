/*
 * Builds the whole About box in the constructor with the shared template helpers, so DoModal only
 * has to run it.
 */
#include "dialogs/AboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "ui/Resources.h"
#include "dialogs/TemplateControls.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, DIALOG_FRAME) {
    const DialogUnits du = SetUpDialog(this, 100, QStringLiteral("About Keelwick"), 235, 55);

    QLabel* icon = MakeLabel(this, du, 128, QString(), 11, 17, 20, 20);
    // The label shows a picture and has no text, so a screen reader needs this name.
    icon->setAccessibleName(QStringLiteral("Keelwick icon"));
    icon->setPixmap(ApplicationPixmap(32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The full version, as --version and the package say it.
    MakeLabel(this, du, NO_ID, QStringLiteral("Keelwick Version " KEELWICK_VERSION), 40, 10, 119, 8);
    QPushButton* ok = MakeButton(this, du, 1, QStringLiteral("OK"), 178, 7, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

int CAboutDlg::DoModal() {
    // Returns Accepted after OK, Rejected after Esc or the close box.
    return exec();
}
