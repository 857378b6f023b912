#include "dialogs/WaitDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <new>
#include <system_error>

#include "dialogs/DialogUnits.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"
#include "settings/ConnectionSettings.h"
#include "gateway/DbQuery.h"
#include "schema/SchemaLoader.h"
#include "ui/AppContext.h"
#include "ui/Numbers.h"
#include "ui/UiThread.h"

namespace {

// Template 129: 186 x 37 dialog units, the message at 7,17 (172 x 13). The progress line sits above the
// message and the bar under it; "Cancel" needs a row of its own, by which the box grows.
constexpr int TEMPLATE_WIDTH = 186;
constexpr int TEMPLATE_HEIGHT = 37;
constexpr int HEIGHT_WITH_CANCEL = 58;

// The box that is open now, for the transport-failure reporter, which the query object calls without
// knowing of any window. At most one box is open at a time.
std::atomic<CWaitDlg*> g_openBox{nullptr};

}  // namespace

CWaitDlg::CWaitDlg() : QDialog(nullptr, DIALOG_FRAME) {
    setWindowModality(Qt::ApplicationModal);
    const DialogUnits du = SetUpDialog(this, 129, QStringLiteral("Wait..."), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);

    m_messageLabel = MakeLabel(this, du, 1007, QString(), 7, 17, 172, 13);
    m_progressLabel = MakeLabel(this, du, NO_ID, QString(), 7, 5, 172, 10);
    m_progressLabel->setObjectName(QStringLiteral("progress"));
    m_progressLabel->hide();

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setAccessibleName(QStringLiteral("Progress"));
    m_progressBar->setTextVisible(false);
    // Too thin for the classic style's chunks, which need a bar of a text line's height: a plain fill.
    m_progressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
                       "QProgressBar::chunk { background: palette(highlight); }"));
    m_progressBar->hide();
    du.Place(m_progressBar, 7, 30, 172, 4);

    m_cancel = MakeButton(this, du, NO_ID, QStringLiteral("Cancel"), 129, 38, 50, 14);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Enter must not reach it: only a deliberate press cancels.
    m_cancel->setAutoDefault(false);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &CWaitDlg::OnCancel);

    m_cancelTimer = new QTimer(this);
    m_cancelTimer->setSingleShot(true);
    // A coarse timer may fire a little early; the offer comes after the full delay.
    m_cancelTimer->setTimerType(Qt::PreciseTimer);
    m_cancelTimer->setInterval(CANCEL_DELAY_MS);
    connect(m_cancelTimer, &QTimer::timeout, this, &CWaitDlg::OfferCancel);
}

