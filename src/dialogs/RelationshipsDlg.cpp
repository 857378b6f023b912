#include "dialogs/RelationshipsDlg.h"

#include <QHeaderView>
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

namespace {

constexpr int TEMPLATE_WIDTH = 620;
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
        if (mine.isValid() || theirs.isValid()) {
            const bool ascending = treeWidget() == nullptr ||
                                   treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
            if (!mine.isValid() || !theirs.isValid()) {
                return mine.isValid() == ascending;
            }
            return mine.toDouble() < theirs.toDouble();
        }
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

void SetNumber(QTreeWidgetItem* item, int column, std::int64_t value) {
    item->setText(column, QString::number(value));
    item->setData(column, SORT_ROLE, static_cast<double>(value));
    item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
}

}  // namespace

CRelationshipsDlg::CRelationshipsDlg(const CDbSchema& schema, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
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
                             QStringLiteral("Rows"), QStringLiteral("NULLs"), QStringLiteral("Orphans"),
                             QStringLiteral("Matched")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The list opens in the scan's order, declared keys first; a click on a header sorts by that column,
    // the counts most first.
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    for (const int column : {ROWS, NULLS, ORPHANS, MATCHED}) {
        m_list->headerItem()->setData(column, Qt::InitialSortOrderRole, Qt::DescendingOrder);
    }
    m_list->setSortingEnabled(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSectionsClickable(true);
    du.Place(m_list, 7, 18, 606, 188);

    QLabel* atLeast = MakeLabel(this, du, NO_ID, QStringLiteral("Show those at &least"), 7, 214, 70, 8);
    m_minimum = new QSpinBox(this);
    m_minimum->setObjectName(QStringLiteral("minimum"));
    m_minimum->setAccessibleName(QStringLiteral("At least N % matched"));
    m_minimum->setRange(0, 100);
    m_minimum->setSuffix(QStringLiteral(" % matched"));
    atLeast->setBuddy(m_minimum);
    du.Place(m_minimum, 78, 212, 70, 12);
    m_shown = MakeLabel(this, du, NO_ID, QString(), 156, 214, 180, 8);
    m_shown->setObjectName(QStringLiteral("shown"));

    // Neither is a default button: Enter on a line is that line's own command.
    m_check = MakeButton(this, du, NO_ID, QStringLiteral("&Check"), 509, 229, 50, 14);
    m_check->setObjectName(QStringLiteral("check"));
    m_check->setAutoDefault(false);
    m_check->setEnabled(false);
    m_close = MakeButton(this, du, NO_ID, QStringLiteral("Close"), 563, 229, 50, 14);
    m_close->setObjectName(QStringLiteral("close"));
    m_close->setAutoDefault(false);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &CRelationshipsDlg::OnCurrentChanged);
    connect(m_list, &QTreeWidget::itemActivated, this, &CRelationshipsDlg::OnCheckLine);
    connect(m_check, &QPushButton::clicked, this, &CRelationshipsDlg::OnCheckLine);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_minimum, &QSpinBox::valueChanged, this, &CRelationshipsDlg::ApplyFilter);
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
    m_shown->setText(QStringLiteral("%1 of %2 relationships shown").arg(shown).arg(total));
    m_shown->setAccessibleName(m_shown->text());
    OnCurrentChanged();
}

int CRelationshipsDlg::LineOf(const QTreeWidgetItem* item) {
    return item == nullptr ? -1 : item->data(0, LINE_ROLE).toInt();
}

void CRelationshipsDlg::OnCurrentChanged() {
    QTreeWidgetItem* item = m_list->currentItem();
    m_check->setEnabled(item != nullptr && !item->isHidden() && LineOf(item) >= 0);
}

void CRelationshipsDlg::OnCheckLine() {
    QTreeWidgetItem* item = m_list->currentItem();
    const int line = LineOf(item);
    if (item == nullptr || item->isHidden() || line < 0) {
        return;
    }
    m_from = m_candidates[static_cast<std::size_t>(line)].from;
    m_to = m_candidates[static_cast<std::size_t>(line)].to;
    accept();
}
