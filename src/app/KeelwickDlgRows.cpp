// The integrity check and the row commands of the main window: the results list, its context menu,
// "Delete" and "Add".
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

#include "app/DeletePlan.h"
#include "app/DeleteQuestion.h"
#include "statements/DeleteBatchSize.h"
#include "statements/DeletedRows.h"
#include "settings/ConnectionSettings.h"
#include "ui/UiThread.h"
#include "app/KeelwickApp.h"
#include "app/KeelwickDlg.h"
#include "app/ResultsList.h"
#include "dialogs/AddRowDlg.h"
#include "dialogs/ChooseFieldsDlg.h"
#include "dialogs/DeletedRowsDlg.h"
#include "dialogs/MessageBox.h"
#include "dialogs/WaitDlg.h"
#include "gateway/DbQuery.h"
#include "gateway/StatementEnd.h"
#include "statements/DeleteEffects.h"
#include "output/OutputColumns.h"
#include "statements/Statements.h"
#include "settings/WindowState.h"
#include "ui/Numbers.h"

namespace {

constexpr int ID_DELETE = 32771;
constexpr int ID_ADD = 32772;
constexpr int ID_CANCEL = 32773;
constexpr int ID_UNDO_DELETE = 32774;
constexpr int ID_DELETED_ROWS = 32775;
constexpr int ID_COPY = 32790;
constexpr int ID_EXPORT = 32791;
constexpr int kMenuX = 200;
// How long a Delete cut off in a batch waits for the server to end that batch's statement: the gateway
// hears a Cancel within half a second and kills the statement at once.
constexpr int STATEMENT_END_WAIT_MS = 5000;

// Runs one gateway job behind the wait box; the error text of the query object afterwards.
std::string RunJob(const std::string& sql, WaitMode mode, const QString& command) {
    CWaitDlg wait;
    wait.m_command = command;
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
void ShowRequestError(QWidget* owner, const QString& command, const std::string& error) {
    if (FailureAlreadyTold(error)) {
        return;
    }
    const std::size_t text = error.find_first_not_of(" \t\r\n", error.starts_with("Error:") ? 6 : 0);
    if (text == std::string::npos) {
        ShowCommandError(owner, command, QStringLiteral("The gateway reported an error without saying what it was."));
        return;
    }
    ShowCommandError(owner, command, QString::fromStdString(error));
}

// The name of the table that holds field.
QString TableName(FieldRef field) {
    std::string name;
    KeelwickApp().m_schema.GetTable(FieldRefTable(field), name);
    return QString::fromStdString(name);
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
        if (chooser.DoModal() != QDialog::Accepted) {
            return;
        }
    }
    const bool skipNull =
        (schema.GetFlags(FieldRefTable(m_field1), FieldRefField(m_field1)) & SEL_SKIP_NULL) != 0;
    const OrphanQuery query =
        BuildOrphanQuery(schema, m_field1, m_field2, skipNull ? NullKeys::LeftOut : NullKeys::Listed);
    const std::string error = RunJob(query.sql, WAIT_QUERY, QStringLiteral("Check"));
    if (!error.empty()) {
        ShowRequestError(this, QStringLiteral("Check"), error);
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
    m_list->Fill(db.TakeResult(), m_keyName, nullsKnown, OutputColumnsOf(schema, m_field1, m_field2));
    m_export->setEnabled(true);
    m_keyColumn = m_list->Model().GetKeyColumn();
    // Undo stays offered for the Deletes made before (their copies hold rows the new list cannot show);
    // it marks items only of the list that showed the Delete.
    ++m_listGeneration;
    // The operator goes on with the rows that the check found.
    m_list->setFocus(Qt::OtherFocusReason);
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
    if (!m_deleteRecords.empty()) {
        connect(add(ID_UNDO_DELETE, QStringLiteral("Undo Delete")), &QAction::triggered, this,
                &CKeelwickDlg::OnUndoDelete, Qt::QueuedConnection);
    }
    connect(add(ID_DELETED_ROWS, QStringLiteral("Deleted rows...")), &QAction::triggered, this,
            &CKeelwickDlg::OnDeletedRows, Qt::QueuedConnection);
    menu->addSeparator();
    connect(add(ID_COPY, QStringLiteral("Copy")), &QAction::triggered, m_list, &CResultsList::CopySelection);
    connect(add(ID_EXPORT, QStringLiteral("Export...")), &QAction::triggered, this, &CKeelwickDlg::OnExport,
            Qt::QueuedConnection);
    menu->addSeparator();
    add(ID_CANCEL, QStringLiteral("Cancel"));
    menu->popup(at);
}

void CKeelwickDlg::MarkRows(const std::string& keyText, bool keyIsNull, int status) {
    m_list->Model().MarkRows(keyText, keyIsNull, status);
}

namespace {

// How a Delete in batches ended, as the worker leaves it for the user-interface thread.
struct DeleteOutcome {
    std::size_t batchesDone = 0;    // batches whose statements ended (and whose rows are marked)
    long long rowsGone = 0;         // rows those batches removed
    int inFlight = -1;              // the batch whose statement may or may not have run: its copy is kept
    long long connection = 0;       // the MySQL connection that ran it, when the gateway named it
    bool cancelled = false;
    std::string error;              // the request that ended the series, when one failed
    int failedBatch = -1;
    bool partly = false;            // the failed batch's statement ended with an error after removing rows
    long long partlyGone = 0;
    std::string copyError;          // the copy could not be taken: nothing of failedBatch was sent
    std::vector<std::string> differences;  // batches that removed more rows than their copy holds
};

std::vector<std::pair<bool, std::string>> RemainingKeys(CDbQuery& db) {
    std::vector<std::pair<bool, std::string>> remaining;
    for (int row = 0; db.SeekRow(row); ++row) {
        remaining.emplace_back(db.GetValue(0) == "1", db.GetValue(1));
    }
    return remaining;
}

// The pending items of the batch's keys.
int PendingOf(const CResultsModel& model, const DeletePlan& plan, const OrphanDeleteBatch& batch) {
    int pending = 0;
    for (std::size_t k = batch.firstKey; k < batch.firstKey + batch.keyCount; ++k) {
        pending += model.CountPending(plan.keys[k]);
    }
    return pending;
}

QString RowsText(long long rows) {
    return CountOf(rows, QStringLiteral("row"), QStringLiteral("rows"));
}

// How many of the copied rows are still in the table; -1 when that cannot be read.
long long CopiedRowsLeft(CDbQuery& db, const DeleteTable& table, const std::vector<std::string>& rowKeys,
                         std::size_t maxSqlBytes) {
    long long left = 0;
    for (const std::string& sql : BuildCopiedRowsLeftQueries(table, rowKeys, maxSqlBytes)) {
        db.Query(sql);
        if (!db.GetError().empty() || !db.SeekRow(0)) {
            return -1;
        }
        left += std::atoll(db.GetValue(0).c_str());
    }
    return left;
}

}  // namespace

// What is needed to put the rows of one Delete back: its copy, and the keys it marked.
struct DeleteRecord {
    std::string copyPath;
    // The copies of the rows that the Delete's cascades removed from tables below table 1, parents before
    // their children: Undo puts them back after table 1's rows, which they refer to.
    std::vector<std::pair<std::string, std::string>> cascadeCopies;  // (table, path)
    DeletePlan plan;
    std::size_t batchesDone = 0;
    std::size_t listGeneration = 0;  // the list that showed the Delete (CKeelwickDlg::m_listGeneration)
};

namespace {

// The copy of one table below table 1 whose rows the Delete's cascades remove.
struct CascadeCopy {
    DeleteTable table;
    CDeletedRowsFile file;
};

}  // namespace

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
    TypeClass class2 = TYPE_OTHER;
    schema.GetField(t2, FieldRefField(m_checkField2), request.key2Name, request.key2Type, class2);
    request.keyType = AsciiLower(request.keyType);
    request.key2Type = AsciiLower(request.key2Type);
    request.nullsKnown = m_list->Model().NullsKnown();

    CResultsModel& model = m_list->Model();
    auto record = std::make_shared<DeleteRecord>();
    // The size this host takes, as an earlier Delete learned it, unless one is set for this window.
    std::size_t batchBytes = m_deleteBatchBytes != 0 ? m_deleteBatchBytes : ReadDeleteBatchBytes(DefaultProfilePath());
    bool batchBytesLearned = false;
    const bool keepCopy = ReadKeepDeletedCopy(DefaultProfilePath());
    // With the copy, each statement carries the copied rows' keys beside the batch's own: half the size
    // for each keeps the request as small as without.
    const auto planBytes = [keepCopy](std::size_t bytes) {
        return keepCopy ? std::max<std::size_t>(1, bytes / 2) : bytes;
    };
    record->plan = PlanDelete(model, m_list->SelectedItems(), std::move(request), planBytes(batchBytes));
    DeletePlan& plan = record->plan;
    std::vector<OrphanDeleteBatch>& batches = plan.batches.batches;
    if (batches.empty()) {
        if (!plan.batches.refusedText.empty() || !plan.keys.empty()) {
            ShowMessage(this, QStringLiteral("Delete"),
                        QStringLiteral("The key text \"%1\" is not a value of the key field %2. Nothing was "
                                       "deleted.")
                            .arg(QString::fromStdString(plan.batches.refusedText),
                                 QString::fromStdString(m_keyName)));
        }
        return;
    }

    // What the Delete sets off beyond the selected rows, read first as the server declares it now: said,
    // and refused unless the operator has allowed it.
    DeleteEffects effects;
    const bool allowCascades = ReadAllowCascades(DefaultProfilePath());
    bool refusedForEffects = false;

    // The copy goes first: every batch's rows are on disk before its delete is sent, and the delete
    // removes only rows that the copy holds.
    const std::string folder = m_deletedRowsFolder.empty() ? DefaultDeletedRowsFolder() : m_deletedRowsFolder;
    if (ReadAskBeforeDelete(DefaultProfilePath())) {
        DeleteQuestion question;
        question.rows = plan.items;
        question.keys = static_cast<long long>(plan.keys.size());
        question.table = QString::fromStdString(plan.request.table1);
        question.copyFolder = keepCopy ? QString::fromStdString(folder) : QString();
        if (const std::string note = DeleteWithoutRowKeyNote(schema, t1); !note.empty()) {
            question.notes << QString::fromStdString(note);
        }
        if (!AskBeforeDelete(this, question)) {
            return;
        }
    }
    DeleteTable table;
    std::unique_ptr<CDeletedRowsFile> copy;
    // A cascade that comes back to a table it started from removes as many rows as the data holds: those
    // are said not to be in the copy, rather than half copied.
    std::vector<std::unique_ptr<CascadeCopy>> cascades;
    std::string setupError;

    DeleteOutcome outcome;
    std::vector<std::string> rowKeys;  // of the last batch's copy
    CWaitDlg wait;
    wait.m_message = "Sending request.";
    wait.m_command = QStringLiteral("Delete");
    wait.m_mode = WAIT_SERIES;
    wait.m_series = [&](CDbQuery& db) {
        effects = ReadDeleteEffects(db, plan.request.table1);
        if (!effects.error.empty() || (!effects.None() && !allowCascades)) {
            refusedForEffects = effects.error.empty();
            return;
        }
        if (keepCopy) {
            auto file = std::make_unique<CDeletedRowsFile>();
            if (!ReadDeleteTable(db, plan.request.table1, table, setupError) ||
                !file->Create(folder, table, setupError)) {
                return;
            }
            copy = std::move(file);
            for (const std::string& below : effects.cyclic ? std::vector<std::string>{} : CascadeTables(effects)) {
                auto cascade = std::make_unique<CascadeCopy>();
                if (!ReadDeleteTable(db, below, cascade->table, setupError) ||
                    !cascade->file.Create(folder, cascade->table, setupError)) {
                    copy->Discard();
                    for (const auto& made : cascades) {
                        made->file.Discard();
                    }
                    cascades.clear();
                    return;
                }
                cascades.push_back(std::move(cascade));
            }
        }
        // A request that the host refused for its size ran nowhere: the keys from batch b on are planned
        // again in smaller statements, and batch b is sent again.
        const auto smaller = [&](std::size_t b, const std::string& error) {
            const std::size_t bytes = SmallerDeleteBatchBytes(batchBytes, TooLargeRefusalOf(error));
            if (bytes == 0 || wait.Cancelled()) {
                return false;
            }
            const std::size_t first = batches[b].firstKey;
            OrphanDeleteRequest rest = plan.request;
            rest.keys.assign(plan.request.keys.begin() + static_cast<std::ptrdiff_t>(first), plan.request.keys.end());
            OrphanDeleteBatches again = BuildOrphanDeleteBatches(rest, planBytes(bytes));
            if (again.batches.empty()) {
                return false;
            }
            for (OrphanDeleteBatch& batch : again.batches) {
                batch.firstKey += first;
            }
            batches.erase(batches.begin() + static_cast<std::ptrdiff_t>(b), batches.end());
            batches.insert(batches.end(), std::make_move_iterator(again.batches.begin()),
                           std::make_move_iterator(again.batches.end()));
            batchBytes = bytes;
            batchBytesLearned = true;
            return true;
        };
        // A batch that lost a deadlock or a Galera certification conflict went back whole; it is sent
        // again, its copy taken afresh, a few times before it counts as refused.
        constexpr int kConflictRetries = 3;
        int conflictRetries = 0;
        for (std::size_t b = 0; b < batches.size();) {
            const int total = static_cast<int>(batches.size());
            if (wait.Cancelled()) {
                outcome.cancelled = true;
                return;
            }
            const OrphanDeleteBatch& batch = batches[b];
            if (total > 1) {
                wait.ShowStep(QStringLiteral("Batch"), static_cast<int>(b), total);
            }
            const auto refused = [&](std::string error) {
                outcome.cancelled = wait.Cancelled();
                if (!outcome.cancelled) {
                    outcome.error = std::move(error);
                    outcome.failedBatch = static_cast<int>(b);
                }
            };
            std::vector<std::string> statements{batch.statement};
            if (copy) {
                db.Query(BuildRowCopyQuery(batch, table));
                if (!db.GetError().empty()) {
                    if (smaller(b, db.GetError())) {
                        continue;
                    }
                    refused(db.GetError());
                    return;
                }
                std::string error;
                if (!copy->AppendBatch(db, rowKeys, error)) {
                    outcome.copyError = error;
                    outcome.failedBatch = static_cast<int>(b);
                    return;
                }
                // The rows that the batch's cascades remove below table 1, each table's before the batch
                // goes: a table that cannot be read stops the Delete before rows go uncopied.
                for (std::size_t c = 0; c < cascades.size(); ++c) {
                    CascadeCopy& cascade = *cascades[c];
                    std::vector<std::string> cascadeKeys;
                    db.Query(BuildCascadeCopyQuery(batch, effects, plan.request.table1, cascade.table));
                    error = db.GetError();
                    if (error.empty() && !cascade.file.AppendBatch(db, cascadeKeys, error)) {
                        error = "The rows that the cascade would delete from " + cascade.table.table +
                                " could not be copied: " + error;
                    }
                    if (!error.empty()) {
                        // This batch sends nothing: no copy holds its rows as deleted ones.
                        std::string dropError;
                        copy->DropLastBatch(dropError);
                        for (std::size_t d = 0; d < c; ++d) {
                            cascades[d]->file.DropLastBatch(dropError);
                        }
                        if (FailureAlreadyTold(error) || wait.Cancelled()) {
                            refused(error);
                        } else {
                            outcome.copyError = error;
                            outcome.failedBatch = static_cast<int>(b);
                        }
                        return;
                    }
                }
                statements = BuildCopiedRowsDeletes(batch, table, rowKeys, planBytes(batchBytes));
            }
            long long affected = 0;
            bool retry = false;
            for (std::size_t s = 0; s < statements.size() && !retry; ++s) {
                db.Execute(statements[s]);
                if (db.GetError().empty()) {
                    affected = affected < 0 || db.GetAffectedRows() < 0 ? -1 : affected + db.GetAffectedRows();
                    continue;
                }
                const std::string error = db.GetError();
                // Told before the read-back below replaces the request's outcome.
                const bool rolledBackConflict = FailureIsRolledBackConflict(db);
                // The batch's first statement refused for its size: nothing of the batch ran, and its
                // copy goes with it.
                if (s == 0 && !wait.Cancelled() &&
                    SmallerDeleteBatchBytes(batchBytes, TooLargeRefusalOf(error)) != 0) {
                    std::string dropError;
                    if (!copy || copy->DropLastBatch(dropError)) {
                        retry = smaller(b, error);
                        if (!retry) {
                            refused(error);
                            return;
                        }
                        break;
                    }
                }
                if (db.NeverSent()) {
                    // Refused before any SQL ran: the batch's copy holds no deleted row.
                    if (copy && affected == 0) {
                        std::string dropError;
                        copy->DropLastBatch(dropError);
                    } else if (affected > 0) {
                        // Earlier statements of the batch did remove rows, which its copy holds.
                        outcome.partly = true;
                        outcome.partlyGone = affected;
                        outcome.rowsGone += affected;
                        outcome.batchesDone = b + 1;
                    }
                    refused(error);
                    return;
                }
                if (wait.Cancelled() || !FailureProvesStatementEnded(db)) {
                    // Cut off (by Cancel, the network, or a gateway that lost its server): the statement
                    // may still be running, or have run. Its copy stays, whatever a read now would show.
                    outcome.cancelled = wait.Cancelled();
                    outcome.error = outcome.cancelled ? std::string() : error;
                    outcome.inFlight = static_cast<int>(b);
                    outcome.connection = db.GetConnectionId();
                    outcome.failedBatch = static_cast<int>(b);
                    return;
                }
                // The server answered with an error, so the statement is over: what it did is in the table
                // (a MyISAM table keeps the rows removed before an interruption). Without a copy the list
                // keeps its marks, as a new Check shows the rows as they are.
                long long gone = 0;
                if (copy) {
                    gone = -1;
                    if (!table.rowKey.empty()) {
                        const long long left = CopiedRowsLeft(db, table, rowKeys, planBytes(batchBytes));
                        gone = left < 0 ? -1 : copy->LastBatchRows() - left;
                    }
                    if (gone != 0) {
                        db.Query(batch.remainingQuery);
                        if (db.GetError().empty()) {
                            const std::vector<std::pair<bool, std::string>> remaining = RemainingKeys(db);
                            int before = 0;
                            int after = 0;
                            RunOnUiThread(&wait, [&] {
                                before = PendingOf(model, plan, batch);
                                MarkDeletedExcept(model, plan, batch, remaining);
                                after = PendingOf(model, plan, batch);
                            });
                            gone = gone < 0 ? before - after : gone;
                        }
                    }
                    if (gone == 0) {
                        std::string dropError;
                        copy->DropLastBatch(dropError);
                    }
                }
                if (gone == 0 && affected == 0 && rolledBackConflict && conflictRetries < kConflictRetries) {
                    ++conflictRetries;
                    retry = true;
                    break;
                }
                outcome.partly = gone != 0;
                outcome.partlyGone = gone;
                if (gone > 0) {
                    outcome.rowsGone += gone;
                    outcome.batchesDone = b + 1;
                }
                refused(error);
                return;
            }
            if (retry) {
                continue;
            }
            const int items = ItemsOf(plan, batch);
            const long long copied = copy ? copy->LastBatchRows() : -1;
            if (copy && table.rowKey.empty() && affected > copied) {
                const QString which = total > 1 ? QStringLiteral("batch %1 of %2").arg(b + 1).arg(total)
                                                : QStringLiteral("the Delete");
                outcome.differences.push_back(QStringLiteral("%1 deleted %2, but its copy holds %3")
                                                  .arg(which, RowsText(affected), RowsText(copied))
                                                  .toStdString());
            }
            if (affected == items && (copied < 0 || copied == affected)) {
                RunOnUiThread(&wait, [&] { MarkDeleted(model, plan, batch); });
                outcome.rowsGone += affected;
            } else {
                // Another number of rows than the list holds for these keys, or no number at all: ask
                // which keys still have rows, and mark only the others.
                db.Query(batch.remainingQuery);
                if (!db.GetError().empty()) {
                    outcome.error = db.GetError();
                    outcome.inFlight = static_cast<int>(b);
                    outcome.failedBatch = static_cast<int>(b);
                    return;
                }
                const std::vector<std::pair<bool, std::string>> remaining = RemainingKeys(db);
                int pendingAfter = 0;
                RunOnUiThread(&wait, [&] {
                    MarkDeletedExcept(model, plan, batch, remaining);
                    pendingAfter = PendingOf(model, plan, batch);
                });
                outcome.rowsGone += affected >= 0 ? affected : items - pendingAfter;
            }
            outcome.batchesDone = b + 1;
            ++b;
            conflictRetries = 0;
        }
    };
    wait.DoModal();
    if (batchBytesLearned) {
        // The next Delete on this host starts from the size it took; that it could not be kept is no
        // failure of this one.
        std::string error;
        WriteDeleteBatchBytes(DefaultProfilePath(), batchBytes, error);
    }
    if (!effects.error.empty()) {
        if (!FailureAlreadyTold(effects.error)) {
            ShowCommandError(this, QStringLiteral("Delete"), QStringLiteral("Whether the Delete would change other tables could not be read: %1\n"
                                           "Nothing was deleted.")
                                .arg(QString::fromStdString(effects.error).trimmed()));
        }
        return;
    }
    if (refusedForEffects) {
        ShowMessage(this, QStringLiteral("Delete"),
                    QStringLiteral("%1 Nothing was deleted: a Delete that changes other tables or fires "
                                   "triggers runs only when \"%2\" is on in Settings....")
                        .arg(QString::fromStdString(DeleteEffectsText(effects, plan.request.table1)),
                             QString::fromUtf8(ALLOW_CASCADES_TEXT)));
        return;
    }
    if (!setupError.empty()) {
        // A cancel, or a gateway out of reach that the transport has told of already, needs no more words.
        if (!wait.Cancelled() && !setupError.ends_with(": Error:")) {
            ShowCommandError(this, QStringLiteral("Delete"), QString::fromStdString(setupError + " Nothing was deleted."));
        }
        return;
    }

    std::string readBackError;
    bool unknown = outcome.inFlight >= 0;
    // Why the statement of the batch in flight may still run; empty once the server has said it ended.
    std::string stillRunning;
    if (unknown) {
        // A statement that waits on a lock reads back as not run, and deletes when the lock goes: the
        // table says what the batch did for certain only once the server no longer runs it.
        StatementEndCheck ended;
        CWaitDlg endWait;
        endWait.m_message = "Sending request.";
        endWait.m_mode = WAIT_SERIES;
        endWait.m_series = [&](CDbQuery& db) {
            ended = AwaitStatementEnd(db, outcome.connection, STATEMENT_END_WAIT_MS);
        };
        endWait.DoModal();
        stillRunning = ended.state == StatementState::Ended ? std::string() : ended.reason;
    }
    if (unknown) {
        // The statement may have run: the keys whose rows are gone are marked (they are gone whatever
        // happens now); while any is left, the outcome stays unknown, as the statement may still run.
        const OrphanDeleteBatch& batch = batches[static_cast<std::size_t>(outcome.inFlight)];
        const int pendingBefore = PendingOf(model, plan, batch);
        // A gateway that could not be reached for the delete has been told of once; should it still be
        // out of reach, the read-back says so in the one message below, not in a box of its own.
        const bool toldOnce = outcome.error == "Error:";
        if (toldOnce) {
            KeelwickApp().GetQuery().SetFailureReporter(nullptr);
        }
        readBackError = RunJob(batch.remainingQuery, WAIT_QUERY, QStringLiteral("Delete"));
        if (toldOnce) {
            KeelwickApp().GetQuery().SetFailureReporter(&CWaitDlg::ReportTransportFailure);
        }
        if (readBackError.empty()) {
            MarkDeletedExcept(model, plan, batch, RemainingKeys(KeelwickApp().GetQuery()));
            const int gone = pendingBefore - PendingOf(model, plan, batch);
            outcome.rowsGone += gone;
            if (PendingOf(model, plan, batch) == 0) {
                // Nothing of the batch is left that the statement could still remove: it has run.
                unknown = false;
                outcome.batchesDone = static_cast<std::size_t>(outcome.inFlight) + 1;
                outcome.error.clear();
                outcome.failedBatch = -1;
            } else if (stillRunning.empty()) {
                // The statement has ended: the rows still there stay, and the table shows what it did.
                unknown = false;
                if (gone > 0) {
                    outcome.batchesDone = static_cast<std::size_t>(outcome.inFlight) + 1;
                } else if (copy) {
                    std::string dropError;
                    copy->DropLastBatch(dropError);
                    for (const auto& cascade : cascades) {
                        cascade->file.DropLastBatch(dropError);
                    }
                }
            }
        }
    }
    bool copyKept = false;
    if (copy) {
        std::string error;
        if (outcome.rowsGone == 0 && !unknown) {
            copy->Discard();
            for (const auto& cascade : cascades) {
                cascade->file.Discard();
            }
        } else {
            bool finished = copy->Finish(error);
            for (const auto& cascade : cascades) {
                finished = cascade->file.Finish(error) && finished;
                record->cascadeCopies.emplace_back(cascade->table.table, cascade->file.Path());
            }
            if (!finished) {
                ShowCommandError(this, QStringLiteral("Delete"), QString::fromStdString(error));
            }
            copyKept = true;
        }
    }
    if (copyKept) {
        record->copyPath = copy->Path();
        record->listGeneration = m_listGeneration;
        record->batchesDone = unknown ? static_cast<std::size_t>(outcome.inFlight) + 1 : outcome.batchesDone;
        m_deleteRecords.push_back(record);
    }
    const QString them = outcome.rowsGone == 1 ? QStringLiteral("it") : QStringLiteral("them");
    QString where = copyKept ? QStringLiteral(" A copy of %1 is in %2; \"Undo Delete\" puts %1 back.")
                                   .arg(them, QString::fromStdString(record->copyPath))
                             : QString();
    {
        std::vector<std::string> cascadePaths;
        for (const auto& [below, path] : record->cascadeCopies) {
            cascadePaths.push_back(path);
        }
        where += QString::fromStdString(CascadeCopyText(effects, cascadePaths));
    }
    if (!outcome.differences.empty()) {
        QString said;
        for (const std::string& difference : outcome.differences) {
            said += (said.isEmpty() ? "" : "; ") + QString::fromStdString(difference);
        }
        where += QStringLiteral("\n%1 has no key that names a row, and %2: rows written after the copy was "
                                "taken went with the Delete, and the copy does not hold them.")
                     .arg(QString::fromStdString(plan.request.table1), said);
    }
    if (unknown) {
        const QString kept = copy ? QStringLiteral("; its copy is kept") : QString();
        QString text = QStringLiteral("Batch %1 of %2 may or may not have run%3.")
                           .arg(outcome.inFlight + 1)
                           .arg(batches.size())
                           .arg(kept);
        if (batches.size() == 1) {
            text = QStringLiteral("The Delete may or may not have run%1.").arg(kept);
        }
        if (!outcome.error.empty() && !FailureAlreadyTold(outcome.error)) {
            QString said = QString::fromStdString(outcome.error).trimmed();
            said = said.startsWith(QStringLiteral("Error:")) ? said.mid(6).trimmed() : said;
            text += QStringLiteral(" The request ended with: %1%2")
                        .arg(said, said.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
        }
        if (!readBackError.empty() && !FailureAlreadyTold(readBackError)) {
            text += QStringLiteral(" Which of its rows are gone could not be read back (%1).")
                        .arg(QString::fromStdString(readBackError).trimmed());
        }
        if (!stillRunning.empty()) {
            text += QStringLiteral(" Its statement may still run: %1.").arg(QString::fromStdString(stillRunning));
        }
        text += QStringLiteral(" %1 deleted for certain. Press \"Check\" to see the rows as they are now.%2")
                    .arg(RowsText(outcome.rowsGone), where);
        ShowMessage(this, QStringLiteral("Delete"), text, MessageKind::Warning);
        return;
    }
    if (!outcome.copyError.empty()) {
        ShowCommandError(this, QStringLiteral("Delete"), QStringLiteral("%1\nBefore batch %2 of %3, %4 deleted; the other selected rows stay pending.%5")
                            .arg(QString::fromStdString(outcome.copyError))
                            .arg(outcome.failedBatch + 1)
                            .arg(batches.size())
                            .arg(RowsText(outcome.rowsGone), where));
        return;
    }
    if (!outcome.error.empty()) {
        if (outcome.error == "Error:") {
            // A transport failure, already shown by the transport's own box: say what was done, if anything.
            if (outcome.rowsGone > 0) {
                ShowMessage(this, QStringLiteral("Delete"),
                            QStringLiteral("The Delete stopped at batch %1 of %2: %3 deleted; the other "
                                           "selected rows stay pending.%4")
                                .arg(outcome.failedBatch + 1)
                                .arg(batches.size())
                                .arg(RowsText(outcome.rowsGone), where),
                            MessageKind::Warning);
            }
            return;
        }
        QString text = QString::fromStdString(outcome.error);
        if (outcome.partly) {
            const QString gone = outcome.partlyGone < 0 ? QStringLiteral("some of its rows")
                                                        : RowsText(outcome.partlyGone);
            const QString which = batches.size() == 1 ? QStringLiteral("The Delete")
                                                      : QStringLiteral("Batch %1 of %2")
                                                            .arg(outcome.failedBatch + 1)
                                                            .arg(batches.size());
            text = QStringLiteral("%1 ended with an error after it had deleted %2: %3\nIn all %4 deleted; the "
                                  "other selected rows stay pending.%5")
                       .arg(which, gone, text, RowsText(outcome.rowsGone), where);
        } else if (outcome.failedBatch > 0) {
            text = QStringLiteral("Batch %1 of %2 was refused: %3\nBefore it, %4 deleted; the other selected "
                                  "rows stay pending.%5")
                       .arg(outcome.failedBatch + 1)
                       .arg(batches.size())
                       .arg(text, RowsText(outcome.rowsGone), where);
        }
        ShowCommandError(this, QStringLiteral("Delete"), text);
        return;
    }
    if (outcome.cancelled) {
        if (outcome.rowsGone > 0) {
            ShowMessage(this, QStringLiteral("Delete"),
                        QStringLiteral("The Delete was stopped: %1 deleted; the other selected rows stay "
                                       "pending.%2")
                            .arg(RowsText(outcome.rowsGone), where),
                        MessageKind::Warning);
        }
        return;
    }
    // Said with the copy off too: the operator learns how many rows the database removed.
    ShowMessage(this, QStringLiteral("Delete"),
                QStringLiteral("%1 deleted.%2")
                    .arg(RowsText(outcome.rowsGone), copyKept ? where : QStringLiteral(" No copy was kept.") + where));
}

RestoreResult CKeelwickDlg::RestoreCopy(const std::string& path, bool* cancelled) {
    // The copy of a Delete that Undo still offers comes back as Undo puts it back: with its cascaded rows,
    // and the Undo then done.
    std::shared_ptr<DeleteRecord> record;
    for (const std::shared_ptr<DeleteRecord>& made : m_deleteRecords) {
        if (made->copyPath == path) {
            record = made;
        }
    }
    RestoreExpectation expect;
    expect.database = ReadConnectionSettings(DefaultProfilePath()).database;
    if (record) {
        expect.table = record->plan.request.table1;
    }
    RestoreResult result;
    CWaitDlg wait;
    wait.m_message = "Sending request.";
    wait.m_command = QStringLiteral("Undo Delete");
    wait.m_mode = WAIT_SERIES;
    wait.m_series = [&](CDbQuery& db) {
        const auto step = [&wait](std::size_t done, std::size_t total) {
            if (total > 1) {
                wait.ShowStep(QStringLiteral("Statement"), static_cast<int>(done), static_cast<int>(total));
            }
            return !wait.Cancelled();
        };
        result = RestoreDeletedRows(db, path, expect, step);
        // The rows of the tables below come back after the rows of table 1 that they refer to.
        for (const auto& [below, cascadePath] : record ? record->cascadeCopies : decltype(record->cascadeCopies){}) {
            if (!result.error.empty()) {
                break;
            }
            RestoreExpectation cascadeExpect = expect;
            cascadeExpect.table = below;
            const RestoreResult more = RestoreDeletedRows(db, cascadePath, cascadeExpect, step);
            result.rowsBack += more.rowsBack;
            result.rowsThereAgain += more.rowsThereAgain;
            result.note += (result.note.empty() || more.note.empty() ? "" : " ") + more.note;
            result.error = more.error;
        }
    };
    wait.DoModal();
    if (cancelled) {
        *cancelled = wait.Cancelled();
    }
    if (record && result.error.empty()) {
        std::erase(m_deleteRecords, record);
        // The marks are the list's that showed the Delete; a list of a later Check holds other items.
        if (record->listGeneration == m_listGeneration) {
            MarkPendingAgain(m_list->Model(), record->plan, record->batchesDone);
        }
    }
    return result;
}

void CKeelwickDlg::OnUndoDelete() {
    if (m_deleteRecords.empty()) {
        return;
    }
    bool cancelled = false;
    const RestoreResult result = RestoreCopy(m_deleteRecords.back()->copyPath, &cancelled);
    const QString text = QString::fromStdString(RestoreResultText(result));
    if (!result.error.empty() && cancelled) {
        ShowMessage(this, QStringLiteral("Undo Delete"),
                    QStringLiteral("Undo Delete was stopped: %1 put back so far; a statement cut off may or may "
                                   "not have put its rows back. \"Undo Delete\" again skips the rows that are "
                                   "back.")
                        .arg(RowsText(result.rowsBack)),
                    MessageKind::Warning);
        return;
    }
    if (!result.error.empty()) {
        // The rows put back so far stay; the copy stays offered, and putting it back again skips them.
        if (!FailureAlreadyTold(result.error)) {
            ShowCommandError(this, QStringLiteral("Undo Delete"), text + QStringLiteral("\nPress \"Check\" to see the rows as they are now."));
        }
        return;
    }
    ShowMessage(this, QStringLiteral("Undo Delete"), text);
}

void CKeelwickDlg::OnDeletedRows() {
    CDeletedRowsDlg dialog(m_deletedRowsFolder.empty() ? DefaultDeletedRowsFolder() : m_deletedRowsFolder,
                           ReadConnectionSettings(DefaultProfilePath()).database, this);
    dialog.m_restore = [this](const DeletedRowsCopy& copy) { return RestoreCopy(copy.path); };
    dialog.DoModal();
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
                                   "to %2 can be its parent. Delete the row, or give it a key in %3.")
                        .arg(QString::fromStdString(m_keyName), TableName(m_checkField2),
                             TableName(m_checkField1)));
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
        const std::string error = RunJob(dialog.m_statement, WAIT_EXECUTE, QStringLiteral("Add"));
        if (FailureAlreadyTold(error)) {
            // The gateway cannot be reached, or the operator cancelled the request: the next row would
            // meet the same, so the series ends here.
            return;
        }
        if (!error.empty()) {
            ShowRequestError(this, QStringLiteral("Add"), error);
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
