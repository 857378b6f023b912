// The main window's frame as people use it: resizing, values that do not fit, the keyboard, and what it
// remembers between runs.
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest/QTest>

#include "ModalDriver.h"
#include "UiTest.h"
#include "app/ResultsList.h"
#include "dialogs/WaitDlg.h"
#include "dialogs/RelationshipsDlg.h"
#include "dialogs/AddRowDlg.h"
#include "dialogs/SettingsDlg.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/DialogUnits.h"
#include "dialogs/ElidedLabel.h"
#include "settings/PrivateProfile.h"
#include "support/CatalogBuilder.h"
#include "support/ResultBuilder.h"
#include "support/ScriptedGateway.h"

namespace {

// Too wide for the type label at the template's size but not at 1200x900; the ellipsis test relies
// on both.
const char* const LONG_TYPE = "bigint(20) unsigned zerofill";
const char* const LONG_TABLE = "tbl_customer_delivery_addresses_of_the_year";

// Fixture with a catalog of three tables. A FieldRef counts tables and fields from 0 in the order
// given here, so orders.customer_id is MakeFieldRef(2, 1) and customers.id is MakeFieldRef(0, 0).
// Reordering the tables breaks the tests that build references by position.
class WindowFrameTest : public UiTest {
  protected:
    void SetUp() override {
        // The base set-up has to come first, since app and the window's controls are used right
        // after it. The trees are still unfilled when a test starts; a test that needs items calls
        // FillTrees() itself.
        UiTest::SetUp();
        app->m_schema = MakeCatalog({
            {"customers", {{"id", "int(11)"}, {"name", "varchar(60)"}}},
            {LONG_TABLE, {{"id", "int(11)"}, {"customer_id", LONG_TYPE}}},
            {"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}}},
        });
        tree1 = Control<QTreeWidget>(IDC_TREE1);
        tree2 = Control<QTreeWidget>(IDC_TREE2);
    }

    // Finds a table among the top-level items by its exact text, then a field among that item's
    // children. Without a field name the table's own item is returned. A miss is recorded as a
    // failure and gives nullptr, but does not end the calling test.
    QTreeWidgetItem* Item(QTreeWidget* tree, const QString& table, const QString& field = {}) {
        const QList<QTreeWidgetItem*> found = tree->findItems(table, Qt::MatchExactly);
        if (found.isEmpty()) {
            // ADD_FAILURE rather than an ASSERT macro, because those return without a value and
            // cannot stand in a function that returns a pointer.
            ADD_FAILURE() << "no table " << table.toStdString();
            return nullptr;
        }
        if (field.isEmpty()) {
            return found.first();
        }
        for (int f = 0; f < found.first()->childCount(); ++f) {
            if (found.first()->child(f)->text(0) == field) {
                return found.first()->child(f);
            }
        }
        ADD_FAILURE() << "no field " << field.toStdString();
        return nullptr;
    }

    // The tooltip that a pause of the mouse at pos over widget brings up; empty when none shows.
    static QString ToolTipAt(QWidget* widget, QPoint pos) {
        // A tooltip left from an earlier call would otherwise be read as the answer to this one.
        QToolTip::hideText();
        // hideText() may take the tip away after a short delay, so its going has to be waited for.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, DRIVER_TIMEOUT_MS));
        QHelpEvent help(QEvent::ToolTip, pos, widget->mapToGlobal(pos));
        // sendEvent() delivers the event before it returns, so the tooltip can be looked at
        // straight away.
        QApplication::sendEvent(widget, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // Looked up once in SetUp() for the first window. A test that replaces dialog must not use
    // these two afterwards and has to find the trees of the new window again.
    QTreeWidget* tree1 = nullptr;
    QTreeWidget* tree2 = nullptr;
};

// The controls of the window and the rectangles they have now.
struct Frame {
    // Of() fills the members by position and All() lists them in the same order, so a new member
    // has to be added at the same place in all three.
    QRect find1, tree1, find2, tree2, update, types, fields, check, list, settings, about, close;

    // Controls from the template are found by their number as object name, the find boxes by a
    // word. The names must exist, for the result is dereferenced at once. geometry() is relative
    // to the parent widget, so the rectangles compare only between controls of one parent.
    static Frame Of(const CKeelwickDlg& d) {
        const auto at = [&d](const char* name) { return d.findChild<QWidget*>(name)->geometry(); };
        const auto id = [&d](int control) { return d.findChild<QWidget*>(QString::number(control))->geometry(); };
        QRect types;
        QRect fields;
        // Group boxes are told apart by title: "Types" is one, and any other title lands in
        // fields. A third group box in the window would overwrite that rectangle or be
        // overwritten, depending on the order of the children.
        for (QGroupBox* group : d.findChildren<QGroupBox*>()) {
            (group->title() == "Types" ? types : fields) = group->geometry();
        }
        return {at("find1"), id(IDC_TREE1), at("find2"),       id(IDC_TREE2),
                id(IDC_UPDATE), types,       fields,            id(IDC_CHECK),
                id(IDC_LIST),   id(IDC_SETTINGS), id(IDC_ABOUT), id(IDC_CLOSE)};
    }
    // The overlap check reports positions in this list: "8 and 9" means the list and Settings.
    std::vector<QRect> All() const {
        return {find1, tree1, find2, tree2, update, types, fields, check, list, settings, about, close};
    }
};

TEST_F(WindowFrameTest, TreesListAndFieldBoxGrowWhileEveryControlKeepsItsPlaceInTheFrame) {
    const QSize least = dialog->size();
    const Frame start = Frame::Of(*dialog);
    // QRect::right() is the last pixel inside, left + width - 1, so this margin is one more than
    // the free pixels. The later comparison uses the same formula, and the extra one cancels out.
    const int rightMargin = least.width() - start.close.right();
    const int bottomMargin = least.height() - start.close.bottom();
    const int gapLeft = start.update.left() - start.tree1.right();
    const int gapRight = start.tree2.left() - start.update.right();
    const int listGap = start.settings.left() - start.list.right();

    // The template's size itself, where nothing may move, then growth both ways, in width alone
    // and in height alone, so that a mix-up of the two directions shows.
    const QSize sizes[] = {least, QSize(1200, 900), QSize(least.width() + 600, least.height()),
                           QSize(least.width(), least.height() + 500)};
    for (const QSize size : sizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        dialog->resize(size);
        // The expected values below come from the requested size, so a window that took another
        // size would make them meaningless.
        ASSERT_EQ(dialog->size(), size);
        const Frame f = Frame::Of(*dialog);
        // The growth over the template's size. At 600 wider each tree must gain at least 200
        // pixels; at 500 higher the trees and the field box gain 250 and the top of the list moves
        // down by 250. An odd height is rounded down by the division.
        const int dw = size.width() - least.width();
        const int dh = size.height() - least.height();

        // The trees share the width (within a pixel) and grow with the upper half of the height.
        EXPECT_GE(f.tree1.width(), start.tree1.width() + dw / 3);
        EXPECT_LE(std::abs(f.tree1.width() - f.tree2.width()), 1);
        EXPECT_EQ(f.tree1.height(), start.tree1.height() + dh / 2);
        EXPECT_EQ(f.find1.width(), f.tree1.width());
        EXPECT_EQ(f.find2.width(), f.tree2.width());
        // The middle column keeps its distance from both trees; the field box grows, "Check" stays at
        // the trees' foot.
        EXPECT_EQ(f.update.left() - f.tree1.right(), gapLeft);
        EXPECT_EQ(f.tree2.left() - f.update.right(), gapRight);
        EXPECT_EQ(f.fields.width(), f.update.width());
        EXPECT_EQ(f.fields.height(), start.fields.height() + dh / 2);
        EXPECT_EQ(f.check.bottom(), f.tree1.bottom());
        // The list takes the rest; the buttons keep their column at the right and their foot.
        EXPECT_EQ(f.list.top(), start.list.top() + dh / 2);
        EXPECT_EQ(f.list.bottom(), f.close.bottom());
        EXPECT_EQ(f.settings.left() - f.list.right(), listGap);
        EXPECT_EQ(f.settings.top() - f.list.top(), start.settings.top() - start.list.top());
        EXPECT_EQ(size.width() - f.close.right(), rightMargin);
        EXPECT_EQ(size.height() - f.close.bottom(), bottomMargin);
        // The distance between About and Close stays that of the template, so these two move down
        // together when the window grows.
        EXPECT_EQ(f.about.bottom() + (start.close.top() - start.about.bottom()), f.close.top());
        // The three buttons share one width, which may exceed the template's when the column
        // widens for a long text; their height stays fixed.
        for (QRect r : {f.settings, f.about, f.close}) {
            EXPECT_EQ(r.height(), start.close.height());
            EXPECT_EQ(r.width(), f.close.width());
            EXPECT_GE(r.width(), start.close.width());
        }
        // Group boxes frame their own controls; nothing else overlaps.
        const std::vector<QRect> all = f.All();
        // Starting b after a compares each pair once and no rectangle with itself.
        for (std::size_t a = 0; a < all.size(); ++a) {
            for (std::size_t b = a + 1; b < all.size(); ++b) {
                EXPECT_FALSE(all[a].intersects(all[b])) << a << " and " << b;
            }
        }
        Snapshot(dialog.get(), QStringLiteral("main-window-%1x%2").arg(size.width()).arg(size.height()));
    }
    // The template's size is the least.
    dialog->resize(100, 100);
    EXPECT_EQ(dialog->size(), least);
}

TEST_F(WindowFrameTest, MaximizedItFillsTheScreenAndRestoresToItsSize) {
    const QSize least = dialog->size();
    dialog->FillTrees();
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    tree2->setCurrentItem(Item(tree2, "customers", "id"));
    // No check is run in this test, so it enables and fills the list itself.
    dialog->ResultsList()->setEnabled(true);
    dialog->ResultsList()->Fill(MakeResult({"customer_id", "id"}, {{"7", ""}, {"8", ""}, {"12", ""}}), "customer_id",
                                false);
    const Frame start = Frame::Of(*dialog);
    dialog->showMaximized();
    const QSize screen = dialog->screen()->availableGeometry().size();
    // The window manager maximizes in its own time. The frame, title bar included, is what must
    // match the available screen; measuring earlier would compare the window with itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->frameGeometry().size() == screen; }, DRIVER_TIMEOUT_MS));
    const Frame f = Frame::Of(*dialog);
    EXPECT_EQ(dialog->width() - f.close.right(), least.width() - start.close.right());
    EXPECT_EQ(dialog->height() - f.close.bottom(), least.height() - start.close.bottom());
    EXPECT_GT(f.list.height(), start.list.height());
    EXPECT_GT(f.tree1.height(), start.tree1.height());
    Snapshot(dialog.get(), "main-window-maximized");
    dialog->showNormal();
    // Back at the size from before, which shows that maximizing did not replace the normal size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->size() == least; }, DRIVER_TIMEOUT_MS));
}

TEST_F(WindowFrameTest, ButtonsAppendedToTheColumnStackBelowSettingsAndTheWindowMakesRoomForThem) {
    const QSize least = dialog->size();
    QPushButton* settings = Control<QPushButton>(IDC_SETTINGS);
    QPushButton* about = Control<QPushButton>(IDC_ABOUT);
    // The window's own appended buttons fit beside the list at the template's size.
    std::vector<QPushButton*> column = {Control<QPushButton>(IDC_EXPORT), Control<QPushButton>(IDC_RELATIONSHIPS)};
    // The two buttons the window appends itself need no extra height; the last check on the
    // minimum height relies on this starting point.
    EXPECT_EQ(dialog->minimumSize(), least);
    // The empty text adds nothing, so the first pass looks at the window's own two buttons and the
    // next ones at three and four.
    for (const char* text : {"", "Third...", "Fourth..."}) {
        if (*text != '\0') {
            // The number is worked out before the button joins the column: "Third..." gets 2002
            // and "Fourth..." 2003.
            column.push_back(dialog->AddColumnButton(2000 + static_cast<int>(column.size()), text));
        }
        SCOPED_TRACE(column.size());
        // minimumSize() is read afresh in each pass, because an added button may have raised it.
        for (const QSize size : {dialog->minimumSize(), QSize(1000, 800)}) {
            dialog->resize(size);
            // Starts at Settings and moves down the column; each button must begin below the last
            // pixel of the one before it.
            QRect above = settings->geometry();
            for (QPushButton* button : column) {
                EXPECT_TRUE(button->isVisible());
                EXPECT_EQ(button->x(), settings->x());
                EXPECT_EQ(button->size(), settings->size());
                EXPECT_GT(button->y(), above.bottom());
                above = button->geometry();
            }
            EXPECT_LT(above.bottom(), about->y()) << "the last appended button runs into About...";
        }
    }
    // A text too long for the template's column is set smaller, and what still does not fit ends in "…"
    // and shows whole in its tooltip; with room to spare the column widens until it shows whole.
    QPushButton* relationships = Control<QPushButton>(IDC_RELATIONSHIPS);
    dialog->resize(dialog->minimumSize());
    const QFontMetrics metrics(relationships->font());
    // Whether the text is cut at this size depends on the font in use, so the ellipsis and the
    // tooltip are required only when it was.
    if (relationships->text() != "Relationships...") {
        EXPECT_TRUE(relationships->text().endsWith(QChar(0x2026))) << relationships->text().toStdString();
        EXPECT_EQ(relationships->toolTip(), "Relationships...");
    }
    // Holds for the cut and the uncut text alike: what is shown fits inside the button, measured
    // in the font as set after the resize.
    EXPECT_LT(metrics.horizontalAdvance(relationships->text()), relationships->width());
    // The accessible name keeps the whole text even while the button shows a cut one.
    EXPECT_EQ(relationships->accessibleName(), "Relationships...");
    dialog->resize(1000, 800);
    EXPECT_EQ(relationships->text(), "Relationships...");
    EXPECT_EQ(relationships->toolTip(), "");
    // More than the template has room for make the window taller.
    EXPECT_GT(dialog->minimumHeight(), least.height());
    // Tab walks the column from the top: Settings..., the appended buttons, About..., Close.
    QWidget* next = settings->nextInFocusChain();
    // Qt chains widgets for Tab in the order they are created, so a button added later would come
    // after Close unless it is moved to its place in the column.
    for (QPushButton* button : column) {
        EXPECT_EQ(next, button);
        next = button->nextInFocusChain();
    }
    EXPECT_EQ(next, about);
}

TEST_F(WindowFrameTest, ALongValueIsCutWithAnEllipsisAndShowsWholeInItsTooltip) {
    dialog->FillTrees();
    // Selecting a field in a tree is what fills the name and type labels of that side.
    tree1->setCurrentItem(Item(tree1, LONG_TABLE, "customer_id"));
    tree2->setCurrentItem(Item(tree2, "customers", "id"));
    auto* type1 = Control<CElidedLabel>(IDC_TYPE1);
    auto* type2 = Control<CElidedLabel>(IDC_TYPE2);
    // text() keeps the whole value; the cut one is seen in ShownText() alone.
    ASSERT_EQ(type1->text(), LONG_TYPE);
    EXPECT_TRUE(type1->IsElided());
    EXPECT_TRUE(type1->ShownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(ToolTipAt(type1, type1->rect().center()), LONG_TYPE);
    EXPECT_EQ(type1->accessibleDescription(), LONG_TYPE);
    // A value that fits has no tooltip.
    EXPECT_FALSE(type2->IsElided());
    EXPECT_EQ(ToolTipAt(type2, type2->rect().center()), "");
    // Given room, it shows whole.
    dialog->resize(1200, 900);
    EXPECT_FALSE(type1->IsElided());
    EXPECT_EQ(ToolTipAt(type1, type1->rect().center()), "");
}

TEST_F(WindowFrameTest, EveryValueStartsABlankAfterItsCaption) {
    for (int id : {IDC_NAME1, IDC_TYPE1, IDC_NAME2, IDC_TYPE2}) {
        auto* value = Control<QLabel>(id);
        QLabel* caption = nullptr;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            // The buddy link is what ties a caption to its value, so a caption without one fails
            // the assertion below.
            if (label->buddy() == value) {
                caption = label;
            }
        }
        ASSERT_NE(caption, nullptr) << id;
        const QFontMetrics metrics(caption->font());
        // With a caption at x = 10, a text 30 wide and a blank of 4, the value may start at 44 or
        // further right.
        EXPECT_GE(value->x(), caption->x() + metrics.horizontalAdvance(caption->text()) +
                                  metrics.horizontalAdvance(QLatin1Char(' ')))
            << caption->text().toStdString();
    }
}

TEST_F(WindowFrameTest, ATreeShowsTheWholeNameOfAnItemItCutsAsItsTooltip) {
    dialog->FillTrees();
    // visualItemRect() gives viewport coordinates, which is why the help events below go to the
    // viewport and not to the tree.
    const QRect cut = tree1->visualItemRect(Item(tree1, LONG_TABLE));
    const QRect whole = tree1->visualItemRect(Item(tree1, "orders"));
    EXPECT_EQ(ToolTipAt(tree1->viewport(), cut.center()), LONG_TABLE);
    EXPECT_EQ(ToolTipAt(tree1->viewport(), whole.center()), "");
}

TEST_F(WindowFrameTest, EscLeavesTheWindowOpen) {
    // False until the callback has run, so a window that never came up fails the test as well.
    bool open = false;
    // Set up beforehand, because RunMainWindow() does not return until the window is closed.
    WhenModal<CKeelwickDlg>([&open](CKeelwickDlg* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        // QDialog answers Esc with reject(), which hides the dialog; a window that is still
        // visible has not taken that path.
        open = d->isVisible();
        // Ends the window's loop, so that RunMainWindow() returns.
        d->findChild<QPushButton*>(QString::number(IDC_CLOSE))->click();
    });
    RunMainWindow();
    EXPECT_TRUE(open);
}

TEST_F(WindowFrameTest, ARightClickOnATreeOffersNoMenu) {
    dialog->FillTrees();
    QString offered;
    // Should a menu open, it runs a loop of its own: it is read and closed from inside that loop.
    QTimer::singleShot(0, [&offered] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                offered += action->text() + ";";
            }
            menu->close();
        }
    });
    const QPoint at = tree1->visualItemRect(Item(tree1, "orders")).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, tree1->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree1->viewport(), &rightClick);
    // Without a menu no inner loop has run the timer. This wait lets it fire while offered, which
    // it holds by reference, still exists.
    QTest::qWait(10);
    EXPECT_EQ(offered, "");
}