CWaitDlg::~CWaitDlg() {
    // The worker touches nothing after its close request, so this join only waits for the thread to end.
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

int CWaitDlg::DoModal() {
    if (m_mode != WAIT_LOAD_SCHEMA && m_mode != WAIT_QUERY && m_mode != WAIT_EXECUTE &&
        !(m_mode == WAIT_SERIES && m_series)) {
        // No job to wait for: the box would never close.
        return QDialog::Rejected;
    }
    QWidget* owner = AppContext().GetMainWnd();
    // Disabling the owner takes the focus from its control; it goes back there when the box has closed.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    m_messageLabel->setText(QString::fromStdString(m_message));
    m_messageLabel->setAccessibleName(m_messageLabel->text());

    // Made here, on the user-interface thread, so that "Cancel" can reach it while the worker uses it.
    m_query = &AppContext().GetQuery();
    m_query->ClearCancel();

    // Known before the worker starts, which may report a transport failure at once.
    g_openBox = this;
    OnInitDialog();
    if (!m_ending) {
        if (owner != nullptr) {
            // Not a child of the main window, which is disabled meanwhile and would disable the box too;
            // the window manager still keeps it above its owner.
            create();
            if (owner->windowHandle() != nullptr) {
                windowHandle()->setTransientParent(owner->windowHandle());
            }
            move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
            owner->setEnabled(false);
        }
        m_cancelTimer->start();
        exec();
        m_cancelTimer->stop();
        if (owner != nullptr) {
            owner->setEnabled(true);
            owner->activateWindow();
            if (focus != nullptr && focus->isEnabled() && focus->isVisible()) {
                focus->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    g_openBox = nullptr;
    return QDialog::Rejected;
}

void CWaitDlg::OnInitDialog() {
    std::function<void()> job;
    switch (m_mode) {
        case WAIT_LOAD_SCHEMA:
            job = [this] { LoadSchemaJob(); };
            break;
        case WAIT_QUERY:
            job = [this] { QueryJob(); };
            break;
        case WAIT_SERIES:
            job = [this] { SeriesJob(); };
            break;
        default:
            job = [this] { ExecuteJob(); };
            break;
    }
    std::string error;
    if (StartWorker(std::move(job), error)) {
        return;
    }
    // No worker means no close request: the box is not opened at all, and the caller learns why.
    m_ending = true;
    ReportJobFailure("The request could not be started: " + error);
}

void CWaitDlg::ReportJobFailure(const std::string& reason) {
    if (m_mode != WAIT_LOAD_SCHEMA) {
        m_query->SetError("Error: " + reason);
        return;
    }
    RunOnUiThread(this, [this, &reason] {
        ShowError(isVisible() ? this : AppContext().GetMainWnd(), QString::fromStdString(reason));
    });
}

bool CWaitDlg::StartWorker(std::function<void()> job, std::string& error) {
    try {
        m_worker = std::thread([this, job = std::move(job)] { RunJob(job); });
        return true;
    } catch (const std::system_error& e) {
        error = e.what();
        return false;
    }
}

void CWaitDlg::RunJob(const std::function<void()>& job) {
    // Nothing may escape the worker: an exception there would end the program, and a job that never
    // sends its close request would leave the box open for ever.
    try {
        job();
    } catch (const std::bad_alloc&) {
        ReportJobFailure("Out of memory while the request ran");
    } catch (const std::exception& e) {
        ReportJobFailure(std::string("The request failed: ") + e.what());
    } catch (...) {
        ReportJobFailure("The request failed");
    }
    EndJob();
}

void CWaitDlg::LoadSchemaJob() {
    LoadSchema(
        AppContext().GetSchema(), *m_query, [this](const std::string& errorText) { ShowLoadError(errorText); },
        [this](int done, int total) {
            PostToUiThread(this, [this, done, total] { ShowProgress(QStringLiteral("Table"), done, total); });
        });
}

void CWaitDlg::QueryJob() {
    m_query->Query(m_sql);
}

void CWaitDlg::ExecuteJob() {
    m_query->Execute(m_sql);
}

void CWaitDlg::SeriesJob() {
    m_series(*m_query);
}

void CWaitDlg::ShowStep(const QString& word, int done, int total) {
    PostToUiThread(this, [this, word, done, total] { ShowProgress(word, done, total); });
}

void CWaitDlg::ShowLoadError(const std::string& errorText) {
    if (const std::optional<std::string> message = LoadErrorMessage(errorText)) {
        ShowOnUiThread(FailureCaption(), WithoutErrorWord(QString::fromStdString(*message)));
    }
    EndJob();
}

void CWaitDlg::ReportTransportFailure(const std::string& description) {
    const QString text = QString::fromStdString(description);
    if (CWaitDlg* box = g_openBox.load()) {
        box->ShowOnUiThread(box->FailureCaption(), text);
        return;
    }
    const QString caption = QStringLiteral("Error");
    QWidget* owner = AppContext().GetMainWnd();
    RunOnUiThread(QCoreApplication::instance(),
                  [owner, &caption, &text] { ShowMessage(owner, caption, text, MessageKind::Error); });
}

void CWaitDlg::ShowOnUiThread(const QString& caption, const QString& text) {
    RunOnUiThread(this, [this, &caption, &text] { ShowMessage(this, caption, text, MessageKind::Error); });
}

QString CWaitDlg::FailureCaption() const {
    return m_command.isEmpty() ? QStringLiteral("Error") : m_command;
}

void CWaitDlg::EndJob() {
    if (m_closeSent) {
        return;
    }
    m_closeSent = true;
    RunOnUiThread(this, [this] {
        m_ending = true;
        done(QDialog::Rejected);
    });
}

void CWaitDlg::ShowProgress(const QString& word, int done, int total) {
    if (total <= 0) {
        return;
    }
    const int current = done < total ? done + 1 : total;
    m_progressLabel->setText(QStringLiteral("%1 %2 of %3").arg(word, GroupedNumber(current), GroupedNumber(total)));
    m_progressLabel->setAccessibleName(m_progressLabel->text());
    m_progressBar->setRange(0, total);
    m_progressBar->setValue(done);
    m_progressLabel->show();
    m_progressBar->show();
}

void CWaitDlg::OfferCancel() {
    const DialogUnits du(font());
    setFixedSize(du.Size(TEMPLATE_WIDTH, HEIGHT_WITH_CANCEL));
    m_cancel->show();
    // The one thing the operator can do here now: Space presses it, Esc and the close box mean it too.
    m_cancel->setFocus(Qt::OtherFocusReason);
}

bool CWaitDlg::CancelOffered() const {
    return m_cancel->isVisible() && m_cancel->isEnabled();
}

void CWaitDlg::OnCancel() {
    m_cancel->setEnabled(false);
    m_cancelled = true;
    m_query->Cancel();
}

void CWaitDlg::reject() {
    if (m_ending) {
        QDialog::reject();
    } else if (CancelOffered()) {
        OnCancel();
    }
}

void CWaitDlg::accept() {}

void CWaitDlg::closeEvent(QCloseEvent* event) {
    if (!m_ending) {
        // The box stays until the worker ends it, which a cancelled request makes it do at once.
        event->ignore();
        if (CancelOffered()) {
            OnCancel();
        }
        return;
    }
    QDialog::closeEvent(event);
}

void CWaitDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            if (CancelOffered()) {
                OnCancel();
            }
            event->accept();
            return;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            // Only a deliberate press cancels: Enter meant for the window before the box came does not.
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}
