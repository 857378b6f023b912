#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "support/CatalogBuilder.h"

// The field chooser: created boxes, their geometry, the flags they write and the scrolling.
namespace {

// The boxes made for the fields, not the dialog's own "List rows whose key is NULL".
int FieldBoxes(const QWidget& dialog) {
    int count = 0;
    for (const QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
        count += box->objectName() != QStringLiteral("nullKeys") ? 1 : 0;
    }
    return count;
}

CatalogTable TableOf(const std::string& name, int fields) {
    return NumberedFields(name, fields, "int(11)");
}

// Boxes are named by id: field i of the left table is 10000 + i, and the right table goes on after
// the N fields of the left one with 10000 + N + i. An id without a box gives null.
QCheckBox* Box(CChooseFieldsDlg& dialog, int id) {
    return dialog.findChild<QCheckBox*>(QString::number(id));
}

// The dialog set up for the two keys and shown, without a loop of its own.
std::unique_ptr<CChooseFieldsDlg> Open(CDbSchema& schema, FieldRef key1, FieldRef key2) {
    // The dialog writes its flags into schema, so schema has to outlive it; the callers declare it
    // first. The check below is an EXPECT because ASSERT cannot be used in a function that returns
    // a value.
    auto dialog = std::make_unique<CChooseFieldsDlg>(schema);
    dialog->m_field1 = key1;
    dialog->m_field2 = key2;
    EXPECT_TRUE(dialog->OnInitDialog());
    dialog->show();
    return dialog;
}

// A click on the box's check mark, as the operator makes it.
void Click(QCheckBox* box) {
    // A box is 150 wide, so the default click point in its middle may lie beyond a short label
    // such as id. The point 6 pixels from the left edge is on the mark itself.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

struct GeometryCase {
    int fields1;
    int fields2;
    int groupHeight;
    int dialogHeight;
    int scrollMax;  // 0: no bar
};

TEST(ChooseFieldsDlgTest, GroupsDialogAndBarFollowTheLongerTable) {
    const std::vector<GeometryCase> cases = {
        {0, 0, 35, 85, 0},     {1, 0, 55, 105, 0},    {3, 23, 495, 545, 0},
        {24, 3, 515, 550, 15}, {3, 24, 515, 550, 15}, {40, 1, 835, 550, 335},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields1) + " and " + std::to_string(c.fields2) + " fields");
        CDbSchema schema = MakeCatalog({TableOf("left", c.fields1), TableOf("right", c.fields2)});
        CChooseFieldsDlg dialog(schema);
        // A table without fields has no key field; the other side keeps a real one.
        dialog.m_field1 = MakeFieldRef(0, 0);
        dialog.m_field2 = MakeFieldRef(1, 0);
        ASSERT_TRUE(dialog.OnInitDialog());
        dialog.show();

        // At least the template's size, and as much more as the NULL box needs to show its text whole.
        const QCheckBox* nullKeys = dialog.m_nullKeys;
        // Below the NULL box the dialog keeps the margin that it keeps above OK.
        const int belowNullBox = nullKeys->geometry().bottom() + 1 + dialog.findChild<QWidget*>("1")->y();
        EXPECT_EQ(dialog.height(), std::max(c.dialogHeight, belowNullBox));
        EXPECT_GE(dialog.width(), 490);
        EXPECT_GE(nullKeys->width(), nullKeys->sizeHint().width());
        EXPECT_LE(nullKeys->geometry().right(), dialog.width() - 1);
        auto* group1 = dialog.findChild<QGroupBox*>("1017");
        auto* group2 = dialog.findChild<QGroupBox*>("1018");
        EXPECT_EQ(group1->size(), QSize(170, c.groupHeight));
        EXPECT_EQ(group2->size(), QSize(170, c.groupHeight));
        EXPECT_EQ(group1->title(), "left");
        EXPECT_EQ(group2->title(), "right");
        EXPECT_EQ(dialog.ScrollBar()->isVisible(), c.scrollMax > 0);
        EXPECT_EQ(dialog.ScrollBar()->maximum(), c.scrollMax);
        EXPECT_EQ(dialog.m_boxes1.size(), static_cast<std::size_t>(c.fields1));
        EXPECT_EQ(dialog.m_boxes2.size(), static_cast<std::size_t>(c.fields2));
        if (c.fields2 > 0) {
            const int last = c.fields2 - 1;
            EXPECT_EQ(Box(dialog, 10000 + c.fields1 + last)->geometry(), QRect(210, 35 + 20 * last, 150, 15));
        }
        if (c.fields1 > 0) {
            EXPECT_EQ(Box(dialog, 10000)->geometry(), QRect(20, 35, 150, 15));
        }
    }
}

