#include "app/KeelwickDlg.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringList>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QToolTip>
#include <QTreeWidget>

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>

#include "app/KeelwickApp.h"
#include "app/ResultsList.h"
#include "ui/Resources.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/ElidedLabel.h"
#include "dialogs/MessageBox.h"
#include "dialogs/SettingsDlg.h"
#include "dialogs/TemplateControls.h"
#include "dialogs/WaitDlg.h"
#include "settings/ConnectionSettings.h"
#include "settings/PrivateProfile.h"
#include "settings/WindowState.h"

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
// It starts a blank after the caption's text, and a value too long for its place is cut with "…".
CElidedLabel* MakeValueLabel(QWidget* parent, const DialogUnits& du, int id, QLabel* caption, int x, int y,
                             int w, int h) {
    auto* label = new CElidedLabel(parent);
    label->setObjectName(QString::number(id));
    QRect rect = du.Rect(x, y, w, h);
    const QFontMetrics metrics(caption->font());
    const int after = caption->x() + metrics.horizontalAdvance(caption->text()) +
                      metrics.horizontalAdvance(QLatin1Char(' '));
    rect.setLeft(std::max(rect.left(), after));
    label->setGeometry(rect);
    label->setAccessibleName(caption->text().remove(QLatin1Char(':')));
    caption->setBuddy(label);
    return label;
}

// What a push button's frame and margins take of its width, beside its text.
int ButtonTextMargins(const QPushButton* button) {
    const QStyle* style = button->style();
    return style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
}

// The pixel size of the tree pictures: their 16 pixels at the platform's standard 96 dots per inch, and
// as much more as the font's resolution is above it.
int TreeIconSize(const QWidget* widget) {
    return std::max(16, MulDiv(16, widget->logicalDpiY(), 96));
}

// Puts the controls into the tab order one after the other, as they are given.
void SetTabOrder(std::initializer_list<QWidget*> controls) {
    QWidget* before = nullptr;
    for (QWidget* control : controls) {
        if (before != nullptr) {
            QWidget::setTabOrder(before, control);
        }
        before = control;
    }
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
    tree->setIconSize(QSize(TreeIconSize(tree), TreeIconSize(tree)));
    // The window's context menu is its system menu; a tree offers none of its own.
    tree->setContextMenuPolicy(Qt::PreventContextMenu);
    du.Place(tree, x, y, 150, 154);
    return tree;
}

// The bar between the upper band (trees and middle column) and the list: dragged, it gives the one the
// height the other gives up, as a splitter does. It reports the pointer's height in its parent.
class CBandSplitter : public QWidget {
  public:
    CBandSplitter(QWidget* parent, std::function<void(int)> onDrag)
        : QWidget(parent), m_onDrag(std::move(onDrag)) {
        setObjectName(QStringLiteral("bandSplitter"));
        setAccessibleName(QStringLiteral("Divider between the trees and the results list"));
        setCursor(Qt::SplitVCursor);
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        m_dragging = event->button() == Qt::LeftButton;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragging) {
            m_onDrag(mapToParent(event->position().toPoint()).y());
        }
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        m_dragging = false;
    }

  private:
    std::function<void(int)> m_onDrag;
    bool m_dragging = false;
};

}  // namespace

void SetValueText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleDescription(text);
}

