#include "dialogs/RelationshipsDlg.h"

#include <QComboBox>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>

#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"
#include "schema/SchemaLoader.h"
#include "scan/Relationships.h"
#include "scan/ScanVerdict.h"
#include "ui/Numbers.h"

namespace {

// The least size, which fits a screen of 800 x 600 logical pixels with room for the frame and a panel;
// the window grows from it and the list takes what it gains.
constexpr int TEMPLATE_WIDTH = 500;
constexpr int TEMPLATE_HEIGHT = 250;
// Where an item keeps its line, and for each column what it sorts by.
constexpr int LINE_ROLE = Qt::UserRole;
constexpr int SORT_ROLE = Qt::UserRole + 1;

// Sorts numbers as numbers: a line without a count goes below every counted one, whichever way.
class CLineItem : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        const QVariant mine = data(column, SORT_ROLE);
        const QVariant theirs = other.data(column, SORT_ROLE);
        // Two lines without a sort value fall through to the text comparison; one value is enough
        // to stay out of it.
        if (mine.isValid() || theirs.isValid()) {
            const bool ascending = treeWidget() == nullptr ||
                                   treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            if (!mine.isValid() || !theirs.isValid()) {
                // Qt swaps the operands for a descending sort, so the answer for a missing value
                // has to flip with the direction. Ascending, a counted line is less than an
                // uncounted one and comes first; descending, the uncounted one is called the
                // lesser and so again lands last.
                return mine.isValid() == ascending;
            }
            return mine.toDouble() < theirs.toDouble();
        }
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

void SetNumber(QTreeWidgetItem* item, int column, std::int64_t value) {
    item->setText(column, GroupedNumber(value));
    item->setData(column, SORT_ROLE, static_cast<double>(value));
    item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

CRelationshipsDlg::CRelationshipsDlg(const CDbSchema& schema, QWidget* parent)
    : QDialog(parent, DIALOG_FRAME),
      m_schema(schema) {
    const DialogUnits du = SetUpDialog(this, 140, QStringLiteral("Relationships"), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);

    QLabel* caption = MakeLabel(this, du, NO_ID, QStringLiteral("&Relationships:"), 7, 7, 200, 8);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setAccessibleName(QStringLiteral("Relationships"));
    caption->setBuddy(m_list);
    m_list->setColumnCount(COLUMN_COUNT);
    m_list->setHeaderLabels({QStringLiteral("From"), QStringLiteral("To"), QStringLiteral("Rule"),
                             QStringLiteral("From type"), QStringLiteral("To type"), QStringLiteral("Types"),
                             QStringLiteral("Rows"), QStringLiteral("NULLs"), QStringLiteral("None"),
                             QStringLiteral("Orphans"), QStringLiteral("Matched")});
    // Each header says what its column counts; a name cut by its column shows whole there too.
    const char* const tips[COLUMN_COUNT] = {
        "The referencing field (table 1)",
        "The referenced field (table 2)",
        "Why the pair is listed: a declared foreign key, or the names that imply it",
        "The type of the referencing field",
        "The type of the referenced field",
        "Whether the two types differ",
        "Rows of the referencing table",
        "Rows whose referencing field is NULL",
        "Rows whose referencing field holds 0 or empty text, which many schemas write for \"no reference\"; "
        "they are orphans unless the referenced field holds that value too",
        "Rows whose key has no match: what Check lists, NULLs included",
        "The share of the rows with a key that have a match",
    };
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        // The whole name first, for a header cut to its column's width.
        m_list->headerItem()->setToolTip(
            column, m_list->headerItem()->text(column) + QStringLiteral(": ") + QString::fromUtf8(tips[column]));
    }
    m_list->header()->setTextElideMode(Qt::ElideRight);
    for (const int column : {ROWS, NULLS, NONES, ORPHANS, MATCHED}) {
        m_list->headerItem()->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
    }
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list opens in the scan's order, declared keys first; a click on a header sorts by that column,
    // the counts most first.
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    for (const int column : {ROWS, NULLS, NONES, ORPHANS, MATCHED}) {
        m_list->headerItem()->setData(column, Qt::InitialSortOrderRole, Qt::DescendingOrder);
    }
    m_list->setSortingEnabled(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSectionsClickable(true);
    du.Place(m_list, 7, 18, 486, 188);

    QLabel* atLeast = MakeLabel(this, du, NO_ID, QStringLiteral("Show those at &least"), 7, 214, 70, 8);
    m_atLeast = atLeast;
    m_minimum = new QSpinBox(this);
    m_minimum->setObjectName(QStringLiteral("minimum"));
    m_minimum->setAccessibleName(QStringLiteral("At least N % matched"));
    m_minimum->setRange(0, 100);
    m_minimum->setSuffix(QStringLiteral(" % matched"));
    atLeast->setBuddy(m_minimum);
    du.Place(m_minimum, 78, 212, 70, 12);
    m_shown = MakeLabel(this, du, NO_ID, QString(), 156, 214, 180, 8);
    m_shown->setObjectName(QStringLiteral("shown"));

    // The header sorts with a click; the keyboard sorts here, by the same columns in the same order.
    m_sortLabel = MakeLabel(this, du, NO_ID, QStringLiteral("&Sort by"), 7, 231, 30, 8);
    m_sortBy = new QComboBox(this);
    m_sortBy->setObjectName(QStringLiteral("sortBy"));
    m_sortBy->setAccessibleName(QStringLiteral("Sort by"));
    m_sortLabel->setBuddy(m_sortBy);
    m_sortBy->addItem(QStringLiteral("Order found"));
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        m_sortBy->addItem(m_list->headerItem()->text(column));
    }
    du.Place(m_sortBy, 38, 229, 110, 12);

    // Neither is a default button: Enter on a line is that line's own command.
    m_check = MakeButton(this, du, NO_ID, QStringLiteral("&Check"), 389, 229, 50, 14);
    m_check->setObjectName(QStringLiteral("check"));
    m_check->setAutoDefault(false);
    m_check->setEnabled(false);
    m_close = MakeButton(this, du, NO_ID, QStringLiteral("Close"), 443, 229, 50, 14);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &CRelationshipsDlg::OnCurrentChanged);
    connect(m_list, &QTreeWidget::itemActivated, this, &CRelationshipsDlg::OnCheckLine);
    connect(m_check, &QPushButton::clicked, this, &CRelationshipsDlg::OnCheckLine);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_minimum, &QSpinBox::valueChanged, this, &CRelationshipsDlg::ApplyFilter);
    connect(m_sortBy, &QComboBox::activated, this, &CRelationshipsDlg::OnSortChosen);
    connect(m_list->header(), &QHeaderView::sortIndicatorChanged, this, &CRelationshipsDlg::ShowSortChoice);

    // Sizable from the least size up: the list takes what the window gains, the rows below it follow.
    m_listRect = m_list->geometry();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_atLeast, m_minimum, m_shown, m_sortLabel, m_sortBy}) {
        m_below.push_back({widget, widget->geometry(), false});
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{m_check, m_close}) {
        m_below.push_back({widget, widget->geometry(), true});
    }
    m_least = size();
    setMinimumSize(m_least);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void CRelationshipsDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Relayout();
}

