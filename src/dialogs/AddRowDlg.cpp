#include "dialogs/AddRowDlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"
#include "statements/RenderValue.h"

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
// The "NULL" check box of a table-2 row sits on its label's line, over the box's right end.
constexpr int kNullLeft = 402;
constexpr int kNullWidth = 48;
// A line edit holds this many characters unless told otherwise; a longer key gets a box that holds it.
constexpr int kDefaultMaxLength = 32767;

QString RefusalText(const InsertField& field, bool nullable) {
    const QString name = QString::fromStdString(field.name);
    if (field.text.empty()) {
        return (nullable ? QStringLiteral("The field %1 has no value: type one, or tick NULL beside it. "
                                          "Nothing was sent.")
                         : QStringLiteral("The field %1 has no value: type one. Nothing was sent."))
            .arg(name);
    }
    QString what;
    if (IsBitType(field.type)) {
        what = QStringLiteral("a bit value (a whole number such as 5, or b'101')");
    } else if (field.typeClass == TYPE_INTEGER) {
        what = QStringLiteral("a whole number (digits with an optional + or -)");
    } else {
        what = QStringLiteral("a number (digits with an optional sign, point and exponent)");
    }
    return QStringLiteral("The text for the field %1 is not %2. Nothing was sent.").arg(name, what);
}