TEST(ChooseFieldsDlgTest, KeysAreCheckedAndFixedAndEveryClickWritesItsFlag) {
    CDbSchema schema = MakeCatalog({{"orders", {{"id", "int"}, {"customer_id", "int"}, {"total", "decimal"}}},
                                    {"customers", {{"id", "int"}, {"name", "varchar(40)"}}}});
    schema.SetFlags(0, 2, SEL_TABLE1);  // chosen at an earlier check
    schema.SetFlags(1, 1, SEL_TABLE1);  // the wrong side's bit: not a table-2 choice
    const auto opened = Open(schema, MakeFieldRef(0, 1), MakeFieldRef(1, 0));
    CChooseFieldsDlg& dialog = *opened;

    EXPECT_EQ(schema.GetFlags(0, 1), SEL_TABLE1) << "the key flags are set as the dialog opens";
    EXPECT_EQ(schema.GetFlags(1, 0), SEL_TABLE2);
    const std::vector<std::pair<bool, bool>> shown = {// checked, enabled per box 10000 ... 10004
                                                      {false, true},
                                                      {true, false},
                                                      {true, true},
                                                      {true, false},
                                                      {false, true}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Box(dialog, 10000 + i)->isChecked(), shown[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(Box(dialog, 10000 + i)->isEnabled(), shown[static_cast<std::size_t>(i)].second) << i;
    }
    EXPECT_EQ(Box(dialog, 10000)->text(), "id");
    EXPECT_EQ(Box(dialog, 10004)->text(), "name");

    Click(Box(dialog, 10000));
    Click(Box(dialog, 10002));
    Click(Box(dialog, 10004));
    EXPECT_EQ(schema.GetFlags(0, 0), SEL_TABLE1);
    EXPECT_EQ(schema.GetFlags(0, 2), 0) << "a former choice can be cleared";
    EXPECT_EQ(schema.GetFlags(1, 1), SEL_TABLE1 | SEL_TABLE2) << "the other bit is left as it was";

    // Assistive technology toggles a box without a click; that writes the flag as well.
    Box(dialog, 10002)->toggle();
    EXPECT_EQ(schema.GetFlags(0, 2), SEL_TABLE1);
    Box(dialog, 10002)->toggle();
    EXPECT_EQ(schema.GetFlags(0, 2), 0);

    // Neither another control's command nor another notification changes a flag.
    {
        const QSignalBlocker quiet(Box(dialog, 10000));
        Box(dialog, 10000)->setChecked(false);
    }
    dialog.OnCommand(10000, 1);
    dialog.OnCommand(1, CChooseFieldsDlg::BN_CLICKED);
    dialog.OnCommand(10005, CChooseFieldsDlg::BN_CLICKED);
    EXPECT_EQ(schema.GetFlags(0, 0), SEL_TABLE1);

    // The close box ends it as Cancel does: the choice is as it was before, and every created box is gone.
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(schema.GetFlags(0, 2), SEL_TABLE1);
    EXPECT_EQ(schema.GetFlags(0, 0), 0);
    EXPECT_EQ(schema.GetFlags(1, 1), SEL_TABLE1);
    EXPECT_TRUE(dialog.m_boxes1.empty());
    EXPECT_TRUE(dialog.m_boxes2.empty());
    EXPECT_EQ(FieldBoxes(dialog), 0);
}

// Without tab stops a keyboard user could not choose a single field.
TEST(ChooseFieldsDlgTest, TabReachesEveryEnabledBoxAndSpaceTicksIt) {
    CDbSchema schema = MakeCatalog({TableOf("left", 30), TableOf("right", 2)});
    auto dialog = Open(schema, MakeFieldRef(0, 0), MakeFieldRef(1, 0));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    auto* ok = dialog->findChild<QWidget*>("1");
    ok->setFocus();
    QStringList reached;
    for (int step = 0; step < 40 && (reached.isEmpty() || dialog->focusWidget() != ok); ++step) {
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
        QWidget* focus = dialog->focusWidget();
        reached << focus->objectName();
        // A box that takes the focus is in view, also below the first screenful.
        if (focus != ok) {
            const QRect shown = QRect(focus->mapTo(dialog.get(), QPoint(0, 0)), focus->size());
            EXPECT_TRUE(dialog->rect().contains(shown)) << focus->objectName().toStdString();
        }
    }
    // The dialog's own controls come first, then the fields.
    QStringList expected{"2", "nullKeys"};
    for (int i = 1; i < 30; ++i) {
        expected << QString::number(10000 + i);
    }
    expected << "10031" << "1";  // the right table's key (10030) is fixed and skipped
    EXPECT_EQ(reached, expected);
    EXPECT_GT(dialog->ScrollBar()->value(), 0);

    QCheckBox* box = Box(*dialog, 10029);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(schema.GetFlags(0, 29), SEL_TABLE1);
}

TEST(ChooseFieldsDlgTest, OneTableOnBothSidesKeepsTheTwoBitsApart) {
    CDbSchema schema = MakeCatalog({{"categories", {{"id", "int"}, {"parent_id", "int"}, {"name", "text"}}}});
    // Table 0 stands on both sides, with parent_id as the left key and id as the right one. Its
    // three fields therefore have two boxes each, 10000 to 10002 and 10003 to 10005, and each pair
    // writes to the same field's flags through different bits.
    const auto opened = Open(schema, MakeFieldRef(0, 1), MakeFieldRef(0, 0));
    CChooseFieldsDlg& dialog = *opened;
    EXPECT_EQ(Box(dialog, 10002)->text(), "name") << "left column: 10000 + i";
    EXPECT_EQ(Box(dialog, 10005)->text(), "name") << "right column: 10000 + N + i";
    EXPECT_TRUE(Box(dialog, 10003)->isChecked()) << "id is the table-2 key";
    EXPECT_FALSE(Box(dialog, 10000)->isChecked()) << "but not chosen on the table-1 side";

    Click(Box(dialog, 10005));
    EXPECT_EQ(schema.GetFlags(0, 2), SEL_TABLE2);
    Click(Box(dialog, 10002));
    EXPECT_EQ(schema.GetFlags(0, 2), SEL_TABLE1 | SEL_TABLE2);
    Click(Box(dialog, 10005));
    EXPECT_EQ(schema.GetFlags(0, 2), SEL_TABLE1);
}

TEST(ChooseFieldsDlgTest, ScrollingStaysWithinTheRangeAndMovesTheClientArea) {
    CDbSchema schema = MakeCatalog({TableOf("wide", 24), TableOf("narrow", 2)});
    const auto opened = Open(schema, MakeFieldRef(0, 0), MakeFieldRef(1, 0));
    CChooseFieldsDlg& dialog = *opened;
    QCheckBox* first = Box(dialog, 10000);
    auto* ok = dialog.findChild<QWidget*>("1");
    Snapshot(&dialog, "chooser-scrolling");
    const int okTop = ok->y();

    struct Step {
        int request;
        int position;
        int expected;
    };
    using D = CChooseFieldsDlg;
    // Each step starts where the one before ended, so the order counts. A line is 10 pixels and
    // the range 0 to 15: two lines down give 10 and then 15, not 20, and a line up gives 5. Thumb
    // positions of 99 and -4 are brought back to 15 and 0, and the end of scrolling moves nothing.
    const std::vector<Step> steps = {
        {D::SB_LINEDOWN, 0, 10},       {D::SB_LINEDOWN, 0, 15},  {D::SB_LINEUP, 0, 5},
        {D::SB_PAGEUP, 0, 0},          {D::SB_PAGEDOWN, 0, 15},  {D::SB_THUMBTRACK, 7, 7},
        {D::SB_THUMBPOSITION, 99, 15}, {D::SB_ENDSCROLL, 0, 15}, {D::SB_THUMBTRACK, -4, 0},
    };
    for (const Step& step : steps) {
        dialog.OnVScroll(step.request, step.position);
        EXPECT_EQ(dialog.ScrollPosition(), step.expected) << "request " << step.request;
        EXPECT_EQ(dialog.ScrollBar()->value(), step.expected);
        EXPECT_EQ(first->y(), 35 - step.expected) << "the boxes move with the position";
        EXPECT_EQ(ok->y(), okTop - step.expected) << "so does the OK button";
    }

    // The wheel: away from the operator (positive) goes up, a notch is 120 pixels.
    dialog.OnVScroll(D::SB_THUMBTRACK, 8);
    QWheelEvent down(QPointF(100, 100), dialog.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent delivers before it returns, so the position can be checked at once. A notch down
    // from 8 would reach 128 and stops at 15.
    QApplication::sendEvent(dialog.ScrollBar(), &down);
    EXPECT_EQ(dialog.ScrollPosition(), 15) << "a wheel turn over the bar scrolls as over the client area";
    dialog.OnMouseWheel(120);
    EXPECT_EQ(dialog.ScrollPosition(), 0);

    // The bar's own arrows step by 10.
    dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(dialog.ScrollPosition(), 10);
    EXPECT_EQ(dialog.ScrollBar()->value(), 10);
}

TEST(ChooseFieldsDlgTest, WithoutABarNothingScrolls) {
    // 23 fields are the most that fit without a bar, so page and wheel requests have no range to
    // move in.
    CDbSchema schema = MakeCatalog({TableOf("a", 23), TableOf("b", 1)});
    const auto opened = Open(schema, MakeFieldRef(0, 0), MakeFieldRef(1, 0));
    CChooseFieldsDlg& dialog = *opened;
    dialog.OnVScroll(CChooseFieldsDlg::SB_PAGEDOWN);
    dialog.OnMouseWheel(-360);
    EXPECT_EQ(dialog.ScrollPosition(), 0);
    EXPECT_EQ(Box(dialog, 10000)->y(), 35);
}

TEST(ChooseFieldsDlgTest, WithoutFieldsTheTemplateShowsAlone) {
    CDbSchema schema = MakeCatalog({TableOf("a", 2)});
    CChooseFieldsDlg dialog(schema);
    // Taken before OnInitDialog, to show that a failed initialisation leaves the size alone.
    const QSize templateSize = dialog.size();
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.size(), templateSize);
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(dialog.findChild<QGroupBox*>("1017")->title(), "Table 1");
    EXPECT_EQ(dialog.findChild<QGroupBox*>("1018")->title(), "Table 2");
    EXPECT_EQ(FieldBoxes(dialog), 0);
    // Without key fields no key flag may be written into the schema either.
    EXPECT_EQ(schema.GetFlags(0, 0), 0);
}

}  // namespace
