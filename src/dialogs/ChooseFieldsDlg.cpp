#include "dialogs/ChooseFieldsDlg.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>

#include "dialogs/TemplateControls.h"

namespace {

// Pixel geometry of the created boxes and of the sizes computed from them.
constexpr int kBoxTop = 35;
constexpr int kBoxStep = 20;
constexpr int kBoxWidth = 150;
constexpr int kBoxHeight = 15;
constexpr int kLeftBoxX = 20;
constexpr int kRightBoxX = 210;
constexpr int kGroupWidth = 170;
constexpr int kDialogWidth = 490;
constexpr int kScrollingHeight = 500;  // from this H on the dialog scrolls
constexpr int kScrollingDialogHeight = 550;
constexpr int kBelowBoxes = 50;
constexpr int kLineStep = 10;
constexpr int kPageStep = 100;

}  // namespace

CChooseFieldsDlg::CChooseFieldsDlg(CDbSchema& schema, QWidget* parent)
    : QDialog(parent, DIALOG_FRAME),
      m_schema(schema),
      m_client(new QWidget(this)),
      m_scrollBar(new QScrollBar(Qt::Vertical, this)) {
    const DialogUnits units = SetUpDialog(this, 130, QStringLiteral("Dialog"), 324, 55);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->setAccessibleName(QStringLiteral("Fields"));
    m_ok = MakeButton(m_client, units, 1, QStringLiteral("OK"), 256, 7, 50, 14);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Cancel, Esc and the close box leave the check unrun and the choice as it was.
    m_cancel = MakeButton(m_client, units, 2, QStringLiteral("Cancel"), 256, 24, 50, 14);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_group1 = MakeGroupBox(m_client, units, QStringLiteral("Table 1"), 7, 7, 117, 41);
    m_group1->setObjectName(QStringLiteral("1017"));
    m_group2 = MakeGroupBox(m_client, units, QStringLiteral("Table 2"), 131, 7, 117, 41);
    m_group2->setObjectName(QStringLiteral("1018"));
    // Beside the keys' own boxes, since it is a choice about the key of table 1: remembered on that
    // field as the ticks are, until the structure is loaded again.
    m_nullKeys = MakeCheckBox(m_client, units, NO_ID, QStringLiteral("List rows whose key is NULL"), 256, 44, 62, 24);
    m_nullKeys->setObjectName(QStringLiteral("nullKeys"));
    m_nullKeys->setText(QStringLiteral("List rows whose\nkey is NULL"));
    // As large as its two lines need, whatever the font; the dialog widens for it (DialogWidth).
    m_nullKeys->resize(m_nullKeys->sizeHint());
    m_nullKeys->setChecked(true);
    connect(m_nullKeys, &QCheckBox::toggled, this, [this](bool listed) {
        if (m_field1 == NO_FIELD) {
            return;
        }
        const int t = FieldRefTable(m_field1), f = FieldRefField(m_field1);
        const int flags = m_schema.GetFlags(t, f);
        m_schema.SetFlags(t, f, listed ? (flags & ~SEL_SKIP_NULL) : (flags | SEL_SKIP_NULL));
    });

    m_scrollBar->setObjectName(QStringLiteral("vscroll"));
    m_scrollBar->setAccessibleName(QStringLiteral("Scroll the fields"));
    m_scrollBar->setSingleStep(kLineStep);
    m_scrollBar->setPageStep(kPageStep);
    m_scrollBar->setRange(0, 0);
    m_scrollBar->hide();
    m_scrollBar->installEventFilter(this);
    // Arrows, trough and thumb of the bar go through the same table of requests as a program's requests.
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                OnVScroll(SB_LINEUP);
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                OnVScroll(SB_LINEDOWN);
                break;
            case QAbstractSlider::SliderPageStepSub:
                OnVScroll(SB_PAGEUP);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                OnVScroll(SB_PAGEDOWN);
                break;
            case QAbstractSlider::SliderMove:
                OnVScroll(SB_THUMBTRACK, m_scrollBar->sliderPosition());
                break;
            default:
                return;
        }
        // The slider would apply its own step after this signal; ours is already applied.
        m_scrollBar->setSliderPosition(m_position);
    });

    LayoutClient();
}

CChooseFieldsDlg::~CChooseFieldsDlg() = default;

int CChooseFieldsDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CChooseFieldsDlg::OnInitDialog() {
    if (m_field1 == NO_FIELD || m_field2 == NO_FIELD) {
        return false;
    }
    const int t1 = FieldRefTable(m_field1);
    const int k1 = FieldRefField(m_field1);
    const int t2 = FieldRefTable(m_field2);
    const int k2 = FieldRefField(m_field2);

    // What the boxes change goes to the catalog at once; Cancel puts these back.
    m_savedFlags.clear();
    for (const int t : {t1, t2}) {
        std::string ignored;
        for (int f = 0, n = std::max(m_schema.GetTable(t, ignored), 0); f < n; ++f) {
            m_savedFlags.push_back({t, f, m_schema.GetFlags(t, f)});
        }
    }
    m_schema.SetFlags(t1, k1, m_schema.GetFlags(t1, k1) | SEL_TABLE1);
    m_schema.SetFlags(t2, k2, m_schema.GetFlags(t2, k2) | SEL_TABLE2);
    {
        const QSignalBlocker quiet(m_nullKeys);
        m_nullKeys->setChecked((m_schema.GetFlags(t1, k1) & SEL_SKIP_NULL) == 0);
    }

    std::string name1;
    std::string name2;
    const int n1 = std::max(m_schema.GetTable(t1, name1), 0);
    const int n2 = std::max(m_schema.GetTable(t2, name2), 0);

    DestroyBoxes();
    std::string type;
    TypeClass typeClass = TYPE_OTHER;
    for (int i = 0; i < n1; ++i) {
        std::string field;
        m_schema.GetField(t1, i, field, type, typeClass);
        QCheckBox* box = CreateBox(field, kLeftBoxX, kBoxTop + kBoxStep * i, FIELD_BOX_BASE_ID + i,
                                   (m_schema.GetFlags(t1, i) & SEL_TABLE1) != 0, i != k1);
        box->setAccessibleDescription(QString::fromStdString(name1) + QStringLiteral(", table 1"));
        m_boxes1.push_back(box);
    }
    for (int j = 0; j < n2; ++j) {
        std::string field;
        m_schema.GetField(t2, j, field, type, typeClass);
        QCheckBox* box = CreateBox(field, kRightBoxX, kBoxTop + kBoxStep * j, FIELD_BOX_BASE_ID + n1 + j,
                                   (m_schema.GetFlags(t2, j) & SEL_TABLE2) != 0, j != k2);
        box->setAccessibleDescription(QString::fromStdString(name2) + QStringLiteral(", table 2"));
        m_boxes2.push_back(box);
    }

    const int height = kBoxTop + kBoxStep * std::max(n1, n2);
    m_group1->setTitle(QString::fromStdString(name1));
    m_group1->setAccessibleName(m_group1->title());
    m_group2->setTitle(QString::fromStdString(name2));
    m_group2->setAccessibleName(m_group2->title());
    m_group1->resize(kGroupWidth, height);
    m_group2->resize(kGroupWidth, height);

    const bool scrolls = height >= kScrollingHeight;
    setFixedSize(DialogWidth(), std::max(scrolls ? kScrollingDialogHeight : height + kBelowBoxes,
                                         m_nullKeys->geometry().bottom() + 1 + m_ok->y()));
    m_scrollBar->setEnabled(scrolls);
    m_scrollBar->setRange(0, std::max(0, height + kBelowBoxes - this->height()));
    m_scrollBar->setVisible(m_scrollBar->maximum() > 0);
    LayoutClient();
    return true;
}

QCheckBox* CChooseFieldsDlg::CreateBox(const std::string& name, int left, int top, int id, bool checked,
                                       bool enabled) {
    auto* box = new QCheckBox(QString::fromStdString(name), m_client);
    box->setObjectName(QString::number(id));
    box->setAccessibleName(box->text());
    // Positions are relative to the scrolled client area, so the current offset is taken off.
    box->setGeometry(left, top - m_position, kBoxWidth, kBoxHeight);
    // Every box is a tab stop, so that the keyboard alone can choose the fields; a box that takes the
    // focus out of view is scrolled into it (eventFilter).
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
    // The state is set before toggled is connected, so that filling the dialog does not run
    // OnCommand.
    box->setChecked(checked);
    box->setEnabled(enabled);
    // toggled, not clicked: a click, the space bar and the Toggle action of assistive technology all
    // change the box, and each must reach the catalog.
    connect(box, &QCheckBox::toggled, this, [this, id] { OnCommand(id, BN_CLICKED); });
    // Qt leaves a child hidden when it is added to a parent already on screen, so the box is shown
    // explicitly.
    box->show();
    return box;
}