// Empty text is a value of these types that a user may well mean (a name not known yet); of the others
// (numbers, dates, ENUM, JSON) it is no value at all.
bool TakesEmptyText(const std::string& lowerCaseType) {
    for (const char* kind : {"char", "text", "binary", "blob", "set"}) {
        if (lowerCaseType.find(kind) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A box for reference only: read-only rather than disabled, so that it reads as clearly as the boxes
// beside it and a screen reader can reach it, and drawn on the window's colour as the platform draws
// read-only boxes, so that nobody tries to type into it.
void ShowReadOnly(QLineEdit* box, bool readOnly) {
    box->setReadOnly(readOnly);
    QPalette colours = box->parentWidget() != nullptr ? box->parentWidget()->palette() : box->palette();
    if (readOnly) {
        colours.setBrush(QPalette::Base, colours.brush(QPalette::Window));
    }
    box->setPalette(colours);
}

bool IsAutoFilled(const FieldFacts& facts) {
    const std::string extra = AsciiLower(facts.extra);
    return extra.find("auto_increment") != std::string::npos || extra.find("generated") != std::string::npos;
}

// A field that an insert without it would fail for: NOT NULL, no default, and not filled by the server.
bool IsRequired(const FieldFacts& facts) {
    return !facts.nullable && facts.defaultNull && !IsAutoFilled(facts);
}

}  // namespace

CAddRowDlg::CAddRowDlg(CDbSchema& schema, CResultSet& result, QWidget* parent)
    : QDialog(parent, DIALOG_FRAME),
      m_schema(schema),
      m_result(result) {
    // Template order, which is also the tab order; the created controls follow.
    const DialogUnits units = SetUpDialog(this, 136, QStringLiteral("Add row"), 375, 161);
    auto* ok = MakeButton(this, units, 1, QStringLiteral("OK"), 318, 20, 50, 14);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAddRowDlg::OnOK);
    auto* cancel = MakeButton(this, units, 2, QStringLiteral("Cancel"), 318, 41, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Cancel skips one row of a series; Stop ends the series, so that a long one can be left.
    auto* stop = MakeButton(this, units, NO_ID, QStringLiteral("Stop"), 318, 62, 50, 14);
    stop->setObjectName(QStringLiteral("stop"));
    connect(stop, &QPushButton::clicked, this, [this] {
        m_stopped = true;
        reject();
    });

    // Everything but the buttons lies in one scrolled pane, so that rows beyond the dialog's height
    // limit can still be reached; the buttons stay where they are.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("rows"));
    m_scroll->setAccessibleName(QStringLiteral("Fields"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setBackgroundRole(QPalette::Window);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("rowsPane"));
    m_rows->setAccessibleName(m_scroll->accessibleName());
    m_rows->setBackgroundRole(QPalette::Window);
    m_scroll->setWidget(m_rows);
    m_scroll->lower();

    // The template gives the key labels 20 units, which cuts most field names; they take the width of
    // the key box below them, so that the operator can read which fields are joined.
    m_label1026 = MakeLabel(m_rows, units, 1026, QStringLiteral("Field1"), 18, 27, 132, 8);
    m_label1027 = MakeLabel(m_rows, units, 1027, QStringLiteral("Field2"), 174, 27, 132, 8);
    m_edit1020 = MakeEdit(m_rows, units, 1020, QStringLiteral("Field1"), 18, 36, 132, 14);
    ShowReadOnly(m_edit1020, true);
    m_edit1021 = MakeEdit(m_rows, units, 1021, QStringLiteral("Field2"), 174, 36, 132, 14);
    m_label1026->setBuddy(m_edit1020);
    m_label1027->setBuddy(m_edit1021);
    m_group1 = MakeGroupBox(m_rows, units, QStringLiteral("Static"), 14, 17, 142, 47);
    m_group1->setObjectName(QStringLiteral("1028"));
    m_group2 = MakeGroupBox(m_rows, units, QStringLiteral("Static"), 169, 17, 142, 47);
    m_group2->setObjectName(QStringLiteral("1029"));
    MakeLabel(m_rows, units, NO_ID, QStringLiteral("="), 160, 39, 8, 8);
    m_scroll->setGeometry(rect());
    m_rows->resize(size());
}

CAddRowDlg::~CAddRowDlg() = default;

int CAddRowDlg::DoModal() {
    m_stopped = false;
    if (m_seriesCount > 1) {
        setWindowTitle(QStringLiteral("Add row %1 of %2").arg(m_seriesItem).arg(m_seriesCount));
        setAccessibleName(windowTitle());
    }
    OnInitDialog();
    const int result = exec();
    return m_stopped && result != QDialog::Accepted ? STOPPED : result;
}

void CAddRowDlg::closeEvent(QCloseEvent* event) {
    // The close box (or the window manager's close) leaves the whole series; Esc stays Cancel.
    m_stopped = true;
    QDialog::closeEvent(event);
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
    const QString key = QString::fromStdString(m_keyValue);
    for (QLineEdit* box : {m_edit1020, m_edit1021}) {
        box->setMaxLength(std::max(kDefaultMaxLength, static_cast<int>(key.size())));
        box->setText(key);
        box->setCursorPosition(0);
    }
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
    m_keyBytes = m_keyValue;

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
            ShowReadOnly(box, true);
            m_edits1.push_back(box);
        }
    }
    const int height1 = kGroupBase + kRowStep * rows1;
    m_group1->resize(kGroupWidth, height1);

    // The chosen fields, then those the insert cannot do without although nobody chose them.
    int rows2 = 0;
    for (const bool chosen : {true, false}) {
        for (int j = 0; j < n2; ++j) {
            const bool isChosen = (m_schema.GetFlags(t2, j) & SEL_TABLE2) != 0;
            const bool required = IsRequired(m_schema.GetFacts(t2, j));
            if (j != k2 && isChosen == chosen && (chosen || required)) {
                CreateTable2Row(right, rows2++, t2, j, required, side2);
            }
        }
    }
    const int height2 = kGroupBase + kRowStep * rows2;
    m_group2->resize(kGroupWidth, height2);

    // The dialog keeps its height limit; the pane holds every row and scrolls when they do not fit.
    const int contentHeight = std::max(height1, height2) + kBelowGroups;
    const int height = std::min(contentHeight, kMaxDialogHeight);
    setFixedSize(kDialogWidth, height);
    m_scroll->setGeometry(0, 0, kDialogWidth, height);
    const int bar = contentHeight > height ? m_scroll->verticalScrollBar()->sizeHint().width() : 0;
    m_rows->resize(kDialogWidth - bar, contentHeight);
    DoDataExchange(false);
    ShowKey();
    // The operator comes to type: the focus starts in the first box that takes text, not on OK, which
    // Enter would press before anything was read.
    QLineEdit* first = m_edit1021->isReadOnly() ? nullptr : m_edit1021;
    for (std::size_t b = 0; first == nullptr && b < m_edits2.size(); ++b) {
        first = m_edits2[b];
    }
    if (first != nullptr) {
        first->setFocus(Qt::OtherFocusReason);
        first->selectAll();
    }
    return true;
}

void CAddRowDlg::ShowKey() {
    m_keyShown = m_edit1021->text();
    // A box holds text: bytes that are no UTF-8 would come back from it as other characters. Such a
    // key is shown as well as it can be and sent as the orphan row has it; it cannot be edited here.
    const bool exact = m_keyShown.toStdString() == m_keyBytes;
    ShowReadOnly(m_edit1021, !exact);
    m_edit1021->setAccessibleDescription(
        exact ? QString()
              : QStringLiteral("Holds bytes that are no text; added exactly as the orphan row holds it"));
    m_edit1021->setToolTip(m_edit1021->accessibleDescription());
}

void CAddRowDlg::CreateTable2Row(const RowGeometry& at, int row, int table, int field, bool required,
                                 const QString& side) {
    const FieldFacts facts = m_schema.GetFacts(table, field);
    BoxStart start;
    start.null = facts.nullable && facts.defaultNull;
    // Every field but a required one has a default to fall back on: its own, NULL, or what the server
    // fills in itself (an auto-increment or generated value).
    start.hasDefault = !required;
    if (!start.null && start.hasDefault) {
        start.text = QString::fromStdString(m_schema.GetDefault(table, field));
    }
    // "Required" is said by the label, which names the box for assistive technology too; the box keeps
    // the description every table-2 box has.
    QLineEdit* box = CreateRow(at, row, table, field, start.text.toStdString(), side,
                               required ? QStringLiteral(" (required)") : QString());
    m_edits2.push_back(box);
    m_required.push_back(required);
    m_editFields.push_back(static_cast<std::uint16_t>(field));
    m_starts.push_back(start);
    QCheckBox* null = nullptr;
    if (facts.nullable) {
        // NULL is a state of its own, not an empty text: ticked, the box is empty and says NULL; typing
        // into it takes the tick away.
        null = new QCheckBox(QStringLiteral("NULL"), m_rows);
        null->setAccessibleName(box->accessibleName() + QStringLiteral(" is NULL"));
        null->setAccessibleDescription(side);
        null->setGeometry(kNullLeft, kLabelTop + kRowStep * row, kNullWidth, kLabelHeight);
        null->setChecked(start.null);
        box->setPlaceholderText(start.null ? QStringLiteral("NULL") : QString());
        connect(null, &QCheckBox::toggled, box, [box](bool isNull) {
            if (isNull) {
                box->clear();
            }
            box->setPlaceholderText(isNull ? QStringLiteral("NULL") : QString());
        });
        connect(box, &QLineEdit::textChanged, null, [null](const QString& text) {
            if (!text.isEmpty()) {
                null->setChecked(false);
            }
        });
        null->show();
    }
    m_nulls.push_back(null);
}

QLineEdit* CAddRowDlg::CreateRow(const RowGeometry& at, int row, int table, int field,
                                 const std::string& text, const QString& side, const QString& mark) {
    std::string name;
    std::string type;
    TypeClass typeClass = TYPE_OTHER;
    m_schema.GetField(table, field, name, type, typeClass);
    const int top = kLabelTop + kRowStep * row;
    auto* label = new QLabel(QString::fromStdString(name) + mark, m_rows);
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(label->text());
    label->setGeometry(at.left, top, at.labelWidth, kLabelHeight);
    label->show();
    m_labels.push_back(label);
    auto* box = new QLineEdit(QString::fromStdString(text), m_rows);
    box->setGeometry(at.left, top + kLabelHeight, at.boxWidth, at.boxHeight);
    box->setCursorPosition(0);
    // Named as its label reads, "(required)" included, so that a screen reader says it too.
    box->setAccessibleName(label->text());
    box->setAccessibleDescription(side);
    label->setBuddy(box);
    box->show();
    return box;
}

InsertField CAddRowDlg::BoxField(std::size_t b, int table) const {
    InsertField field;
    std::string type;
    m_schema.GetField(table, m_editFields[b], field.name, type, field.typeClass);
    field.type = AsciiLower(type);
    const QString text = m_edits2[b]->text();
    const BoxStart& start = m_starts[b];
    const bool null = m_nulls[b] != nullptr && m_nulls[b]->isChecked();
    if (null) {
        field.value = InsertValue::Null;
    } else if (start.hasDefault && !start.null && text == start.text) {
        // Left as it opened: the server's own default, which a text could only imitate (an expression
        // such as current_timestamp() would be stored as its words, a bit value as characters).
        field.value = InsertValue::Default;
    }
    field.text = text.toStdString();
    return field;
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
    key.type = AsciiLower(type);
    // The orphan row's own key unless the operator typed another: the box shows text, the row holds bytes.
    const bool keyEdited = m_edit1021->text() != m_keyShown;
    key.text = keyEdited ? m_edit1021->text().toStdString() : m_keyBytes;
    std::string table2;
    m_schema.GetTable(t2, table2);
    std::vector<InsertField> extra;
    extra.reserve(m_edits2.size());
    for (std::size_t b = 0; b < m_edits2.size() && b < m_editFields.size(); ++b) {
        extra.push_back(BoxField(b, t2));
    }

    // A required field left empty: no default to fall back on, so the server would refuse the row or,
    // outside strict mode, store a made-up value. Text types take empty text if the operator says so.
    for (std::size_t b = 0; b < extra.size() && b < m_required.size(); ++b) {
        if (!m_required[b] || !extra[b].text.empty() || extra[b].value == InsertValue::Null) {
            continue;
        }
        const QString name = QString::fromStdString(extra[b].name);
        bool goOn = false;
        if (TakesEmptyText(extra[b].type)) {
            goOn = AskToGoOn(this, QStringLiteral("Add row"),
                             QStringLiteral("The field %1 is required and its box is empty. Add the row with "
                                            "empty text in %1?")
                                 .arg(name),
                             QStringLiteral("Add with empty text"), false);
        } else {
            ShowMessage(this, QStringLiteral("Add row"),
                        QStringLiteral("The field %1 is required: type its value. Nothing was sent.").arg(name),
                        MessageKind::Warning);
        }
        if (!goOn) {
            m_edits2[b]->setFocus();
            return;
        }
    }

    const RowInsert insert = BuildRowInsert(table2, key, extra);
    if (!insert.statement) {
        // Point at the refused box, so the operator can mend it; every text stays as it was typed.
        QLineEdit* refused = m_edit1021;
        const InsertField* refusedField = &key;
        bool nullable = false;
        if (insert.rejectedField != key.name) {
            for (std::size_t b = 0; b < extra.size(); ++b) {
                if (extra[b].name == insert.rejectedField) {
                    refused = m_edits2[b];
                    refusedField = &extra[b];
                    nullable = m_nulls[b] != nullptr;
                    break;
                }
            }
        }
        ShowMessage(this, QStringLiteral("Add row"), RefusalText(*refusedField, nullable), MessageKind::Warning);
        refused->setFocus();
        refused->selectAll();
        return;
    }
    m_statement = *insert.statement;
    m_insertedKey = key.text;
    m_keyEdited = keyEdited;
    DoDataExchange(true);
    m_keyValue = key.text;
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
    for (QCheckBox* null : m_nulls) {
        delete null;
    }
    m_labels.clear();
    m_edits1.clear();
    m_edits2.clear();
    m_editFields.clear();
    m_required.clear();
    m_nulls.clear();
    m_starts.clear();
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