TEST_F(WindowFrameTest, FocusGoesBackToItsControlAfterAWaitBoxAndToTheListAfterCheck) {
    dialog->activateWindow();
    // focusWidget() is null while no window of the program is active, so the focus checks need an
    // active window first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    ScriptedHttpServer server;
    UseGateway(server.HostSetting());
    dialog->FillTrees();
    tree1->setFocus();

    // A failed load, its message box answered: the tree that had the focus has it again.
    server.SetScript({ScriptedResponse::Http("Error: no such database\n")});
    {
        // The recorder lives for this one load; the block ends it before the check that follows.
        MessageBoxRecorder boxes;
        dialog->OnUpdate();
    }
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == tree1; }, DRIVER_TIMEOUT_MS));

    // orders.customer_id and customers.id, by their positions in the fixture's catalog.
    dialog->m_field1 = MakeFieldRef(2, 1);
    dialog->m_field2 = MakeFieldRef(0, 0);
    // A status line, the column names and a single row, with a tab after each value: customer_id
    // is 7 and id is empty. This is the one item expected below.
    server.SetScript({ScriptedResponse::Http("ok!\ncustomer_id\tid\t\n7\t\t\n")});
    WhenModal<CChooseFieldsDlg>([](CChooseFieldsDlg* chooser) { ClickButton(chooser, "OK"); });
    dialog->OnCheck();
    // Makes sure that the check went through to a filled list; otherwise the wait for the focus
    // would say nothing about a finished check.
    ASSERT_EQ(dialog->ResultsList()->Model().GetItemCount(), 1);
    EXPECT_TRUE(QTest::qWaitFor([this] { return QApplication::focusWidget() == dialog->ResultsList(); },
                                DRIVER_TIMEOUT_MS));
}