void CChooseFieldsDlg::OnCommand(int id, int notificationCode) {
    std::string ignored;
    const int n1 = std::max(m_schema.GetTable(FieldRefTable(m_field1), ignored), 0);
    const int n2 = std::max(m_schema.GetTable(FieldRefTable(m_field2), ignored), 0);
    if (m_field1 == NO_FIELD || m_field2 == NO_FIELD || notificationCode != BN_CLICKED ||
        id < FIELD_BOX_BASE_ID || id >= FIELD_BOX_BASE_ID + n1 + n2) {
        return;
    }
    // Undoes the numbering of OnInitDialog: with 3 fields in table 1, id 10004 gives k = 4, which
    // is past table 1 and so is field 4 - 3 = 1 of table 2.
    const int k = id - FIELD_BOX_BASE_ID;
    const bool first = k < n1;
    const std::vector<QCheckBox*>& boxes = first ? m_boxes1 : m_boxes2;
    const std::size_t at = static_cast<std::size_t>(first ? k : k - n1);
    // The id was checked against the schema's field counts, but the boxes may already be destroyed
    // or not yet built.
    if (at >= boxes.size()) {
        return;
    }
    const bool checked = boxes[at]->isChecked();
    const int table = FieldRefTable(first ? m_field1 : m_field2);
    const int field = first ? k : k - n1;
    const int bit = first ? SEL_TABLE1 : SEL_TABLE2;
    const int flags = m_schema.GetFlags(table, field);
    // Only the bit of this box's side changes, so when both sides show the same table, a tick on
    // one leaves the other's choice alone.
    m_schema.SetFlags(table, field, checked ? (flags | bit) : (flags & ~bit));
}

void CChooseFieldsDlg::OnVScroll(int request, int position) {
    int target = m_position;
    switch (request) {
        case SB_LINEUP:
            target -= kLineStep;
            break;
        case SB_LINEDOWN:
            target += kLineStep;
            break;
        case SB_PAGEUP:
            target -= kPageStep;
            break;
        case SB_PAGEDOWN:
            target += kPageStep;
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            target = position;
            break;
        // Requests that name no movement, such as SB_ENDSCROLL, leave the position as it is.
        default:
            return;
    }
    ScrollTo(target);
}

void CChooseFieldsDlg::OnMouseWheel(int delta) {
    // A positive delta means the wheel turned away from the user, which moves towards the top; one
    // notch of 120 scrolls 120 pixels.
    ScrollTo(m_position - delta);
}

void CChooseFieldsDlg::ScrollTo(int position) {
    // Clamping here lets callers pass a target beyond either end; when everything fits, the range
    // is 0 to 0 and nothing moves.
    const int bounded = std::clamp(position, m_scrollBar->minimum(), m_scrollBar->maximum());
    m_scrollBar->setValue(bounded);
    const int by = m_position - bounded;
    m_position = bounded;
    if (by != 0) {
        // QWidget::scroll moves the child widgets too, so boxes and groups need no new geometry.
        // Going from 0 to 10 gives by = -10, which shifts them up.
        m_client->scroll(0, by);
    }
}

void CChooseFieldsDlg::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(event->angleDelta().y());
    event->accept();
}

bool CChooseFieldsDlg::eventFilter(QObject* watched, QEvent* event) {
    // The bar belongs to the dialog's frame: the wheel over it scrolls as over the client area.
    if (watched == m_scrollBar && event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    if (event->type() == QEvent::FocusIn && watched->parent() == m_client) {
        const QRect box = static_cast<QWidget*>(watched)->geometry();
        if (box.top() < 0) {
            // Leaves a margin of 5 pixels: at position 100 a box with top -15 gives 100 - 15 - 5 =
            // 80, which puts its top at 5.
            ScrollTo(m_position + box.top() - kBoxStep / 4);
        } else if (box.bottom() >= m_client->height()) {
            ScrollTo(m_position + box.bottom() - m_client->height() + kBoxStep / 4);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CChooseFieldsDlg::LayoutClient() {
    // isHidden reports only an explicit hide. isVisible would also be false for a shown bar while
    // the dialog itself is not yet on screen, and the bar would get no width.
    const int bar =
        m_scrollBar->isHidden() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    m_client->setGeometry(0, 0, width() - bar, height());
    m_scrollBar->setGeometry(width() - bar, 0, bar, height());
}

void CChooseFieldsDlg::DestroyBoxes() {
    for (QCheckBox* box : m_boxes1) {
        delete box;
    }
    for (QCheckBox* box : m_boxes2) {
        delete box;
    }
    m_boxes1.clear();
    m_boxes2.clear();
}

int CChooseFieldsDlg::DialogWidth() const {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    return std::max(kDialogWidth, m_nullKeys->geometry().right() + 1 + bar);
}

void CChooseFieldsDlg::done(int result) {
    // OK, Cancel, Esc and the close box all end here, so the created boxes go whichever way the dialog
    // closes; only OK keeps what the boxes changed.
    if (result != QDialog::Accepted) {
        for (const SavedFlags& saved : m_savedFlags) {
            m_schema.SetFlags(saved.table, saved.field, saved.flags);
        }
    }
    m_savedFlags.clear();
    DestroyBoxes();
    QDialog::done(result);
}
