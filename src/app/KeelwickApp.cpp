/*
 * Keeps the one application object within reach of the whole program and runs the main window from
 * it. The constructor registers the object in g_current, so it must exist before KeelwickApp() is
 * first called.
 */
#include "app/KeelwickApp.h"

#include <cassert>

#include <QApplication>
#include <QTimer>

#include "app/KeelwickDlg.h"
#include "ui/Resources.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TemplateStyle.h"
#include "dialogs/WaitDlg.h"
#include "settings/ConnectionSettings.h"
#include "gateway/DbQuery.h"

namespace {

CKeelwickApp* g_current = nullptr;

}  // namespace

CKeelwickApp& KeelwickApp() {
    assert(g_current != nullptr);
    return *g_current;
}

CKeelwickApp::CKeelwickApp() {
    g_current = this;
}

CKeelwickApp::~CKeelwickApp() {
    // Ends the query object while g_current is still set, so KeelwickApp() still answers during
    // its destruction.
    m_query.reset();
    // An object constructed later has taken over g_current, and then it is left alone.
    if (g_current == this) {
        g_current = nullptr;
    }
}

void CKeelwickApp::SetUpApplication() {
    QApplication::setApplicationName(QString::fromLatin1(APPLICATION_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KEELWICK_VERSION));
    QApplication::setWindowIcon(ApplicationIcon());
    QApplication::setDesktopFileName(QStringLiteral("keelwick"));
    UseTemplateStyle();
}

bool CKeelwickApp::InitInstance() {
    CKeelwickDlg dialog;
    m_mainWnd = &dialog;
    // Said at once, over the open window, rather than only at the first request, which it would refuse.
    QTimer::singleShot(0, &dialog, [&dialog] {
        const std::string reason = UntrustedProfileReason(DefaultProfilePath());
        if (!reason.empty()) {
            ShowError(&dialog, QString::fromStdString(reason));
        }
    });
    // Blocks until the window closes; the zero timer above fires in its event loop.
    dialog.DoModal();
    // The dialog lives on this stack frame, so the pointer is cleared before it goes.
    m_mainWnd = nullptr;
    return false;
}

CDbQuery& CKeelwickApp::GetQuery() {
    if (!m_query) {
        m_query = std::make_unique<CDbQuery>(nullptr, &CWaitDlg::ReportTransportFailure, nullptr);
    }
    return *m_query;
}