TEST_F(WindowFrameTest, SizeFiltersColumnsAndChosenFieldsComeBackInTheirOwnSection) {
    const std::string profile = DefaultProfilePath();
    // Cuts one section out of the profile's text, from its header up to the next line that starts
    // with "[". From "[A]\nx=1\n[B]\ny=2" it takes "[A]\nx=1" for A. For the last section find()
    // gives npos, and substr() then stops at the end of the text. A missing section gives an empty
    // string.
    const auto section = [](const std::string& text, const std::string& name) {
        const std::size_t start = text.find("[" + name + "]");
        return start == std::string::npos ? std::string() : text.substr(start, text.find("\n[", start + 1) - start);
    };
    const std::string connectionBefore = section(ReadProfileFile(profile).value_or(""), "Connection");
    // With an empty section the later comparison would hold even if nothing had been kept.
    ASSERT_FALSE(connectionBefore.empty());

    dialog->resize(900, 640);
    // Turns on a filter that is off by default. Of the filters looked at after the restart, this
    // is the one that differs from a fresh window.
    Control<QCheckBox>(IDC_OTHER)->click();
    dialog->FillTrees();
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    tree2->setCurrentItem(Item(tree2, "customers", "name"));
    CResultsList* list = dialog->ResultsList();
    list->Fill(MakeResult({"customer_id", "id"}, {{"7", ""}}), "customer_id", false);
    list->setColumnWidth(1, 217);
    // Sorted on purpose, to show further down that the order is not carried over to new rows.
    list->SortByColumn(1, Qt::DescendingOrder);
    // Closing is what writes the window's state to the profile, so everything to be remembered has
    // to be set before this call.
    dialog->OnCloseButton();

    const std::string text = ReadProfileFile(profile).value_or("");
    // The whole text of the section is compared, so saving the window's state may not even reorder
    // or reformat it.
    EXPECT_EQ(section(text, "Connection"), connectionBefore);
    EXPECT_NE(section(text, "Window"), "");

    // The next run: a fresh catalog in another order, loaded by Update.
    dialog.reset();
    dialog = std::make_unique<CKeelwickDlg>();
    // The application still refers to the window just destroyed until it is given the new one.
    app->SetMainWnd(dialog.get());
    dialog->show();
    EXPECT_EQ(dialog->size(), QSize(900, 640));
    EXPECT_TRUE(Control<QCheckBox>(IDC_INT)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(IDC_OTHER)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(IDC_REAL)->isChecked());
    // The tables are swapped and one is gone, so stored positions would miss: orders.customer_id
    // was (2, 1) and is now (0, 1), customers.name was (0, 1) and is now (1, 1).
    app->m_schema = MakeCatalog({{"orders", {{"id", "int(11)"}, {"customer_id", "int(11)"}}},
                                 {"customers", {{"id", "int(11)"}, {"name", "varchar(60)"}}}});
    // The remembered fields are matched against the catalog here, so the new schema has to be in
    // place first.
    dialog->FillTrees();
    EXPECT_EQ(dialog->m_field1, MakeFieldRef(0, 1));
    EXPECT_EQ(dialog->m_field2, MakeFieldRef(1, 1));
    EXPECT_EQ(Control<QLabel>(IDC_NAME2)->text(), "name");
    dialog->ResultsList()->Fill(MakeResult({"customer_id", "id"}, {{"8", ""}}), "customer_id", false);
    EXPECT_EQ(dialog->ResultsList()->columnWidth(1), 217);
    // The new rows are in the result's order: no header says otherwise.
    EXPECT_FALSE(dialog->ResultsList()->horizontalHeader()->isSortIndicatorShown());
    // The widths belong to those columns only, and wait for them past a list of others.
    CResultsList fresh;
    // Restored into a list that has no columns yet, so the widths have to be held until a matching
    // result arrives.
    fresh.RestoreHeaderState(dialog->ResultsList()->SaveHeaderState());
    // The second column has the same name and position as before, but the first differs, and that
    // is enough to withhold the width.
    fresh.Fill(MakeResult({"other", "id"}, {{"8", ""}}), "other", false);
    EXPECT_NE(fresh.columnWidth(1), 217);
    fresh.Fill(MakeResult({"customer_id", "id"}, {{"9", ""}}), "customer_id", false);
    EXPECT_EQ(fresh.columnWidth(1), 217);
}

