#include "dialogs/AddRowDlg.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"
#include "statements/Statements.h"

namespace {

// Pixel geometry of the created rows, and of the sizes computed from them.
constexpr int kRowStep = 60;
constexpr int kLabelTop = 100;
constexpr int kLabelHeight = 16;
constexpr int kLeftLabel = 30;
constexpr int kLeftLabelWidth = 120;
constexpr int kLeftBoxWidth = 140;
constexpr int kLeftBoxHeight = 22;
constexpr int kRightLabel = 265;
constexpr int kRightLabelWidth = 135;
constexpr int kRightBoxWidth = 185;
constexpr int kRightBoxHeight = 20;
constexpr int kGroupWidth = 215;
constexpr int kGroupBase = 60;
constexpr int kDialogWidth = 575;
constexpr int kBelowGroups = 70;
constexpr int kMaxDialogHeight = 800;

QString RefusalText(const std::string& field, TypeClass typeClass) {
    const QString what = typeClass == TYPE_INTEGER
                             ? QStringLiteral("a whole number (digits with an optional + or -)")
                             : QStringLiteral("a number (digits with an optional sign, point and exponent)");
    return QStringLiteral("The text for the field %1 is not %2. Nothing was sent.")
        .arg(QString::fromStdString(field), what);
}

}  // namespace