CKeelwickDlg::CKeelwickDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_icon(ApplicationIcon()) {
    const DialogUnits du =
        SetUpDialog(this, 102, QStringLiteral("Keelwick"), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);
    // The template's size is the least; the window grows from it.
    m_templateSize = size();
    setMinimumSize(m_templateSize);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    m_buttonGap = du.Y(3);
    m_middleWidth = du.X(78);

    // Template order, which is the tab order too.
    m_update = MakeButton(this, du, IDC_UPDATE, QStringLiteral("Update"), 169, 7, 78, 14);
    m_update->setDefault(true);
    m_close = MakeButton(this, du, IDC_CLOSE, QStringLiteral("Close"), 359, 252, 50, 14);
    // A find box over each tree; the tree gives up the top of its place for it.
    m_find1 = MakeEdit(this, du, NO_ID, QStringLiteral("Find in table 1"), 7, 7, 150, 12);
    m_tree1 = MakeTree(this, du, IDC_TREE1, QStringLiteral("Table 1"), 7, 21);
    m_find2 = MakeEdit(this, du, NO_ID, QStringLiteral("Find in table 2"), 259, 7, 150, 12);
    m_tree2 = MakeTree(this, du, IDC_TREE2, QStringLiteral("Table 2"), 259, 21);
    for (auto [find, tree, name] :
         {std::tuple{m_find1, m_tree1, "find1"}, std::tuple{m_find2, m_tree2, "find2"}}) {
        find->setObjectName(QString::fromLatin1(name));
        find->setPlaceholderText(QStringLiteral("Find (Ctrl+F)"));
        find->setClearButtonEnabled(true);
        tree->viewport()->installEventFilter(this);
    }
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

    using enum Anchor;
    for (auto [widget, anchor] : std::initializer_list<std::pair<QWidget*, Anchor>>{
             {m_find1, LEFT_TOP},         {m_tree1, LEFT_TREE},      {m_find2, RIGHT_TOP},
             {m_tree2, RIGHT_TREE},       {m_update, MIDDLE},        {m_typesGroup, MIDDLE},
             {m_int, MIDDLE_FIXED},       {m_real, MIDDLE_FIXED},    {m_other, MIDDLE_FIXED},
             {m_fieldsGroup, MIDDLE_GROW}, {name1, MIDDLE_FIXED},    {type1, MIDDLE_FIXED},
             {name2, MIDDLE_FIXED},       {type2, MIDDLE_FIXED},     {m_name1, MIDDLE},
             {m_type1, MIDDLE},           {m_name2, MIDDLE},         {m_type2, MIDDLE},
             {m_compare, MIDDLE},         {m_check, MIDDLE_FOOT},    {m_list, LIST},
             {m_settings, COLUMN_HEAD},   {m_about, COLUMN_FOOT},    {m_close, COLUMN_FOOT}}) {
        Place(widget, widget->geometry(), anchor);
    }
    m_templateTreeBottom = m_tree1->geometry().bottom() + 1;
    m_splitter = new CBandSplitter(this, [this](int y) { OnSplitterDragged(y); });
    // Below the template's buttons; there is nothing to export before the first check.
    m_export = AddColumnButton(IDC_EXPORT, QStringLiteral("Export..."));
    m_export->setEnabled(false);
    m_relationships = AddColumnButton(IDC_RELATIONSHIPS, QStringLiteral("Relationships..."));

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
    connect(m_find1, &QLineEdit::textChanged, this, [this] { OnFind(m_tree1); });
    connect(m_find2, &QLineEdit::textChanged, this, [this] { OnFind(m_tree2); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, &CKeelwickDlg::OnFindShortcut);

    // Tab goes as the eye does: both trees with their find boxes, the middle column from the top, the
    // list, then the button column from the top (AddColumnButton keeps its buttons in that run).
    SetTabOrder({m_find1, m_tree1, m_find2, m_tree2, m_update, m_int, m_real, m_other, m_check, m_list,
                 m_settings, m_export, m_relationships, m_about, m_close});
    // Update also from anywhere in the window, without Enter, which the trees, find boxes and list keep.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
        auto* update = new QShortcut(keys, this);
        connect(update, &QShortcut::activated, this, [this] {
            if (m_update->isEnabled()) {
                OnUpdate();
            }
        });
    }
    m_update->setToolTip(QStringLiteral("Read the database's structure again (F5)"));
    connect(m_export, &QPushButton::clicked, this, &CKeelwickDlg::OnExport);
    connect(m_relationships, &QPushButton::clicked, this, &CKeelwickDlg::OnRelationships);

    OnInitDialog();
    RestoreWindowState();
    ShowConnection();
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
    // The copies of deleted rows are reached from here as well as from the row menu: that menu needs a
    // list, and a copy is worth having back after any Check, or before the first.
    {
        auto* separator = new QAction(this);
        separator->setSeparator(true);
        m_systemMenu << separator;
        auto* deletedRows = new QAction(QStringLiteral("Deleted rows..."), this);
        deletedRows->setObjectName(QString::number(IDC_DELETED_ROWS));
        connect(deletedRows, &QAction::triggered, this, &CKeelwickDlg::OnDeletedRows, Qt::QueuedConnection);
        m_systemMenu << deletedRows;
    }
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

    m_imageList = {TableIcon(), FieldIcon()};
}

