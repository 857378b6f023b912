#include "app/KeelwickDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>

#include "app/KeelwickApp.h"
#include "app/ResultsList.h"
#include "ui/Resources.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/SettingsDlg.h"
#include "dialogs/TemplateControls.h"
#include "dialogs/WaitDlg.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The main window's template: 416 x 274 dialog units.
constexpr int TEMPLATE_WIDTH = 416;
constexpr int TEMPLATE_HEIGHT = 274;

// Commands of the system menu besides ID_SYSMENU_ABOUT (the values the platform gives them).
constexpr int SC_MINIMIZE_COMMAND = 0xF020;
constexpr int SC_CLOSE_COMMAND = 0xF060;

// Breaks text at blanks so that no line is wider than width pixels: the multi-line style of a check box.
QString WrapText(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    QString line;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line;
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty()) {
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// A value text beside its caption: named after the caption (less its colon, so that the two are told
// apart), labelled by it, and carrying its value as the description that assistive technology reads.
QLabel* MakeValueLabel(QWidget* parent, const DialogUnits& du, int id, QLabel* caption, int x, int y, int w,
                       int h) {
    QLabel* label = MakeLabel(parent, du, id, QString(), x, y, w, h);
    label->setAccessibleName(caption->text().remove(QLatin1Char(':')));
    caption->setBuddy(label);
    return label;
}

QTreeWidget* MakeTree(QWidget* parent, const DialogUnits& du, int id, const QString& name, int x, int y) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QString::number(id));
    tree->setAccessibleName(name);
    tree->setColumnCount(1);
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(true);
    tree->setUniformRowHeights(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setDragDropMode(QAbstractItemView::NoDragDrop);
    tree->setIconSize(QSize(16, 16));
    du.Place(tree, x, y, 150, 168);
    return tree;
}

}  // namespace

void SetValueText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

CKeelwickDlg::CKeelwickDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_icon(ApplicationIcon()) {
    const DialogUnits du =
        SetUpDialog(this, 102, QStringLiteral("Keelwick"), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);

    // Template order, which is the tab order too.
    m_update = MakeButton(this, du, IDC_UPDATE, QStringLiteral("Update"), 169, 7, 78, 14);
    m_update->setDefault(true);
    m_close = MakeButton(this, du, IDC_CLOSE, QStringLiteral("Close"), 359, 252, 50, 14);
    m_tree1 = MakeTree(this, du, IDC_TREE1, QStringLiteral("Table 1"), 7, 7);
    m_tree2 = MakeTree(this, du, IDC_TREE2, QStringLiteral("Table 2"), 259, 7);
    m_check = MakeButton(this, du, IDC_CHECK, QStringLiteral("Check"), 169, 161, 78, 14);
    m_check->setEnabled(false);
    m_int = MakeCheckBox(this, du, IDC_INT, QStringLiteral("*INT"), 177, 35, 63, 10);
    m_typesGroup = MakeGroupBox(this, du, QStringLiteral("Types"), 169, 24, 78, 62);
    m_real = MakeCheckBox(this, du, IDC_REAL, QStringLiteral("Float, Double, Decimal"), 177, 47, 62, 21);
    {
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_real) +
                              style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, m_real);
        m_real->setText(
            WrapText(m_real->accessibleName(), m_real->fontMetrics(), m_real->width() - indicator));
    }
    m_other = MakeCheckBox(this, du, IDC_OTHER, QStringLiteral("Other"), 177, 70, 64, 11);
    m_fieldsGroup = MakeGroupBox(this, du, QStringLiteral("Fields"), 169, 93, 78, 62);
    QLabel* name1 = MakeLabel(this, du, NO_ID, QStringLiteral("Name1:"), 175, 102, 26, 8);
    QLabel* type1 = MakeLabel(this, du, NO_ID, QStringLiteral("Type1:"), 175, 112, 26, 8);
    QLabel* name2 = MakeLabel(this, du, NO_ID, QStringLiteral("Name2:"), 175, 122, 26, 8);
    QLabel* type2 = MakeLabel(this, du, NO_ID, QStringLiteral("Type2:"), 175, 132, 26, 8);
    m_name1 = MakeValueLabel(this, du, IDC_NAME1, name1, 201, 102, 41, 8);
    m_type1 = MakeValueLabel(this, du, IDC_TYPE1, type1, 201, 112, 41, 8);
    m_name2 = MakeValueLabel(this, du, IDC_NAME2, name2, 201, 122, 41, 8);
    m_type2 = MakeValueLabel(this, du, IDC_TYPE2, type2, 201, 132, 41, 8);
    m_compare = MakeLabel(this, du, IDC_COMPARE, QString(), 175, 144, 69, 8);
    m_compare->setAccessibleName(QStringLiteral("Comparison"));
    m_settings = MakeButton(this, du, IDC_SETTINGS, QStringLiteral("Settings..."), 359, 178, 50, 14);
    m_list = new CResultsList(this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setAccessibleName(QStringLiteral("Results"));
    m_list->setEnabled(false);
    du.Place(m_list, 7, 180, 346, 86);
    m_about = MakeButton(this, du, IDC_ABOUT, QStringLiteral("About..."), 359, 231, 50, 14);

    connect(m_check, &QPushButton::clicked, this, &CKeelwickDlg::OnCheck);
    connect(m_update, &QPushButton::clicked, this, &CKeelwickDlg::OnUpdate);
    connect(m_int, &QCheckBox::clicked, this, &CKeelwickDlg::OnTypeFilter);
    connect(m_tree1, &QTreeWidget::itemSelectionChanged, this, &CKeelwickDlg::OnSelChangedTree1);
    connect(m_tree2, &QTreeWidget::itemSelectionChanged, this, &CKeelwickDlg::OnSelChangedTree2);
    connect(m_settings, &QPushButton::clicked, this, &CKeelwickDlg::OnSettingsButton);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CKeelwickDlg::OnRClickList);
    connect(m_real, &QCheckBox::clicked, this, &CKeelwickDlg::OnTypeFilter);
    connect(m_other, &QCheckBox::clicked, this, &CKeelwickDlg::OnTypeFilter);
    connect(m_close, &QPushButton::clicked, this, &CKeelwickDlg::OnCloseButton);
    connect(m_about, &QPushButton::clicked, this, &CKeelwickDlg::OnAboutButton);

    OnInitDialog();
}

