#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "statements/DeletedRows.h"

class QLabel;
class QPushButton;
class QTreeWidget;

// Every copy of deleted rows in the copies' folder, newest first (time, database, table, rows, file), and
// "Restore", which puts the chosen one back. A copy of another database than the settings name, or one
// that is not whole, is listed but not restored, with the reason.
class CDeletedRowsDlg : public QDialog {
    Q_OBJECT

  public:
    enum Column { TIME, DATABASE, TABLE, ROWS, FILE, COLUMN_COUNT };

    // folder: where the copies are; database: the one the settings name, the only one restored into.
    CDeletedRowsDlg(std::string folder, std::string database, QWidget* parent = nullptr);
    ~CDeletedRowsDlg() override;

    // Puts one copy back and says how it went; the main window supplies it, as it knows which Delete a
    // copy belongs to (and runs it behind the wait box).
    std::function<RestoreResult(const DeletedRowsCopy& copy)> m_restore;

    int DoModal();
    // Reads the folder again and fills the list; the copy at path stays chosen when it is still there.
    void Refill(const std::string& path = {});

    QTreeWidget* List() const { return m_list; }

  private:
    void OnCurrentChanged();
    void OnRestore();
    const DeletedRowsCopy* Chosen() const;

    std::string m_folder;
    std::string m_database;
    std::vector<DeletedRowsCopy> m_copies;
    QTreeWidget* m_list = nullptr;
    QLabel* m_state = nullptr;
    QPushButton* m_restoreButton = nullptr;
    QPushButton* m_close = nullptr;
};
