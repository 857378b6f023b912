// The integrity check and the row commands of the main window: the results list, its context menu,
// "Delete" and "Add".
#include <QAction>
#include <QMenu>
#include <QScrollBar>

#include <utility>

#include "app/DeletePlan.h"
#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "app/ResultsList.h"
#include "dialogs/AddRowDlg.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/MessageBox.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"
#include "statements/Statements.h"

namespace {

constexpr int ID_DELETE = 32771;
constexpr int ID_ADD = 32772;
constexpr int ID_CANCEL = 32773;
constexpr int kMenuX = 200;

// Runs one gateway job behind the wait box; the error text of the query object afterwards.
std::string RunJob(const std::string& sql, WaitMode mode) {
    CWaitDlg wait;
    wait.m_sql = sql;
    wait.m_message = "Sending request.";
    wait.m_mode = mode;
    wait.DoModal();
    return KeelwickApp().GetQuery().GetError();
}

// The error text of a request that failed without words of its own: the transport has shown its own
// description already, or the operator pressed Cancel in the wait box. Either way nothing more is said.
bool FailureAlreadyTold(const std::string& error) {
    return error == "Error:";
}

// One failure, one message: the gateway's text, or nothing when the failure has been told already. A
// gateway that answers "Error:" and no more still gets a box that says something.
void ShowRequestError(QWidget* owner, const std::string& error) {
    if (FailureAlreadyTold(error)) {
        return;
    }
    const std::size_t text = error.find_first_not_of(" \t\r\n", error.starts_with("Error:") ? 6 : 0);
    if (text == std::string::npos) {
        ShowError(owner, QStringLiteral("The gateway reported an error without saying what it was."));
        return;
    }
    ShowError(owner, QString::fromStdString(error));
}

}  // namespace

void CKeelwickDlg::OnCheck() {
    if (m_field1 == NO_FIELD || m_field2 == NO_FIELD) {
        return;
    }
    CDbSchema& schema = KeelwickApp().m_schema;
    {
        CChooseFieldsDlg chooser(schema);
        chooser.m_field1 = m_field1;
        chooser.m_field2 = m_field2;
        chooser.DoModal();
    }
    const OrphanQuery query = BuildOrphanQuery(schema, m_field1, m_field2);
    const std::string error = RunJob(query.sql, WAIT_QUERY);
    if (!error.empty()) {
        ShowRequestError(this, error);
        return;
    }

    m_checkField1 = m_field1;
    m_checkField2 = m_field2;
    m_keyName = query.keyName;
    CDbQuery& db = KeelwickApp().GetQuery();
    m_list->setEnabled(true);
    // The list keeps the result: a later request (a structure load, a check that fails half way) may
    // replace what the query object holds, never what the list shows and the commands act on.
    const bool nullsKnown = db.KnowsNulls();
    m_list->Fill(db.TakeResult(), m_keyName, nullsKnown);
    m_keyColumn = m_list->Model().GetKeyColumn();
}

void CKeelwickDlg::OnRClickList(const QPoint&) {
    if (!m_list->isEnabled() || !m_list->HasSelection()) {
        return;
    }
    const QModelIndex mark = m_list->Model().index(m_list->SelectionMark(), 0);
    m_list->scrollTo(mark);
    const QRect item = m_list->visualRect(mark);
    // The viewport is the list's client area below the header, so its x is the list's client x.
    const QPoint at = m_list->viewport()->mapToGlobal(QPoint(kMenuX, item.top()));

    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("132"));
    menu->setAccessibleName(QStringLiteral("menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [menu](int id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(id));
        return action;
    };
    // The commands start after the menu has closed, so their own dialogs never open inside its loop.
    connect(add(ID_DELETE, QStringLiteral("Delete")), &QAction::triggered, this, &CKeelwickDlg::OnDelete,
            Qt::QueuedConnection);
    connect(add(ID_ADD, QStringLiteral("Add")), &QAction::triggered, this, &CKeelwickDlg::OnAdd,
            Qt::QueuedConnection);
    menu->addSeparator();
    add(ID_CANCEL, QStringLiteral("Cancel"));
    menu->popup(at);
}

void CKeelwickDlg::MarkRows(const std::string& keyText, bool keyIsNull, int status) {
    m_list->Model().MarkRows(keyText, keyIsNull, status);
}