CKeelwickDlg::~CKeelwickDlg() = default;

// The platform has no separate creation step for a dialog's controls: they exist once the constructor
// has made them, so the window's initial state is set up right here.
void CKeelwickDlg::OnInitDialog() {
    // The system menu: native where the platform has one we may extend, else the window's context menu.
    const QString aboutText = AboutMenuText();
#ifdef Q_OS_WIN
    if (HMENU menu = ::GetSystemMenu(reinterpret_cast<HWND>(winId()), FALSE); menu && !aboutText.isEmpty()) {
        ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(menu, MF_STRING, ID_SYSMENU_ABOUT, reinterpret_cast<LPCWSTR>(aboutText.utf16()));
    }
#else
    // Like the platform's system commands, each runs once its menu has closed: the About box then does
    // not open inside the menu's own loop (nor inside an assistive tool's call that chose the item).
    const auto command = [this](const QString& text, int id) {
        auto* action = new QAction(text, this);
        connect(
            action, &QAction::triggered, this, [this, id] { OnSysCommand(id); }, Qt::QueuedConnection);
        m_systemMenu << action;
        return action;
    };
    command(QStringLiteral("Mi&nimize"), SC_MINIMIZE_COMMAND);
    command(QStringLiteral("&Close"), SC_CLOSE_COMMAND)->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    if (!aboutText.isEmpty()) {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        m_systemMenu << separator;
        command(aboutText, ID_SYSMENU_ABOUT)->setObjectName(QString::number(ID_SYSMENU_ABOUT));
    }
#endif

    setWindowIcon(m_icon);
    m_int->setChecked(true);
    m_update->setFocus();

    m_imageList = {QIcon(TableBitmap()), QIcon(FieldBitmap())};
}

int CKeelwickDlg::DoModal() {
    return exec();
}

QList<QAction*> CKeelwickDlg::SystemMenuActions() const {
    return m_systemMenu;
}

void CKeelwickDlg::accept() {}

void CKeelwickDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (m_systemMenu.isEmpty()) {
        QDialog::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.setAccessibleName(QStringLiteral("System menu"));
    menu.addActions(m_systemMenu);
    menu.exec(event->globalPos());
}

void CKeelwickDlg::paintEvent(QPaintEvent* event) {
    // Where the window manager lets a minimised window paint, it shows the icon in the middle.
    if (isMinimized()) {
        QPainter painter(this);
        const QSize iconSize(32, 32);
        painter.drawPixmap(CenteredIconOrigin(size(), iconSize), m_icon.pixmap(iconSize));
        return;
    }
    QDialog::paintEvent(event);
}

#ifdef Q_OS_WIN
bool CKeelwickDlg::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_SYSCOMMAND && (msg->wParam & 0xFFF0) == ID_SYSMENU_ABOUT) {
        OnSysCommand(static_cast<int>(msg->wParam));
        *result = 0;
        return true;
    }
    return QDialog::nativeEvent(eventType, message, result);
}
#endif

void CKeelwickDlg::OnSysCommand(int command) {
    switch (command & 0xFFF0) {
        case ID_SYSMENU_ABOUT:
            OnAboutButton();
            break;
        case SC_MINIMIZE_COMMAND:
            showMinimized();
            break;
        case SC_CLOSE_COMMAND:
            reject();
            break;
        default:
            break;
    }
}

void CKeelwickDlg::OnCloseButton() {
    done(0);
}

void CKeelwickDlg::OnAboutButton() {
    CAboutDlg about(this);
    about.DoModal();
}

void CKeelwickDlg::OnSettingsButton() {
    CSettingsDlg settings(this);
    if (settings.DoModal() == QDialog::Accepted) {
        m_list->setEnabled(false);
    }
}

