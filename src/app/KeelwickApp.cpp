#include "app/KeelwickApp.h"

#include <cassert>

#include "app/KeelwickDlg.h"
#include "dialogs/WaitDlg.h"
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
    m_query.reset();
    if (g_current == this) {
        g_current = nullptr;
    }
}

bool CKeelwickApp::InitInstance() {
    CKeelwickDlg dialog;
    m_mainWnd = &dialog;
    dialog.DoModal();
    m_mainWnd = nullptr;
    return false;
}

CDbQuery& CKeelwickApp::GetQuery() {
    if (!m_query) {
        m_query = std::make_unique<CDbQuery>(nullptr, &CWaitDlg::ReportTransportFailure, nullptr);
    }
    return *m_query;
}