TEST_F(WindowFrameTest, ARememberedFieldThatIsGoneSelectsNothing) {
    dialog->FillTrees();
    tree1->setCurrentItem(Item(tree1, "orders", "customer_id"));
    // Saves orders.customer_id as the chosen field; the catalog for the next window has orders
    // without it.
    dialog->OnCloseButton();
    dialog.reset();
    dialog = std::make_unique<CKeelwickDlg>();
    app->SetMainWnd(dialog.get());
    app->m_schema = MakeCatalog({{"orders", {{"id", "int(11)"}}}});
    dialog->FillTrees();
    EXPECT_EQ(dialog->m_field1, NO_FIELD);
    // Found anew in the second window, as tree1 still points into the first.
    EXPECT_TRUE(dialog->findChild<QTreeWidget*>(QString::number(IDC_TREE1))->selectedItems().isEmpty());
}

}  // namespace

namespace {

// The divider between the trees and the list trades height between them as a splitter does, within the
// height the window has beyond its least.
TEST_F(UiTest, TheDividerGivesTheTreesTheHeightTheListGivesUp) {
    // Higher than the least size, because the divider can only move within the height beyond it.
    dialog->resize(1000, 800);
    auto* tree = Control<QWidget>(IDC_TREE1);
    auto* list = Control<QWidget>(IDC_LIST);
    QWidget* divider = dialog->findChild<QWidget*>("bandSplitter");
    ASSERT_NE(divider, nullptr);
    // bottom() is the last pixel inside, so adding 1 gives the row below: the divider touches the
    // tree above and the list beneath without a gap.
    EXPECT_EQ(divider->y(), tree->geometry().bottom() + 1);
    EXPECT_EQ(divider->geometry().bottom() + 1, list->y());
    const int together = tree->height() + list->height();
    const int treeBefore = tree->height();
    // The drags add up, as the divider is not put back in between: down by 120, then up by 400,
    // which ends above the start, then 900 down, further than the window is high. The comparisons
    // are with the height before the first drag.
    for (const int by : {120, -400, 900}) {
        SCOPED_TRACE(by);
        const QPoint middle = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, middle);
        // Built by hand so that the event carries the left button as held during the move, with no
        // button as its cause.
        QMouseEvent move(QEvent::MouseMove, QPointF(middle + QPoint(0, by)), divider->mapToGlobal(QPointF(middle + QPoint(0, by))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(divider, &move);
        QTest::mouseRelease(divider, Qt::LeftButton, {}, middle + QPoint(0, by));
        EXPECT_EQ(tree->height() + list->height(), together) << "what one gains the other gives";
        if (by > 0) {
            EXPECT_GT(tree->height(), treeBefore);
        } else {
            EXPECT_LE(tree->height(), treeBefore);
        }
        // Never below the template's heights.
        const DialogUnits du(dialog->font());
        EXPECT_GE(tree->height(), du.Y(154));
        EXPECT_GE(list->height(), du.Y(86));
    }
    ExpectAccessibleNames(dialog.get());
}

}  // namespace

namespace {

// A dialog offers no minimize or maximize box: a minimized modal dialog would hide what the program
// waits for. The flags are what the window manager is told (its Motif hints).
TEST_F(UiTest, DialogsAskForNoMinimizeOrMaximizeBox) {
    // An empty schema and result are enough, since the dialogs are constructed but never shown;
    // their flags are set by then.
    CDbSchema schema;
    CResultSet result;
    CAboutDlg about(dialog.get());
    CSettingsDlg settings(dialog.get());
    CChooseFieldsDlg chooser(schema, dialog.get());
    CAddRowDlg add(schema, result, dialog.get());
    CRelationshipsDlg relationships(schema, dialog.get());
    CWaitDlg wait;
    for (QDialog* shown : std::initializer_list<QDialog*>{&about, &settings, &chooser, &add, &relationships, &wait}) {
        SCOPED_TRACE(shown->metaObject()->className());
        EXPECT_TRUE(shown->windowFlags() & Qt::WindowCloseButtonHint);
        // The mask holds both bits, so either box alone fails the check.
        EXPECT_FALSE(shown->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

}  // namespace
