#pragma once

#include <QByteArray>
#include <QTableView>

#include <string>
#include <vector>

#include "app/ResultsModel.h"

class QLabel;

// The number of rows as the list's foot says it: "No orphan rows.", "1 orphan row", "100,000 orphan rows".
QString RowCountText(int rows);

// Control 1003 of the main window: report view over a CResultsModel, whole-row and multiple selection,
// selection shown only while the list has the focus. A click on a value column's header sorts by it, a
// second click reverses; the foot of the list says how many rows it holds.
class CResultsList : public QTableView {
  public:
    explicit CResultsList(QWidget* parent = nullptr);

    CResultsModel& Model() { return m_model; }
    const CResultsModel& Model() const { return m_model; }
    // Replaces the list's columns and items by the check's result and fits the column widths to the
    // first rows.
    void Fill(CResultSet result, const std::string& keyName, bool nullsKnown,
              const std::vector<OutputColumn>& columns = {});
    // No columns, no items and no foot: the list as it is before the first check.
    void Clear();
    // Selected items in list order.
    std::vector<int> SelectedItems() const;
    bool HasSelection() const;
    // The selection mark: the list position of the anchor of the current selection, -1 when there is none.
    int SelectionMark() const;
    // Sorts as a click on the column's header does, keeping the selected items selected.
    void SortByColumn(int column, Qt::SortOrder order);
    // The selected rows with a header line, as TAB-separated text (the command line's --format tsv).
    std::string SelectionAsTsv() const;
    // Puts SelectionAsTsv on the clipboard; nothing when no row is selected.
    void CopySelection();
    QLabel* RowCountLabel() const { return m_rowCount; }
    // Selects the row the cursor stands on (the first row when it stands nowhere) while nothing is
    // selected: what the keyboard's row commands act on.
    void SelectCurrentRowIfNone();

    // The header's state (column widths, order) with the names of the columns it belongs to, for the
    // window to keep between runs; empty while the list has no columns.
    QByteArray SaveHeaderState() const;
    // Takes a state from SaveHeaderState; it applies to the first Fill (or the filled list) whose columns
    // carry the same names.
    void RestoreHeaderState(const QByteArray& state);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    bool viewportEvent(QEvent* event) override;
    void updateGeometries() override;

  private:
    void OnHeaderClicked(int section);
    void FitColumnWidths();
    void PlaceRowCount();
    void ApplyHeaderState();

    CResultsModel m_model;
    QByteArray m_headerState;
    QLabel* m_rowCount = nullptr;
    // The focus came in and put the current item on the first row without selecting it: the next move
    // down selects that row instead of skipping it.
    bool m_currentUnselectedFromFocus = false;
};
