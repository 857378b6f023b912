#pragma once

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/ResultSet.h"
#include "schema/DbSchema.h"

class QGroupBox;
class QLabel;
class QLineEdit;

// Composes the row that Add inserts into table 2 for one orphan row: the key value twice (as the
// orphan row has it, and editable for table 2), the other chosen table-1 values for reference, and one
// box per chosen table-2 field, prefilled with its default. OK builds the insert statement.
class CAddRowDlg : public QDialog {
    Q_OBJECT

  public:
    // result: the check's result, in which m_row is looked up.
    CAddRowDlg(CDbSchema& schema, CResultSet& result, QWidget* parent = nullptr);
    ~CAddRowDlg() override;

    int DoModal();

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

    // Builds the statement; ends the dialog with OK only when there is one.
    void OnOK();

    // Sets the dialog up from the members; DoModal runs it before the dialog's loop starts.
    bool OnInitDialog();

  protected:
    // true: members into controls; false: controls into members.
    void DoDataExchange(bool saveAndValidate);
    void done(int result) override;

  private:
    struct RowGeometry {
        int left;
        int labelWidth;
        int boxWidth;
        int boxHeight;
    };
    // The label and box of one chosen field, in row row of its side; the box shows text.
    QLineEdit* CreateRow(const RowGeometry& at, int row, int table, int field, const std::string& text,
                         const QString& side);
    // Result column of field f of table 1: the chosen table-1 fields before it.
    int ResultColumn(int table1, int f) const;
    std::string ResultValue(int column) const;
    void DestroyCreated();

    CDbSchema& m_schema;
    CResultSet& m_result;
    QLabel* m_label1026;
    QLabel* m_label1027;
    QLineEdit* m_edit1020;
    QLineEdit* m_edit1021;
};
