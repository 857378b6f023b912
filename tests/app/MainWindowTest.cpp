// The main window as it opens, how it closes, its system menu and About box, and the layout helpers.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "UiTest.h"
#include "ui/Resources.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/DialogUnits.h"

namespace {

// One row of the table that the two template tests walk: the opening test compares each control
// with its row, the tab-order test uses only the ids and their order. Moving a row therefore
// changes the expected tab order.
struct ControlCase {
    int id;
    const char* text;  // what the control shows (a check box's text before it is wrapped)
    const char* accessibleName;
    // In dialog units, not pixels; DialogUnits converts them with the window's own font.
    int x, y, width, height;
    bool enabled;
};

// Template 102 in template order, which is the tab order too; the trees give the top of their place to
// the find boxes over them.
const ControlCase MAIN_WINDOW[] = {
    {IDC_UPDATE, "Update", "Update", 169, 7, 78, 14, true},
    {IDC_CLOSE, "Close", "Close", 359, 252, 50, 14, true},
    {IDC_TREE1, "", "Table 1", 7, 21, 150, 154, true},
    {IDC_TREE2, "", "Table 2", 259, 21, 150, 154, true},
    {IDC_CHECK, "Check", "Check", 169, 161, 78, 14, false},
    {IDC_INT, "*INT", "*INT", 177, 35, 63, 10, true},
    {IDC_REAL, "Float, Double, Decimal", "Float, Double, Decimal", 177, 47, 62, 21, true},
    {IDC_OTHER, "Other", "Other", 177, 70, 64, 11, true},
    {IDC_NAME1, "", "Name1", 201, 102, 41, 8, true},
    {IDC_TYPE1, "", "Type1", 201, 112, 41, 8, true},
    {IDC_NAME2, "", "Name2", 201, 122, 41, 8, true},
    {IDC_TYPE2, "", "Type2", 201, 132, 41, 8, true},
    {IDC_COMPARE, "", "Comparison", 175, 144, 69, 8, true},
    {IDC_SETTINGS, "Settings...", "Settings...", 359, 178, 50, 14, true},
    {IDC_LIST, "", "Results", 7, 180, 346, 86, false},
    {IDC_ABOUT, "About...", "About...", 359, 231, 50, 14, true},
    {IDC_EXPORT, "Export...", "Export...", 359, 199, 50, 14, false},
    {IDC_RELATIONSHIPS, "Relationships...", "Relationships...", 359, 199, 50, 14, true},
};

class MainWindowTest : public UiTest {};

TEST_F(MainWindowTest, OpensWithEveryControlOfItsTemplateInPlace) {
    const DialogUnits du(dialog->font());
    // The caption says which database the window works on; the program's name comes first.
    EXPECT_EQ(dialog->windowTitle(), "Keelwick - (no database) on localhost");
    EXPECT_EQ(dialog->accessibleName(), "Keelwick");
    EXPECT_EQ(dialog->size(), du.Size(416, 274));
    EXPECT_EQ(dialog->minimumSize(), du.Size(416, 274));
    EXPECT_GT(dialog->maximumWidth(), 10000);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    for (const ControlCase& c : MAIN_WINDOW) {
        SCOPED_TRACE(c.id);
        auto* control = Control<QWidget>(c.id);
        ASSERT_NE(control, nullptr);
        const QRect expected = du.Rect(c.x, c.y, c.width, c.height);
        if (c.id >= IDC_NAME1 && c.id <= IDC_TYPE2) {
            // A value starts a blank after its caption's text, and ends where the template ends it.
            EXPECT_GE(control->x(), expected.x());
            EXPECT_EQ(control->geometry().right(), expected.right());
            EXPECT_EQ(control->geometry().top(), expected.top());
        } else if (c.id == IDC_EXPORT || c.id == IDC_RELATIONSHIPS) {
            // An appended button of the right-hand column: in the column, below "Settings..." and above
            // "About...", at the column's own spacing.
            EXPECT_EQ(control->geometry().right(), expected.right());
            EXPECT_EQ(control->size(), Control<QWidget>(IDC_SETTINGS)->size());
            EXPECT_GT(control->y(), Control<QWidget>(IDC_SETTINGS)->geometry().bottom());
            EXPECT_LT(control->geometry().bottom(), Control<QWidget>(IDC_ABOUT)->y());
        } else if (c.id == IDC_SETTINGS || c.id == IDC_ABOUT || c.id == IDC_CLOSE || c.id == IDC_LIST) {
            // The button column is as wide as its widest caption needs; it takes that from the list.
            const QRect column = Control<QWidget>(IDC_SETTINGS)->geometry();
            EXPECT_EQ(control->y(), expected.y());
            EXPECT_EQ(control->height(), expected.height());
            if (c.id == IDC_LIST) {
                EXPECT_EQ(control->x(), expected.x());
                EXPECT_EQ(column.left() - control->geometry().right(), du.X(359) - expected.right());
            } else {
                EXPECT_EQ(control->geometry().right(), expected.right());
                EXPECT_GE(control->width(), expected.width());
                EXPECT_EQ(control->x(), column.x());
            }
        } else {
            EXPECT_EQ(control->geometry(), expected);
        }
        EXPECT_EQ(control->accessibleName(), c.accessibleName);
        EXPECT_EQ(control->isEnabled(), c.enabled);
        EXPECT_TRUE(control->isVisible());
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // Every caption reads whole at the window's least size.
            EXPECT_EQ(button->text().replace('\n', ' '), c.text);
        } else if (auto* label = qobject_cast<QLabel*>(control)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    EXPECT_TRUE(Control<QCheckBox>(IDC_INT)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(IDC_REAL)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(IDC_OTHER)->isChecked());
    EXPECT_TRUE(Control<QPushButton>(IDC_UPDATE)->isDefault());
    EXPECT_EQ(Control<QTreeWidget>(IDC_TREE1)->topLevelItemCount(), 0);
    EXPECT_EQ(Control<QTreeWidget>(IDC_TREE2)->topLevelItemCount(), 0);
    EXPECT_EQ(Control<QAbstractItemView>(IDC_LIST)->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Control<QAbstractItemView>(IDC_LIST)->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    EXPECT_EQ(dialog->m_field2, NO_FIELD);
    EXPECT_EQ(dialog->findChild<QWidget*>("find1")->geometry(), du.Rect(7, 7, 150, 12));
    EXPECT_EQ(dialog->findChild<QWidget*>("find2")->geometry(), du.Rect(259, 7, 150, 12));
    Snapshot(dialog.get(), "main-window-initial");
}

TEST_F(MainWindowTest, TabGoesInTheOrderTheEyeDoesAndFocusStartsOnUpdate) {
    EXPECT_EQ(dialog->focusWidget(), Control<QWidget>(IDC_UPDATE));
    QStringList order;
    QWidget* widget = Control<QWidget>(IDC_UPDATE);
    do {
        if (widget->focusPolicy() & Qt::TabFocus) {
            order << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (widget != Control<QWidget>(IDC_UPDATE));
    // Both trees under their find boxes, the middle column from the top, the list, the button column
    // from the top; then round again.
    EXPECT_EQ(order, (QStringList{"1006", "1008", "1009", "1010", "1002", "1003", "1019", "1040", "1032", "1031",
                                  "1030", "find1", "1000", "find2", "1001"}));
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleName) {
    ExpectAccessibleNames(dialog.get());
}

// Each way gets its own run of the window. The driver first tries accept(), notes whether the
// window is still visible, and only then closes it the way under test.
TEST_F(MainWindowTest, CloseTheCloseBoxAndAltF4EndTheWindowButOkNeverDoes) {
    struct Way {
        const char* name;
        std::function<void(CKeelwickDlg*)> act;
    };
    const Way ways[] = {
        {"Close", [](CKeelwickDlg* d) { d->findChild<QPushButton*>(QString::number(IDC_CLOSE))->click(); }},
        {"close box", [](CKeelwickDlg* d) { d->close(); }},
        {"system menu Close", [](CKeelwickDlg* d) { d->SystemMenuActions().at(1)->trigger(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Starts false, so the check after the run also fails when the driver was never called.
        bool okIgnored = false;
        WhenModal<CKeelwickDlg>([&](CKeelwickDlg* d) {
            d->accept();
            okIgnored = d->isVisible();
            way.act(d);
        });
        RunMainWindow();
        EXPECT_TRUE(okIgnored);
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(MainWindowTest, SystemMenuEndsWithTheAboutItemAndBothPathsOpenTheAboutBox) {
    const QList<QAction*> menu = dialog->SystemMenuActions();
    ASSERT_GE(menu.size(), 2);
    EXPECT_TRUE(menu.at(menu.size() - 2)->isSeparator());
    EXPECT_EQ(menu.last()->text(), "&About Keelwick...");

    int aboutBoxes = 0;
    const auto checkAbout = [&](CAboutDlg* about) {
        ++aboutBoxes;
        EXPECT_EQ(about->windowTitle(), "About Keelwick");
        const DialogUnits du(about->font());
        EXPECT_EQ(about->size(), du.Size(235, 55));
        QStringList texts;
        for (QLabel* label : about->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains("Keelwick Version 1.0.0.1"));
        ExpectAccessibleNames(about);
        Snapshot(about, "about");
        auto* ok = about->findChild<QPushButton*>("1");
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault());
        ok->click();
    };

    // The About button.
    WhenModal<CAboutDlg>(checkAbout);
    Control<QPushButton>(IDC_ABOUT)->click();
    // The system-menu stand-in: a right click on the window pops up the menu; its item is chosen.
    WhenTrue([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
             [&] {
                 auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                 QAction* about = popup->actions().last();
                 EXPECT_EQ(about->text(), "&About Keelwick...");
                 WhenModal<CAboutDlg>(checkAbout);
                 popup->close();
                 about->trigger();
             },
             "the system menu");
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), dialog->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dialog.get(), &rightClick);
    // The command runs once the menu has closed, from the event loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return aboutBoxes == 2; }, DRIVER_TIMEOUT_MS));
}

// The cases fit (client - icon + 1) / 2 in each direction, in integer division: 100 gives 69 / 2 =
// 34, 50 gives 19 / 2 = 9, and 10 gives -21 / 2 = -10. A client area much smaller than the icon
// thus gets a negative origin.
TEST(CenteredIconOrigin, CentresWithTheRoundingOfTheTemplateRule) {
    struct Case {
        QSize client;
        QPoint origin;
    };
    const Case cases[] = {
        {{32, 32}, {0, 0}},    {{33, 33}, {1, 1}},   {{100, 50}, {34, 9}},
        {{101, 51}, {35, 10}}, {{10, 31}, {-10, 0}},  // negative halves truncate toward zero
        {{0, 0}, {-15, -15}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CenteredIconOrigin(c.client, QSize(32, 32)), c.origin)
            << c.client.width() << "x" << c.client.height();
    }
}

// With base units of 6 and 13 a unit is 6/4 pixels across and 13/8 down. One unit gives 1.5 and
// 1.625, both rounded to 2; two give 3 and 3.25, so 3 and 3; minus one rounds away from zero to
// -2.
TEST(DialogUnits, ConvertsThroughTheFontBaseUnitsWithRounding) {
    const DialogUnits du(6, 13);
    struct Case {
        int units, x, y;
    };
    const Case cases[] = {{0, 0, 0},   {1, 2, 2},       {2, 3, 3},   {4, 6, 7},
                          {8, 12, 13}, {416, 624, 676}, {-1, -2, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(du.X(c.units), c.x) << c.units;
        EXPECT_EQ(du.Y(c.units), c.y) << c.units;
    }
    // Each of the four numbers is converted by itself: 7 gives 10.5 and so 11, 8 gives 13, 150
    // gives 225 and 168 gives 273.
    EXPECT_EQ(du.Rect(7, 8, 150, 168), QRect(11, 13, 225, 273));
}

TEST(DialogUnits, BaseUnitsFollowTheDialogFont) {
    const QFont font = DialogUnits::DialogFont();
    EXPECT_EQ(font.pointSize(), 8);
    // This is the family asked for; the platform may draw with another, which is why the base
    // units below are compared with the font's metrics.
    EXPECT_EQ(font.families().value(0), "MS Sans Serif");
    const DialogUnits du(font);
    const QFontMetrics metrics(font);
    EXPECT_EQ(du.BaseHeight(), metrics.height());
    EXPECT_GT(du.BaseWidth(), 2);
    EXPECT_LT(du.BaseWidth(), metrics.height());
}

TEST(Pictures, BitmapsAreTransparentWhereTheyAreWhite) {
    for (const QPixmap& bitmap : {TableBitmap(), FieldBitmap()}) {
        const QImage image = bitmap.toImage();
        ASSERT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);    // the white margin
        EXPECT_EQ(image.pixelColor(1, 2).alpha(), 255);  // the grid's corner
    }
    for (int size : {16, 32}) {
        // A picture missing from the resources loads as a null pixmap of size 0 by 0, so the size
        // alone shows that it is there.
        EXPECT_EQ(QPixmap(QStringLiteral(":/res/keelwick-%1.png").arg(size)).size(), QSize(size, size));
    }
}

// On a screen of twice the density a tree picture is its own 32-pixel drawing, with lines one pixel
// wide, not the 16-pixel one blown up.
TEST(Pictures, TreePicturesHaveADrawingAtTwiceTheSize) {
    for (const QIcon& icon : {TableIcon(), FieldIcon()}) {
        const QImage dense = icon.pixmap(QSize(16, 16), 2.0).toImage();
        ASSERT_EQ(dense.size(), QSize(32, 32));
        const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
        ASSERT_EQ(small.size(), QSize(16, 16));
        EXPECT_NE(dense.convertToFormat(QImage::Format_ARGB32),
                  small.scaled(32, 32).convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(dense.pixelColor(0, 0).alpha(), 0);    // the white margin
        EXPECT_EQ(dense.pixelColor(2, 4).alpha(), 255);  // the grid's corner
    }
}

}  // namespace
