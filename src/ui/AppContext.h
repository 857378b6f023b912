#pragma once

class CDbQuery;
class CDbSchema;
class QWidget;

// What the dialogs need of the application object, without knowing it: the window that owns their
// boxes, the one query object and the catalog. The application registers itself as the one context while
// it lives; a dialog asks AppContext() at the time it needs one of them.
class CAppContext {
  public:
    CAppContext();
    virtual ~CAppContext();
    CAppContext(const CAppContext&) = delete;
    CAppContext& operator=(const CAppContext&) = delete;

    virtual CDbQuery& GetQuery() = 0;
    virtual CDbSchema& GetSchema() = 0;
    virtual QWidget* GetMainWnd() const = 0;
};

// The context registered now (there is exactly one while the program runs).
CAppContext& AppContext();