int CKeelwickDlg::DoModal() {
    return exec();
}

QList<QAction*> CKeelwickDlg::SystemMenuActions() const {
    return m_systemMenu;
}

void CKeelwickDlg::accept() {}

void CKeelwickDlg::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key and Shift+F10 on a control that has no menu of its own open nothing: the system menu
    // there would put Close one Down and Enter away. Only the list has a row menu for them.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        event->accept();
        return;
    }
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

void CKeelwickDlg::done(int result) {
    SaveWindowState();
    QDialog::done(result);
}

void CKeelwickDlg::keyPressEvent(QKeyEvent* event) {
    // Esc would end the window and lose the list and the chosen fields; in a find box it clears the text.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (auto* find = qobject_cast<QLineEdit*>(focusWidget()); find != nullptr && !find->text().isEmpty()) {
            find->clear();
        }
        event->accept();
        return;
    }
    // Enter does what the control with the focus means by it; only elsewhere (a check box) does it press
    // the default button, Update. A tree, a find box and the list pass it up unused, and an Update from
    // there would empty the list and its Undo with one stray keystroke.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        QWidget* focus = focusWidget();
        if (focus == m_tree1 || focus == m_tree2) {
            OnEnterInTree(static_cast<QTreeWidget*>(focus));
            event->accept();
            return;
        }
        if (focus == m_find1 || focus == m_find2) {
            GoToFirstMatch(focus == m_find1 ? m_tree1 : m_tree2);
            event->accept();
            return;
        }
        if (focus == m_list) {
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void CKeelwickDlg::OnEnterInTree(QTreeWidget* tree) {
    QTreeWidgetItem* item = tree->currentItem();
    if (item == nullptr) {
        return;
    }
    if (item->parent() == nullptr) {
        item->setExpanded(!item->isExpanded());
    }
    // The item under the cursor becomes the choice, should the keyboard have moved without selecting.
    if (!item->isSelected()) {
        tree->setCurrentItem(item);
        item->setSelected(true);
    }
}

void CKeelwickDlg::GoToFirstMatch(QTreeWidget* tree) {
    QLineEdit* find = tree == m_tree1 ? m_find1 : m_find2;
    if (tree->topLevelItemCount() == 0) {
        return;
    }
    // The tree shows only what matches; the first match is the first table whose name holds the text,
    // or else the first field shown under a table opened for its fields.
    const QString text = find->text();
    QTreeWidgetItem* match = nullptr;
    for (int t = 0; t < tree->topLevelItemCount() && match == nullptr; ++t) {
        QTreeWidgetItem* table = tree->topLevelItem(t);
        if (text.isEmpty() || table->text(0).contains(text, Qt::CaseInsensitive)) {
            match = table;
            break;
        }
        for (int f = 0; f < table->childCount(); ++f) {
            if (table->child(f)->text(0).contains(text, Qt::CaseInsensitive)) {
                match = table->child(f);
                break;
            }
        }
    }
    if (match == nullptr) {
        match = tree->topLevelItem(0);
    }
    tree->setCurrentItem(match);
    tree->scrollToItem(match);
    tree->setFocus(Qt::OtherFocusReason);
}

bool CKeelwickDlg::eventFilter(QObject* watched, QEvent* event) {
    // A tree shows the whole name of an item that it cuts as the item's tooltip.
    if (event->type() == QEvent::ToolTip && (watched == m_tree1->viewport() || watched == m_tree2->viewport())) {
        QTreeWidget* tree = watched == m_tree1->viewport() ? m_tree1 : m_tree2;
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = tree->indexAt(help->pos());
        const QRect shown = tree->visualRect(index);
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.decorationSize = tree->iconSize();
        option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
        if (index.isValid() && shown.left() + tree->itemDelegate()->sizeHint(option, index).width() >
                                   tree->viewport()->width()) {
            QToolTip::showText(help->globalPos(), index.data().toString(), tree->viewport(), shown);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CKeelwickDlg::Place(QWidget* widget, const QRect& rect, Anchor anchor) {
    m_placements.push_back({widget, rect, anchor});
}

QPushButton* CKeelwickDlg::AddColumnButton(int id, const QString& text) {
    const DialogUnits du(font());
    auto* button = MakeButton(this, du, id, text, 359, 0, 50, 14);
    QWidget* last = m_columnButtons.empty() ? m_settings : static_cast<QWidget*>(m_columnButtons.back());
    m_columnButtons.push_back(button);
    m_columnTexts.push_back(text);
    // Two pixels more than the text's rounded width, which may fall short of its exact one.
    m_columnWant = std::max(m_columnWant, ButtonTextMargins(button) + button->fontMetrics().horizontalAdvance(text) +
                                              2 - button->width());
    // The column takes that width from the list at every size, so that each caption reads whole.
    if (const int wider = m_columnWant - m_columnGrown; wider > 0) {
        for (Placement& p : m_placements) {
            if (p.anchor == Anchor::COLUMN_HEAD || p.anchor == Anchor::COLUMN_FOOT) {
                p.rect.setLeft(p.rect.left() - wider);
            } else if (p.anchor == Anchor::LIST) {
                p.rect.setRight(p.rect.right() - wider);
            }
        }
        m_columnGrown = m_columnWant;
    }
    SetTabOrder({last, button, m_about, m_close});

    // The least height that keeps the appended buttons above "About..." at the template's size.
    const auto templateRect = [this](const QWidget* widget) {
        return std::find_if(m_placements.begin(), m_placements.end(),
                            [widget](const Placement& p) { return p.widget == widget; })
            ->rect;
    };
    // The buttons share the room between "Settings..." and "About..." with gaps of the template's 4 dialog
    // units, closer (down to 2) where that keeps the template's height; only then does the window grow.
    const int count = static_cast<int>(m_columnButtons.size());
    const int room = templateRect(m_about).top() - (templateRect(m_settings).bottom() + 1);
    m_buttonGap = std::clamp((room - count * button->height()) / (count + 1), du.Y(2), du.Y(4));
    const int needed = count * button->height() + (count + 1) * m_buttonGap - room;
    // "About..." moves down with the whole of an added height, the buttons under "Settings..." with half.
    setMinimumHeight(m_templateSize.height() + 2 * std::max(0, needed));
    if (isVisible()) {
        button->show();
    }
    Relayout();
    return button;
}

void CKeelwickDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Relayout();
}

void CKeelwickDlg::Relayout() {
    if (m_placements.empty()) {
        return;  // the controls are still being made
    }
    const int dw = std::max(0, width() - m_templateSize.width());
    const int dh = std::max(0, height() - m_templateSize.height());
    // The middle column widens a little, up to twice its width, so that longer names and types fit; the
    // trees share the rest. The upper band and the list share the height.
    const int middleGrow = std::min(dw / 4, m_middleWidth);
    // The button column widens only as far as its widest text needs, and only once the window is wider
    // than the template; the list takes the rest.
    const int columnGrow = std::min(dw / 4, m_columnWant - m_columnGrown);
    const int treeGrow1 = (dw - middleGrow) / 2;
    const int treeGrow2 = dw - middleGrow - treeGrow1;
    const int upperGrow = static_cast<int>(dh * m_upperShare);
    for (const Placement& p : m_placements) {
        QRect r = p.rect;
        switch (p.anchor) {
            case Anchor::LEFT_TOP:
                r.setWidth(r.width() + treeGrow1);
                break;
            case Anchor::LEFT_TREE:
                r.setSize(r.size() + QSize(treeGrow1, upperGrow));
                break;
            case Anchor::RIGHT_TOP:
                r.translate(treeGrow1 + middleGrow, 0);
                r.setWidth(r.width() + treeGrow2);
                break;
            case Anchor::RIGHT_TREE:
                r.translate(treeGrow1 + middleGrow, 0);
                r.setSize(r.size() + QSize(treeGrow2, upperGrow));
                break;
            case Anchor::MIDDLE:
                r.translate(treeGrow1, 0);
                r.setWidth(r.width() + middleGrow);
                break;
            case Anchor::MIDDLE_FIXED:
                r.translate(treeGrow1, 0);
                break;
            case Anchor::MIDDLE_GROW:
                r.translate(treeGrow1, 0);
                r.setSize(r.size() + QSize(middleGrow, upperGrow));
                break;
            case Anchor::MIDDLE_FOOT:
                r.translate(treeGrow1, upperGrow);
                r.setWidth(r.width() + middleGrow);
                break;
            case Anchor::LIST:
                r.translate(0, upperGrow);
                r.setSize(r.size() + QSize(dw - columnGrow, dh - upperGrow));
                break;
            case Anchor::COLUMN_HEAD:
                r.translate(dw - columnGrow, upperGrow);
                r.setWidth(r.width() + columnGrow);
                break;
            case Anchor::COLUMN_FOOT:
                r.translate(dw - columnGrow, dh);
                r.setWidth(r.width() + columnGrow);
                break;
        }
        p.widget->setGeometry(r);
    }
    // The divider fills the gap between the upper band and the list, as wide as the list.
    const int bandBottom = m_tree1->geometry().bottom() + 1;
    m_splitter->setGeometry(m_list->x(), bandBottom, m_list->width(), std::max(1, m_list->y() - bandBottom));
    int top = m_settings->geometry().bottom() + 1;
    for (QPushButton* button : m_columnButtons) {
        button->setGeometry(m_settings->x(), top + m_buttonGap, m_settings->width(), m_settings->height());
        top = button->geometry().bottom() + 1;
    }
    // A text that does not fit its button yet ends in "…" and shows whole in the tooltip; the accessible
    // name is the whole text all the same.
    for (std::size_t b = 0; b < m_columnButtons.size(); ++b) {
        QPushButton* button = m_columnButtons[b];
        const QString& whole = m_columnTexts[b];
        const QString shown =
            button->fontMetrics().elidedText(whole, Qt::ElideRight, button->width() - ButtonTextMargins(button));
        button->setText(shown);
        button->setToolTip(shown == whole ? QString() : whole);
    }
}

void CKeelwickDlg::OnSplitterDragged(int y) {
    const int dh = height() - m_templateSize.height();
    if (dh <= 0) {
        return;  // at the least size neither side has height to give
    }
    // Where the divider's middle would be with the whole added height below it, and where it is wanted.
    const int atNoGrow = m_templateTreeBottom + (m_list->y() - m_tree1->geometry().bottom() - 1) / 2;
    m_upperShare = std::clamp(static_cast<double>(y - atNoGrow) / dh, 0.0, 1.0);
    Relayout();
}

void CKeelwickDlg::RestoreWindowState() {
    const WindowState state = ReadWindowState(DefaultProfilePath());
    if (state.typeFilter) {
        m_int->setChecked((*state.typeFilter & TYPE_INTEGER) != 0);
        m_real->setChecked((*state.typeFilter & TYPE_REAL) != 0);
        m_other->setChecked((*state.typeFilter & TYPE_OTHER) != 0);
    }
    if (!state.geometry.empty()) {
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(state.geometry)));
    }
    if (!state.listColumns.empty()) {
        m_list->RestoreHeaderState(QByteArray::fromBase64(QByteArray::fromStdString(state.listColumns)));
    }
    const auto wanted = [](const std::string& table, const std::string& field) -> std::optional<TreePick> {
        if (table.empty() || field.empty()) {
            return std::nullopt;
        }
        return TreePick{QString::fromStdString(table), QString::fromStdString(field)};
    };
    m_wanted1 = wanted(state.table1, state.field1);
    m_wanted2 = wanted(state.table2, state.field2);
}

void CKeelwickDlg::SaveWindowState() {
    WindowState state;
    state.geometry = saveGeometry().toBase64().toStdString();
    state.typeFilter = static_cast<int>(ClassMask());
    state.listColumns = m_list->SaveHeaderState().toBase64().toStdString();
    const CDbSchema& schema = KeelwickApp().m_schema;
    // A side that has no field keeps the one remembered from before, should no catalog have been loaded
    // since; a name that the file's lines cannot carry is not remembered.
    const auto remember = [&schema](FieldRef side, const std::optional<TreePick>& wanted, std::string& table,
                                    std::string& field) {
        if (side != NO_FIELD) {
            std::string type;
            TypeClass typeClass = 0;
            schema.GetTable(FieldRefTable(side), table);
            schema.GetField(FieldRefTable(side), FieldRefField(side), field, type, typeClass);
        } else if (wanted) {
            table = wanted->table.toStdString();
            field = wanted->field.toStdString();
        }
        if (!CheckProfileEntries("Window", {{"Table", table}, {"Field", field}}).empty()) {
            table.clear();
            field.clear();
        }
    };
    remember(m_field1, m_wanted1, state.table1, state.field1);
    remember(m_field2, m_wanted2, state.table2, state.field2);
    std::string error;
    // Nothing the operator could act on: the window ends either way, and the next start uses defaults.
    WriteWindowState(state, DefaultProfilePath(), error);
}

void CKeelwickDlg::OnCloseButton() {
    done(0);
}

void CKeelwickDlg::OnAboutButton() {
    CAboutDlg about(this);
    about.DoModal();
}

void CKeelwickDlg::OnSettingsButton() {
    const ConnectionSettings before = ReadConnectionSettings(DefaultProfilePath());
    CSettingsDlg settings(this);
    if (settings.DoModal() != QDialog::Accepted) {
        return;
    }
    m_list->setEnabled(false);
    const ConnectionSettings after = ReadConnectionSettings(DefaultProfilePath());
    if (after.host != before.host || after.user != before.user || after.database != before.database) {
        ForgetDatabase();
    }
    ShowConnection();
}

void CKeelwickDlg::ForgetDatabase() {
    // What the window shows belongs to the database it was read from; kept, the next Check would join
    // the old structure's names in the new database. A Delete of the list could not be undone there either.
    KeelwickApp().m_schema.SetTableCount(0);
    m_schemaRead = false;
    m_wanted1.reset();
    m_wanted2.reset();
    {
        const QSignalBlocker quiet1(m_tree1);
        const QSignalBlocker quiet2(m_tree2);
        m_tree1->clear();
        m_tree2->clear();
    }
    OnSelChangedTree1();
    OnSelChangedTree2();
    m_list->Clear();
    m_list->setEnabled(false);
    m_export->setEnabled(false);
    m_keyColumn = 0;
    m_keyName.clear();
    m_checkField1 = NO_FIELD;
    m_checkField2 = NO_FIELD;
    m_deleteRecords.clear();
}

void CKeelwickDlg::ShowConnection() {
    // Which database the window works on, in the caption that the task bar shows as well.
    const ConnectionSettings settings = ReadConnectionSettings(DefaultProfilePath());
    QString where;
    if (!settings.database.empty() || !settings.host.empty()) {
        where = QStringLiteral("%1 on %2").arg(settings.database.empty() ? QStringLiteral("(no database)")
                                                                         : QString::fromStdString(settings.database),
                                               settings.host.empty() ? QStringLiteral("(no host)")
                                                                     : QString::fromStdString(settings.host));
    }
    setWindowTitle(where.isEmpty() ? QStringLiteral("Keelwick") : QStringLiteral("Keelwick - ") + where);
    // The window keeps its name for assistive technology; the connection is its description.
    setAccessibleDescription(where);
}

void CKeelwickDlg::OnUpdate() {
    // At the first start no profile names a gateway yet; the defaults would only meet nothing on
    // localhost:80 and leave curl's words, with no hint of where the connection is set.
    if (!ConnectionIsSet(DefaultProfilePath())) {
        ShowError(this, QStringLiteral("No connection is set: open Settings... and give the Host, User, "
                                       "Password and Database of your gateway."));
        return;
    }
    m_list->setEnabled(false);
    CWaitDlg wait;
    wait.m_message = "Geting database structure.";
    wait.m_mode = WAIT_LOAD_SCHEMA;
    wait.m_command = QStringLiteral("Update");
    wait.DoModal();
    m_schemaRead = true;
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
    FillTree(m_tree1, m_find1->text(), m_wanted1);
    FillTree(m_tree2, m_find2->text(), m_wanted2);
    // Each side follows what its tree now has selected: kept where the field still passes, else none.
    OnSelChangedTree1();
    OnSelChangedTree2();
}

void CKeelwickDlg::OnFind(QTreeWidget* tree) {
    if (tree == m_tree1) {
        FillTree(m_tree1, m_find1->text(), m_wanted1);
        OnSelChangedTree1();
    } else {
        FillTree(m_tree2, m_find2->text(), m_wanted2);
        OnSelChangedTree2();
    }
}

void CKeelwickDlg::OnFindShortcut() {
    QWidget* focus = focusWidget();
    QLineEdit* find = (focus == m_tree2 || focus == m_find2) ? m_find2 : m_find1;
    find->setFocus(Qt::ShortcutFocusReason);
    find->selectAll();
}

CKeelwickDlg::TreePick CKeelwickDlg::PickOf(const QTreeWidgetItem* item) {
    if (item == nullptr) {
        return {};
    }
    if (item->parent() == nullptr) {
        return {item->text(0), QString()};
    }
    return {item->parent()->text(0), item->text(0)};
}

void CKeelwickDlg::FillTree(QTreeWidget* tree, const QString& find, std::optional<TreePick>& wanted) {
    const TypeClass mask = ClassMask();
    const CDbSchema& schema = KeelwickApp().m_schema;

    // What the operator sees now, by name: a reload of the catalog renumbers tables and fields.
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    TreePick keep = PickOf(selected.isEmpty() ? nullptr : selected.first());
    std::set<QString> open;
    for (int t = 0; t < tree->topLevelItemCount(); ++t) {
        if (tree->topLevelItem(t)->isExpanded()) {
            open.insert(tree->topLevelItem(t)->text(0));
        }
    }
    const int tableCount = schema.GetTableCount();
    if (wanted && tableCount > 0) {
        if (keep.table.isEmpty()) {
            keep = *wanted;
        }
        wanted.reset();
    }

    // Items are made apart from the tree and handed over in one step, so that a database of thousands
    // of tables fills without a stall.
    QList<QTreeWidgetItem*> roots;
    roots.reserve(tableCount);
    QTreeWidgetItem* keptItem = nullptr;
    std::string tableName;
    std::string name;
    std::string type;
    for (int t = 0; t < tableCount; ++t) {
        const int fieldCount = schema.GetTable(t, tableName);
        const QString tableText = QString::fromStdString(tableName);
        const bool tableFound = find.isEmpty() || tableText.contains(find, Qt::CaseInsensitive);
        auto* root = new QTreeWidgetItem(QStringList{tableText});
        root->setIcon(0, m_imageList.value(0));
        root->setData(0, Qt::UserRole, 0);
        const bool keepHere = tableText == keep.table;
        if (keepHere && keep.field.isEmpty()) {
            keptItem = root;
        }
        for (int f = 0; f < fieldCount; ++f) {
            TypeClass typeClass = 0;
            schema.GetField(t, f, name, type, typeClass);
            if ((typeClass & mask) == 0) {
                continue;
            }
            const QString fieldText = QString::fromStdString(name);
            if (!tableFound && !fieldText.contains(find, Qt::CaseInsensitive)) {
                continue;
            }
            auto* item = new QTreeWidgetItem(root, QStringList{fieldText});
            item->setIcon(0, m_imageList.value(1));
            item->setData(0, Qt::UserRole, static_cast<int>(MakeFieldRef(t, f)));
            if (keepHere && keptItem == nullptr && fieldText == keep.field) {
                keptItem = item;
            }
        }
        if (tableFound || root->childCount() > 0) {
            roots << root;
        } else {
            if (keptItem == root) {
                keptItem = nullptr;
            }
            delete root;
        }
    }

    const QSignalBlocker quiet(tree);
    tree->setUpdatesEnabled(false);
    tree->clear();
    tree->addTopLevelItems(roots);
    for (QTreeWidgetItem* root : roots) {
        // A table shown for the fields that match the find text opens, so that they are seen.
        const bool foundInFields = !find.isEmpty() && !root->text(0).contains(find, Qt::CaseInsensitive);
        if ((foundInFields && root->childCount() > 0) || open.count(root->text(0)) != 0) {
            root->setExpanded(true);
        }
    }
    if (keptItem != nullptr) {
        if (keptItem->parent() != nullptr) {
            keptItem->parent()->setExpanded(true);
        }
        tree->setCurrentItem(keptItem);
    }
    tree->setUpdatesEnabled(true);
    if (keptItem != nullptr) {
        tree->scrollToItem(keptItem);
    }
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
