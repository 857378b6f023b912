#pragma once

#include <memory>

#include "schema/DbSchema.h"
#include "ui/AppContext.h"

class CDbQuery;
class QWidget;

// The application object: made once at start-up, it owns the schema catalog and the one gateway query
// object for the program's whole life. Every window and every worker reaches both through it.
class CKeelwickApp : public CAppContext {
  public:
    CKeelwickApp();
    ~CKeelwickApp() override;
    CKeelwickApp(const CKeelwickApp&) = delete;
    CKeelwickApp& operator=(const CKeelwickApp&) = delete;

    // The program-wide name and icon. The look is the platform's: its style and palette (a dark desktop
    // gives dark windows), or what the user chose with -style or QT_STYLE_OVERRIDE. Called once the
    // QApplication exists.
    static void SetUpApplication();

    // Runs the main window modally and returns false: the program ends with its main window.
    bool InitInstance();

    // The one query object, made on the first call. Takes no lock: while a wait box is open only its
    // worker calls it, otherwise only the user-interface thread.
    CDbQuery& GetQuery() override;
    CDbSchema& GetSchema() override { return m_schema; }

    // The window that owns the wait boxes and the dialogs; none outside InitInstance unless a test sets one.
    QWidget* GetMainWnd() const override { return m_mainWnd; }
    void SetMainWnd(QWidget* window) { m_mainWnd = window; }

    CDbSchema m_schema;

  private:
    // Declared after m_schema, so that it goes first at exit.
    std::unique_ptr<CDbQuery> m_query;
    QWidget* m_mainWnd = nullptr;
};

// The application object of this program (there is exactly one while it runs).
CKeelwickApp& KeelwickApp();