void CKeelwickDlg::OnDelete() {
    if (m_keyColumn == 0) {
        return;
    }
    const CDbSchema& schema = KeelwickApp().m_schema;
    OrphanDeleteRequest request;
    const int t1 = FieldRefTable(m_checkField1);
    const int t2 = FieldRefTable(m_checkField2);
    schema.GetTable(t1, request.table1);
    schema.GetTable(t2, request.table2);
    schema.GetField(t1, FieldRefField(m_checkField1), request.key1Name, request.keyType, request.keyClass);
    std::string type2;
    TypeClass class2 = TYPE_OTHER;
    schema.GetField(t2, FieldRefField(m_checkField2), request.key2Name, type2, class2);
    request.keyType = AsciiLower(request.keyType);
    request.nullsKnown = m_list->Model().NullsKnown();

    CResultsModel& model = m_list->Model();
    const DeletePlan plan = PlanDelete(model, m_list->SelectedItems(), std::move(request));
    if (!plan.statement.statement) {
        if (!plan.statement.refusedText.empty() || !plan.keys.empty()) {
            ShowMessage(this, QStringLiteral("Delete"),
                        QStringLiteral("The key text \"%1\" is not a value of the key field %2. Nothing was "
                                       "deleted.")
                            .arg(QString::fromStdString(plan.statement.refusedText),
                                 QString::fromStdString(m_keyName)));
        }
        return;
    }

    const std::string error = RunJob(*plan.statement.statement, WAIT_EXECUTE);
    if (!error.empty()) {
        // Without the database's word that it deleted, nothing is marked. Should the statement have run
        // all the same, a second Delete of these rows is safe: it removes only what is still there.
        ShowRequestError(this, error);
        return;
    }
    const long long affected = KeelwickApp().GetQuery().GetAffectedRows();
    if (affected < 0 || affected == plan.items) {
        MarkDeleted(model, plan);
        return;
    }
    // The database deleted another number of rows than the list holds for these keys: ask which keys
    // still have rows, and mark only the others.
    const std::string remainingSql = RemainingKeysQuery(plan);
    const std::string remainingError = remainingSql.empty() ? "Error:" : RunJob(remainingSql, WAIT_QUERY);
    if (!remainingError.empty()) {
        const QString why = FailureAlreadyTold(remainingError)
                                ? QString()
                                : QStringLiteral(" (%1)").arg(QString::fromStdString(remainingError));
        ShowError(this,
                  QStringLiteral("The database deleted %1 rows, but which of the selected rows are gone "
                                 "could not be read back%2. Press \"Check\" to see the rows as they "
                                 "are now.")
                      .arg(affected)
                      .arg(why));
        return;
    }
    CDbQuery& db = KeelwickApp().GetQuery();
    std::vector<std::pair<bool, std::string>> remaining;
    for (int row = 0; db.SeekRow(row); ++row) {
        remaining.emplace_back(db.GetValue(0) == "1", db.GetValue(1));
    }
    MarkDeletedExcept(model, plan, remaining);
}

void CKeelwickDlg::OnAdd() {
    if (m_keyColumn == 0 || !m_list->HasSelection()) {
        return;
    }
    CResultsModel& model = m_list->Model();
    bool nullTold = false;
    // The series: every selected row that is pending when Add starts. A row that an earlier insert of
    // the series served keeps its place in the count, so the numbers in the caption stay the operator's.
    std::vector<int> series;
    for (const int item : m_list->SelectedItems()) {
        if (model.GetStatus(item) != ROW_PENDING) {
            continue;
        }
        // NULL equals nothing, so no inserted row can ever be the parent of such a row; marking it as
        // handled would report a success that did not happen.
        if (model.IsKeyNull(item)) {
            if (!nullTold) {
                ShowMessage(
                    this, QStringLiteral("Add"),
                    QStringLiteral("The key %1 of this row is NULL, and NULL refers to no row: no row added "
                                   "to table 2 can be its parent. Delete the row, or give it a key in "
                                   "table 1.")
                        .arg(QString::fromStdString(m_keyName)));
                nullTold = true;
            }
            continue;
        }
        series.push_back(item);
    }
    int position = 0;
    for (const int item : series) {
        ++position;
        // An earlier Add of this walk may have handled it through another item of the same key.
        if (model.GetStatus(item) != ROW_PENDING) {
            continue;
        }
        const std::string keyText(model.GetKeyText(item));
        CAddRowDlg dialog(KeelwickApp().m_schema, model.GetResult());
        dialog.m_field1 = m_checkField1;
        dialog.m_field2 = m_checkField2;
        dialog.m_row = model.GetRowNumber(item);
        dialog.m_seriesItem = position;
        dialog.m_seriesCount = static_cast<int>(series.size());
        const int answer = dialog.DoModal();
        if (answer == CAddRowDlg::STOPPED) {
            return;
        }
        if (answer != QDialog::Accepted) {
            continue;
        }
        const std::string error = RunJob(dialog.m_statement, WAIT_EXECUTE);
        if (FailureAlreadyTold(error)) {
            // The gateway cannot be reached, or the operator cancelled the request: the next row would
            // meet the same, so the series ends here.
            return;
        }
        if (!error.empty()) {
            ShowRequestError(this, error);
            continue;
        }
        if (!dialog.m_keyEdited) {
            MarkRows(keyText, false, ROW_ADDED);
            continue;
        }
        // Another key than the orphan row's went in: that row still has no parent. Rows that refer to the
        // key that did go in have one now.
        MarkRows(dialog.m_insertedKey, false, ROW_ADDED);
        std::string table2;
        KeelwickApp().m_schema.GetTable(FieldRefTable(m_checkField2), table2);
        ShowMessage(this, QStringLiteral("Add"),
                    QStringLiteral("A row with the key \"%1\" was added to %2. This row refers to \"%3\", "
                                   "which still has no row there, so it stays pending.")
                        .arg(QString::fromStdString(dialog.m_insertedKey), QString::fromStdString(table2),
                             QString::fromStdString(keyText)));
    }
}
