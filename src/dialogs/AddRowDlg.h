#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/ResultSet.h"
#include "schema/DbSchema.h"
#include "statements/Statements.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QScrollArea;

// Composes the row that Add inserts into table 2 for one orphan row: the key value twice (as the
// orphan row has it, and editable for table 2), the other chosen table-1 values for reference, and one
// box per chosen table-2 field, prefilled with its default, followed by the fields that an insert cannot
// do without (NOT NULL without a default). OK builds the insert statement; Cancel skips this row of a
// series and Stop (or the close box) ends the series.
class CAddRowDlg : public QDialog {
    Q_OBJECT

  public:
    // result: the check's result, in which m_row is looked up.
    CAddRowDlg(CDbSchema& schema, CResultSet& result, QWidget* parent = nullptr);
    ~CAddRowDlg() override;

    // OK (QDialog::Accepted), Cancel (QDialog::Rejected) or STOPPED.
    int DoModal();
    static constexpr int STOPPED = 2;

    // Where this row stands in the Add's series, for the caption ("Add row 3 of 120"); a series of one
    // row keeps the plain caption.
    int m_seriesItem = 0;
    int m_seriesCount = 0;

    FieldRef m_field1 = NO_FIELD;
    FieldRef m_field2 = NO_FIELD;
    int m_row = 0;
    std::string m_keyName1;
    std::string m_keyName2;
    std::string m_keyValue;
    QGroupBox* m_group1 = nullptr;
    QGroupBox* m_group2 = nullptr;
    std::vector<QLabel*> m_labels;
    std::vector<QLineEdit*> m_edits1;
    std::vector<QLineEdit*> m_edits2;
    std::vector<std::uint16_t> m_editFields;
    std::string m_statement;
    // After OK: the key that went into the statement, and whether the operator typed it. Unedited, it
    // is the orphan row's own bytes, whatever the box could show of them.
    std::string m_insertedKey;
    bool m_keyEdited = false;
    // One per box of m_edits2: its "NULL" check box, or nullptr for a field that takes no NULL.
    std::vector<QCheckBox*> m_nulls;

    // Builds the statement; ends the dialog with OK only when there is one.
    void OnOK();

    // Sets the dialog up from the members; DoModal runs it before the dialog's loop starts.
    bool OnInitDialog();

  protected:
    // true: members into controls; false: controls into members.
    void DoDataExchange(bool saveAndValidate);
    void done(int result) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct RowGeometry {
        int left;
        int labelWidth;
        int boxWidth;
        int boxHeight;
    };
    // The label and box of one chosen field, in row row of its side; the box shows text.
    QLineEdit* CreateRow(const RowGeometry& at, int row, int table, int field, const std::string& text,
                         const QString& side, const QString& mark = QString());
    // A box of table 2 for field j: its default (NULL as the check box's state), its NULL check box.
    void CreateTable2Row(const RowGeometry& at, int row, int table, int field, bool required,
                         const QString& side);
    // The value of box b as the insert takes it.
    InsertField BoxField(std::size_t b, int table) const;
    // Shows the orphan row's key in both key boxes; the editable one is read-only when it cannot hold
    // those bytes as they are.
    void ShowKey();
    // Result column of field f of table 1: the chosen table-1 fields before it.
    int ResultColumn(int table1, int f) const;
    std::string ResultValue(int column) const;
    void DestroyCreated();

    // What a box of table 2 held when the dialog opened: left so, it sends DEFAULT.
    struct BoxStart {
        QString text;
        bool null = false;
        bool hasDefault = true;
    };
    std::vector<BoxStart> m_starts;
    std::vector<bool> m_required;  // one per box of m_edits2: a field the insert cannot do without
    std::string m_keyBytes;  // the orphan row's key, exactly
    QString m_keyShown;      // what box 1021 showed of it
    bool m_stopped = false;

    CDbSchema& m_schema;
    CResultSet& m_result;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_rows = nullptr;  // inside m_scroll: everything but the buttons
    QLabel* m_label1026;
    QLabel* m_label1027;
    QLineEdit* m_edit1020;
    QLineEdit* m_edit1021;
};