CAddRowDlg::CAddRowDlg(CDbSchema& schema, CResultSet& result, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_schema(schema),
      m_result(result) {
    // Template order, which is also the tab order; the created controls follow.
    const DialogUnits units = SetUpDialog(this, 136, QStringLiteral("Add row"), 375, 161);
    auto* ok = MakeButton(this, units, 1, QStringLiteral("OK"), 318, 20, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAddRowDlg::OnOK);
    auto* cancel = MakeButton(this, units, 2, QStringLiteral("Cancel"), 318, 41, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The template gives the key labels 20 units, which cuts most field names; they take the width of
    // the key box below them, so that the operator can read which fields are joined.
    m_label1026 = MakeLabel(this, units, 1026, QStringLiteral("Field1"), 18, 27, 132, 8);
    m_label1027 = MakeLabel(this, units, 1027, QStringLiteral("Field2"), 174, 27, 132, 8);
    m_edit1020 = MakeEdit(this, units, 1020, QStringLiteral("Field1"), 18, 36, 132, 14);
    m_edit1020->setReadOnly(true);
    m_edit1021 = MakeEdit(this, units, 1021, QStringLiteral("Field2"), 174, 36, 132, 14);
    m_label1026->setBuddy(m_edit1020);
    m_label1027->setBuddy(m_edit1021);
    m_group1 = MakeGroupBox(this, units, QStringLiteral("Static"), 14, 17, 142, 47);
    m_group1->setObjectName(QStringLiteral("1028"));
    m_group2 = MakeGroupBox(this, units, QStringLiteral("Static"), 169, 17, 142, 47);
    m_group2->setObjectName(QStringLiteral("1029"));
    MakeLabel(this, units, NO_ID, QStringLiteral("="), 160, 39, 8, 8);
}

CAddRowDlg::~CAddRowDlg() = default;

int CAddRowDlg::DoModal() {
    OnInitDialog();
    return exec();
}

void CAddRowDlg::DoDataExchange(bool saveAndValidate) {
    if (saveAndValidate) {
        // Both key boxes are bound to the one string; the editable box is read last and wins.
        m_keyName1 = m_label1026->text().toStdString();
        m_keyName2 = m_label1027->text().toStdString();
        m_keyValue = m_edit1020->text().toStdString();
        m_keyValue = m_edit1021->text().toStdString();
        return;
    }
    m_label1026->setText(QString::fromStdString(m_keyName1));
    m_label1027->setText(QString::fromStdString(m_keyName2));
    m_edit1020->setText(QString::fromStdString(m_keyValue));
    m_edit1021->setText(QString::fromStdString(m_keyValue));
    m_label1026->setAccessibleName(m_label1026->text());
    m_label1027->setAccessibleName(m_label1027->text());
    m_edit1020->setAccessibleName(m_label1026->text());
    m_edit1021->setAccessibleName(m_label1027->text());
}

int CAddRowDlg::ResultColumn(int table1, int f) const {
    int column = 0;
    for (int i = 0; i < f; ++i) {
        if ((m_schema.GetFlags(table1, i) & SEL_TABLE1) != 0) {
            ++column;
        }
    }
    return column;
}

std::string CAddRowDlg::ResultValue(int column) const {
    // With the cursor on no row (the row number is not in the result) every value reads as empty.
    return m_result.GetValue(column);
}

bool CAddRowDlg::OnInitDialog() {
    DoDataExchange(false);
    if (m_field1 == NO_FIELD || m_field2 == NO_FIELD) {
        return false;
    }
    const int t1 = FieldRefTable(m_field1);
    const int k1 = FieldRefField(m_field1);
    const int t2 = FieldRefTable(m_field2);
    const int k2 = FieldRefField(m_field2);

    std::string name1;
    std::string name2;
    const int n1 = std::max(m_schema.GetTable(t1, name1), 0);
    const int n2 = std::max(m_schema.GetTable(t2, name2), 0);
    m_group1->setTitle(QString::fromStdString(name1));
    m_group1->setAccessibleName(m_group1->title());
    m_group2->setTitle(QString::fromStdString(name2));
    m_group2->setAccessibleName(m_group2->title());

    DestroyCreated();
    m_labels.reserve(static_cast<std::size_t>(n1 + n2));
    m_edits1.reserve(static_cast<std::size_t>(n1));
    m_edits2.reserve(static_cast<std::size_t>(n2));
    m_editFields.reserve(static_cast<std::size_t>(n2));

    std::string type;
    TypeClass typeClass = TYPE_OTHER;
    m_schema.GetField(t1, k1, m_keyName1, type, typeClass);
    m_schema.GetField(t2, k2, m_keyName2, type, typeClass);

    m_result.SeekRow(m_row);
    m_keyValue = ResultValue(ResultColumn(t1, k1));

    // One row per chosen field beside the key: its name over a box, the orphan row's value on the left
    // (for reference only), the field's default on the right (to edit).
    const RowGeometry left{kLeftLabel, kLeftLabelWidth, kLeftBoxWidth, kLeftBoxHeight};
    const RowGeometry right{kRightLabel, kRightLabelWidth, kRightBoxWidth, kRightBoxHeight};
    const QString side1 = QString::fromStdString(name1) + QStringLiteral(", table 1");
    const QString side2 = QString::fromStdString(name2) + QStringLiteral(", table 2");
    int rows1 = 0;
    for (int i = 0; i < n1; ++i) {
        if (i != k1 && (m_schema.GetFlags(t1, i) & SEL_TABLE1) != 0) {
            QLineEdit* box = CreateRow(left, rows1++, t1, i, ResultValue(ResultColumn(t1, i)), side1);
            box->setEnabled(false);
            m_edits1.push_back(box);
        }
    }
    const int height1 = kGroupBase + kRowStep * rows1;
    m_group1->resize(kGroupWidth, height1);

    int rows2 = 0;
    for (int j = 0; j < n2; ++j) {
        if (j != k2 && (m_schema.GetFlags(t2, j) & SEL_TABLE2) != 0) {
            m_edits2.push_back(CreateRow(right, rows2++, t2, j, m_schema.GetDefault(t2, j), side2));
            m_editFields.push_back(static_cast<std::uint16_t>(j));
        }
    }
    const int height2 = kGroupBase + kRowStep * rows2;
    m_group2->resize(kGroupWidth, height2);

    setFixedSize(kDialogWidth, std::min(std::max(height1, height2) + kBelowGroups, kMaxDialogHeight));
    DoDataExchange(false);
    return true;
}

QLineEdit* CAddRowDlg::CreateRow(const RowGeometry& at, int row, int table, int field,
                                 const std::string& text, const QString& side) {
    std::string name;
    std::string type;
    TypeClass typeClass = TYPE_OTHER;
    m_schema.GetField(table, field, name, type, typeClass);
    const int top = kLabelTop + kRowStep * row;
    auto* label = new QLabel(QString::fromStdString(name), this);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(label->text());
    label->setGeometry(at.left, top, at.labelWidth, kLabelHeight);
    label->show();
    m_labels.push_back(label);
    auto* box = new QLineEdit(QString::fromStdString(text), this);
    box->setGeometry(at.left, top + kLabelHeight, at.boxWidth, at.boxHeight);
    box->setCursorPosition(0);
    box->setAccessibleName(label->text());
    box->setAccessibleDescription(side);
    label->setBuddy(box);
    box->show();
    return box;
}

void CAddRowDlg::OnOK() {
    if (m_field1 == NO_FIELD || m_field2 == NO_FIELD) {
        // Shown without its fields there is no row to build: the dialog can only be cancelled.
        return;
    }
    const int t2 = FieldRefTable(m_field2);
    std::string type;
    InsertField key;
    m_schema.GetField(t2, FieldRefField(m_field2), key.name, type, key.typeClass);
    key.text = m_edit1021->text().toStdString();
    std::string table2;
    m_schema.GetTable(t2, table2);
    std::vector<InsertField> extra;
    extra.reserve(m_edits2.size());
    for (std::size_t b = 0; b < m_edits2.size() && b < m_editFields.size(); ++b) {
        InsertField field;
        m_schema.GetField(t2, m_editFields[b], field.name, type, field.typeClass);
        field.text = m_edits2[b]->text().toStdString();
        extra.push_back(std::move(field));
    }

    const RowInsert insert = BuildRowInsert(table2, key, extra);
    if (!insert.statement) {
        // Point at the refused box, so the operator can mend it; every text stays as it was typed.
        QLineEdit* refused = m_edit1021;
        TypeClass refusedClass = key.typeClass;
        if (insert.rejectedField != key.name) {
            for (std::size_t b = 0; b < extra.size(); ++b) {
                if (extra[b].name == insert.rejectedField) {
                    refused = m_edits2[b];
                    refusedClass = extra[b].typeClass;
                    break;
                }
            }
        }
        ShowMessage(this, QStringLiteral("Add row"), RefusalText(insert.rejectedField, refusedClass));
        refused->setFocus();
        refused->selectAll();
        return;
    }
    m_statement = *insert.statement;
    DoDataExchange(true);
    accept();
}

void CAddRowDlg::DestroyCreated() {
    for (QLabel* label : m_labels) {
        delete label;
    }
    for (QLineEdit* box : m_edits1) {
        delete box;
    }
    for (QLineEdit* box : m_edits2) {
        delete box;
    }
    m_labels.clear();
    m_edits1.clear();
    m_edits2.clear();
    m_editFields.clear();
}

void CAddRowDlg::done(int result) {
    // OK, Cancel, Esc and the close box all end here; the created controls go whichever way it closes.
    // A rejection must not leave a statement behind for the caller to send.
    if (result != QDialog::Accepted) {
        m_statement.clear();
    }
    DestroyCreated();
    QDialog::done(result);
}