void CKeelwickDlg::OnUpdate() {
    m_list->setEnabled(false);
    CWaitDlg wait;
    wait.m_message = "Geting database structure.";
    wait.m_mode = WAIT_LOAD_SCHEMA;
    wait.DoModal();
    FillTrees();
}

void CKeelwickDlg::OnTypeFilter() {
    FillTrees();
}

TypeClass CKeelwickDlg::ClassMask() const {
    TypeClass mask = 0;
    if (m_int->checkState() != Qt::Unchecked) {
        mask |= TYPE_INTEGER;
    }
    if (m_real->checkState() != Qt::Unchecked) {
        mask |= TYPE_REAL;
    }
    if (m_other->checkState() != Qt::Unchecked) {
        mask |= TYPE_OTHER;
    }
    return mask;
}

void CKeelwickDlg::FillTrees() {
    const TypeClass mask = ClassMask();
    const CDbSchema& schema = KeelwickApp().m_schema;

    // Items are made apart from the trees and handed over in one step, so that a database of thousands
    // of tables fills without a stall.
    QList<QTreeWidgetItem*> roots1;
    QList<QTreeWidgetItem*> roots2;
    const int tableCount = schema.GetTableCount();
    roots1.reserve(tableCount);
    roots2.reserve(tableCount);
    std::string tableName;
    std::string name;
    std::string type;
    for (int t = 0; t < tableCount; ++t) {
        const int fieldCount = schema.GetTable(t, tableName);
        const QString tableText = QString::fromStdString(tableName);
        auto* root1 = new QTreeWidgetItem(QStringList{tableText});
        auto* root2 = new QTreeWidgetItem(QStringList{tableText});
        for (QTreeWidgetItem* root : {root1, root2}) {
            root->setIcon(0, m_imageList.value(0));
            root->setData(0, Qt::UserRole, 0);
        }
        for (int f = 0; f < fieldCount; ++f) {
            TypeClass typeClass = 0;
            schema.GetField(t, f, name, type, typeClass);
            if ((typeClass & mask) == 0) {
                continue;
            }
            const QString fieldText = QString::fromStdString(name);
            for (QTreeWidgetItem* root : {root1, root2}) {
                auto* item = new QTreeWidgetItem(root, QStringList{fieldText});
                item->setIcon(0, m_imageList.value(1));
                item->setData(0, Qt::UserRole, static_cast<int>(MakeFieldRef(t, f)));
            }
        }
        roots1 << root1;
        roots2 << root2;
    }

    for (auto [tree, roots] : {std::pair{m_tree1, &roots1}, std::pair{m_tree2, &roots2}}) {
        const QSignalBlocker quiet(tree);
        tree->setUpdatesEnabled(false);
        tree->clear();
        tree->addTopLevelItems(*roots);
        tree->setUpdatesEnabled(true);
    }

    // Whether a tree reports the loss of its selection while it is refilled is up to the control; both
    // sides are cleared here, so that "Check" never acts on a field that is no longer selected.
    m_field1 = NO_FIELD;
    m_field2 = NO_FIELD;
    for (QLabel* label : {m_name1, m_type1, m_name2, m_type2}) {
        SetValueText(label, QString());
    }
    CompareFields();
}

void CKeelwickDlg::OnSelChangedTree1() {
    OnSelChangedTree(m_tree1, m_field1, m_name1, m_type1);
}

void CKeelwickDlg::OnSelChangedTree2() {
    OnSelChangedTree(m_tree2, m_field2, m_name2, m_type2);
}

void CKeelwickDlg::OnSelChangedTree(QTreeWidget* tree, FieldRef& side, QLabel* nameLabel, QLabel* typeLabel) {
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
    std::string name;
    std::string type;
    if (item != nullptr && item->parent() != nullptr) {
        side = static_cast<FieldRef>(item->data(0, Qt::UserRole).toInt());
        TypeClass typeClass = 0;
        KeelwickApp().m_schema.GetField(FieldRefTable(side), FieldRefField(side), name, type, typeClass);
    } else {
        side = NO_FIELD;
    }
    SetValueText(nameLabel, QString::fromStdString(name));
    SetValueText(typeLabel, QString::fromStdString(type));
    CompareFields();
}

void CKeelwickDlg::CompareFields() {
    QString text;
    if (m_field1 != NO_FIELD && m_field2 != NO_FIELD) {
        if (m_field1 == m_field2) {
            text = QStringLiteral("The fields is same.");
        } else {
            const CDbSchema& schema = KeelwickApp().m_schema;
            std::string name;
            std::string type1;
            std::string type2;
            TypeClass typeClass = 0;
            schema.GetField(FieldRefTable(m_field1), FieldRefField(m_field1), name, type1, typeClass);
            schema.GetField(FieldRefTable(m_field2), FieldRefField(m_field2), name, type2, typeClass);
            if (type1 != type2) {
                text = QStringLiteral("Different Types.");
            }
        }
    }
    SetValueText(m_compare, text);
    m_check->setEnabled(m_field1 != NO_FIELD && m_field2 != NO_FIELD);
}