void CRelationshipsDlg::Relayout() {
    if (m_least.isEmpty()) {
        return;
    }
    const int dw = std::max(0, width() - m_least.width());
    const int dh = std::max(0, height() - m_least.height());
    m_list->setGeometry(m_listRect.adjusted(0, 0, dw, dh));
    for (const Below& below : m_below) {
        below.widget->move(below.rect.topLeft() + QPoint(below.followsRight ? dw : 0, dh));
    }
}

void CRelationshipsDlg::OnSortChosen(int choice) {
    if (choice <= 0) {
        // The order the lines were found in: the declared keys first, as the window opens.
        m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
        FillList();
        return;
    }
    const int column = choice - 1;
    // As a click on the header: the column's first order, and a second choice of it reverses.
    const QVariant initial = m_list->headerItem()->data(column, Qt::InitialSortOrderRole);
    Qt::SortOrder order = initial.isValid() ? static_cast<Qt::SortOrder>(initial.toInt()) : Qt::AscendingOrder;
    if (m_list->sortColumn() == column && m_list->header()->isSortIndicatorShown()) {
        order = m_list->header()->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    m_list->sortByColumn(column, order);
}

void CRelationshipsDlg::ShowSortChoice() {
    const QSignalBlocker quiet(m_sortBy);
    const int column = m_list->header()->sortIndicatorSection();
    m_sortBy->setCurrentIndex(column >= 0 && column < COLUMN_COUNT ? column + 1 : 0);
}

CRelationshipsDlg::~CRelationshipsDlg() = default;

bool CRelationshipsDlg::Count() {
    const std::vector<ScanCandidate> named = FindScanCandidates(m_schema, NO_FIELD, m_tooMany);
    const std::vector<ScanCandidate> candidates = WithDeclaredKeys(m_schema, named);
    m_candidates.clear();
    m_counts.clear();

    // A field's later naming rules are counted only where the data refutes its first one.
    ScanCounted counted;
    bool ran = false;
    CWaitDlg wait;
    wait.m_message = "Counting the orphan rows.";
    wait.m_mode = WAIT_SERIES;
    wait.m_series = [this, &candidates, &counted, &ran, &wait](CDbQuery& query) {
        counted = CountScanByTiers(m_schema, query, candidates, [&wait](std::size_t done, std::size_t total) {
            wait.ShowStep(QStringLiteral("Relationship"), static_cast<int>(done), static_cast<int>(total));
        });
        // A flag that cannot be read stays a weak name that its counts judge: nothing is lost by it.
        SettleScan(m_schema, query, counted);
        ran = true;
    };
    wait.DoModal();
    if (wait.Cancelled()) {
        return false;
    }
    if (!ran) {
        // The job never ran: the box left the reason with the query object.
        ShowError(parentWidget(), QStringLiteral("The relationships could not be counted."));
        return false;
    }
    m_candidates = std::move(counted.candidates);
    m_counts = std::move(counted.counts);
    return true;
}

int CRelationshipsDlg::DoModal() {
    FillList();
    // It opens as wide as its columns need, where the screen has the room; its least size stays small.
    const QScreen* shownOn = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (shownOn != nullptr) {
        const int columns = m_list->header()->length() + 2 * m_list->frameWidth() +
                            m_list->verticalScrollBar()->sizeHint().width();
        const int wanted = width() - m_list->width() + columns;
        const int room = shownOn->availableGeometry().width() * 9 / 10;
        resize(std::clamp(wanted, m_least.width(), std::max(m_least.width(), room)), height());
    }
    if (!m_tooMany.empty()) {
        ShowError(this, QString::fromStdString(m_tooMany + " Only the declared foreign keys are listed."));
    }
    return exec();
}

void CRelationshipsDlg::FillList() {
    const bool sorting = m_list->isSortingEnabled();
    m_list->setSortingEnabled(false);
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const DeclaredKey* key : CompositeDeclaredKeys(m_schema)) {
        auto* item = new CLineItem();
        item->setText(FROM, QString::fromStdString(CompositeKeyTitle(key->table, key->fields)));
        item->setText(TO, QString::fromStdString(CompositeKeyTitle(key->refTable, key->refFields)));
        item->setText(RULE, QString::fromUtf8(ScanRuleName(ScanRule::Declared)));
        item->setText(MATCHED, QString::fromUtf8(COMPOSITE_NOT_CHECKED));
        item->setData(0, LINE_ROLE, -1);
        items << item;
    }
    std::vector<std::size_t> order = RankScanCounts(m_candidates, m_counts);
    std::stable_partition(order.begin(), order.end(),
                          [this](std::size_t i) { return m_candidates[i].rule == ScanRule::Declared; });
    for (std::size_t i : order) {
        const ScanCandidate& c = m_candidates[i];
        const ScanCount& count = m_counts[i];
        std::string fromType, toType;
        auto* item = new CLineItem();
        item->setText(FROM, QString::fromStdString(FieldTitle(m_schema, c.from, fromType)));
        item->setText(TO, QString::fromStdString(FieldTitle(m_schema, c.to, toType)));
        item->setText(RULE, QString::fromUtf8(ScanRuleName(c.rule)));
        item->setText(FROM_TYPE, QString::fromStdString(fromType));
        item->setText(TO_TYPE, QString::fromStdString(toType));
        // The test the main window makes: type texts compared byte for byte.
        item->setText(TYPES, fromType == toType ? QString() : QStringLiteral("Different Types."));
        if (count.measured) {
            SetNumber(item, ROWS, count.rows);
            SetNumber(item, NULLS, count.nulls);
            SetNumber(item, NONES, count.nones);
            SetNumber(item, ORPHANS, count.orphans);
            // Too little data bears the name out, or the data denies it: listed, and said so, as
            // keelwick-check says it.
            const bool unconfirmed = IsUnconfirmed(c, count);
            if (unconfirmed) {
                item->setText(MATCHED, QStringLiteral("unconfirmed"));
            }
            if (const std::optional<MatchedShare> share = MatchedShareOf(count)) {
                const bool refuted = c.rule != ScanRule::Declared && IsRefuted(count);
                item->setText(MATCHED, QString::fromStdString(MatchedPercentText(*share)) + QStringLiteral(" %") +
                                           (refuted       ? QStringLiteral(" refuted")
                                            : unconfirmed ? QStringLiteral(" unconfirmed")
                                                          : QString()));
                item->setData(MATCHED, SORT_ROLE,
                              static_cast<double>(share->matched) / static_cast<double>(share->withValue));
                item->setTextAlignment(MATCHED, Qt::AlignRight | Qt::AlignVCenter);
            }
        } else {
            item->setText(ORPHANS, QStringLiteral("error"));
            const std::optional<std::string> message = LoadErrorMessage(count.error);
            item->setToolTip(ORPHANS, QString::fromStdString(message ? *message : "The gateway could not be reached."));
        }
        item->setData(0, LINE_ROLE, static_cast<int>(i));
        items << item;
    }
    m_list->addTopLevelItems(items);
    // Each column as wide as its values, and as its header's text with the sort indicator beside it.
    QHeaderView* header = m_list->header();
    const int indicator = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize) +
                          2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin);
    for (int column = 0; column < COLUMN_COUNT; ++column) {
        m_list->resizeColumnToContents(column);
        const int headerWidth =
            header->fontMetrics().horizontalAdvance(m_list->headerItem()->text(column)) + indicator + 8;
        m_list->setColumnWidth(column, std::max(m_list->columnWidth(column), headerWidth));
    }
    m_list->setSortingEnabled(sorting);
    ApplyFilter();
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    m_list->setFocus();
}

