#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "schema/DbSchema.h"
#include "scan/Scan.h"
#include "scan/ScanCounts.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

// Every relationship of the catalog at once: the foreign keys the server declares and the candidates that
// the names imply, each with what the data says of it. Choosing a line (double-click, Enter or "Check")
// ends the dialog with that pair, for the main window to check.
class CRelationshipsDlg : public QDialog {
    Q_OBJECT

  public:
    // The columns of the list, in order.
    enum Column { FROM, TO, RULE, FROM_TYPE, TO_TYPE, TYPES, ROWS, NULLS, NONES, ORPHANS, MATCHED, COLUMN_COUNT };

    explicit CRelationshipsDlg(const CDbSchema& schema, QWidget* parent = nullptr);
    ~CRelationshipsDlg() override;

    // Finds the relationships and counts them behind the wait box; false when the operator cancelled
    // (nothing to show) or the counting could not start (said in a message box).
    bool Count();
    // Shows what Count found and runs the dialog.
    int DoModal();

    // The chosen pair once the dialog has ended with a line; NO_FIELD otherwise.
    FieldRef m_from = NO_FIELD;
    FieldRef m_to = NO_FIELD;

    QTreeWidget* List() const { return m_list; }
    QSpinBox* MinimumMatched() const { return m_minimum; }
    // "Sort by": the keyboard's way to what a click on a header does.
    QComboBox* SortChoice() const { return m_sortBy; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FillList();
    void ApplyFilter();
    void OnCurrentChanged();
    void OnCheckLine();
    void OnSortChosen(int choice);
    void ShowSortChoice();
    void Relayout();
    // The line of an item: an index into m_candidates, or -1 for a key that cannot be checked.
    static int LineOf(const QTreeWidgetItem* item);

    const CDbSchema& m_schema;
    std::vector<ScanCandidate> m_candidates;
    std::vector<ScanCount> m_counts;
    std::string m_tooMany;  // why the naming rules' candidates are missing, when they are

    QTreeWidget* m_list = nullptr;
    QSpinBox* m_minimum = nullptr;
    QLabel* m_shown = nullptr;
    QPushButton* m_check = nullptr;
    QPushButton* m_close = nullptr;
    QComboBox* m_sortBy = nullptr;
    QLabel* m_sortLabel = nullptr;
    QLabel* m_atLeast = nullptr;
    QSize m_least;
    QRect m_listRect;  // at the least size
    struct Below {
        QWidget* widget;
        QRect rect;  // at the least size
        bool followsRight;
    };
    std::vector<Below> m_below;
};