void CRelationshipsDlg::ApplyFilter() {
    const int percent = m_minimum->value();
    int shown = 0;
    const int total = m_list->topLevelItemCount();
    for (int row = 0; row < total; ++row) {
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        const int line = LineOf(item);
        bool hidden = false;
        // As the scan's --min-match: a line that could not be counted is never hidden.
        if (percent > 0 && line >= 0 && m_counts[static_cast<std::size_t>(line)].measured) {
            const std::optional<MatchedShare> share = MatchedShareOf(m_counts[static_cast<std::size_t>(line)]);
            hidden = !(share && MeetsMinimum(*share, percent));
        }
        item->setHidden(hidden);
        shown += hidden ? 0 : 1;
    }
    m_shown->setText(QStringLiteral("%1 of %2 relationships shown").arg(GroupedNumber(shown), GroupedNumber(total)));
    m_shown->setAccessibleName(m_shown->text());
    OnCurrentChanged();
}

// Items have to carry LINE_ROLE: a missing value would read as 0, which is a valid index, and
// point at the wrong relationship.
int CRelationshipsDlg::LineOf(const QTreeWidgetItem* item) {
    return item == nullptr ? -1 : item->data(0, LINE_ROLE).toInt();
}

void CRelationshipsDlg::OnCurrentChanged() {
    QTreeWidgetItem* item = m_list->currentItem();
    // The same three conditions as in OnCheckLine; the two have to change together.
    m_check->setEnabled(item != nullptr && !item->isHidden() && LineOf(item) >= 0);
}

void CRelationshipsDlg::OnCheckLine() {
    QTreeWidgetItem* item = m_list->currentItem();
    const int line = LineOf(item);
    // Checked again here because a double-click or Enter on a line arrives without passing through
    // the button, even while that is disabled.
    if (item == nullptr || item->isHidden() || line < 0) {
        return;
    }
    // Copied before accept, so the pair is in place when exec returns; closing the dialog any
    // other way leaves both fields as they were.
    m_from = m_candidates[static_cast<std::size_t>(line)].from;
    m_to = m_candidates[static_cast<std::size_t>(line)].to;
    accept();
}
