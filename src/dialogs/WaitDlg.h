#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class CDbQuery;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The job of a wait box.
using WaitMode = std::int32_t;
inline constexpr WaitMode WAIT_LOAD_SCHEMA = 1;  // load the database structure into the catalog
inline constexpr WaitMode WAIT_QUERY = 2;        // send a query that returns rows
inline constexpr WaitMode WAIT_EXECUTE = 3;      // send a statement without rows
inline constexpr WaitMode WAIT_SERIES = 4;       // run m_series: several requests, one after the other

// The small modal box behind which one gateway job runs on a worker thread. The worker ends the box
// with a blocking call to the user-interface thread after its last use of shared data, so the caller may
// read the outcome as soon as DoModal returns. Once a job has run for a few seconds the box offers a
// "Cancel" that aborts the request in flight; from then on Esc and the close box are that Cancel too.
// Before it, and always for Enter, the keys and the close box do nothing: only the worker ends the box.
class CWaitDlg : public QDialog {
    Q_OBJECT

  public:
    CWaitDlg();
    ~CWaitDlg() override;

    // The SQL text of a WAIT_QUERY or WAIT_EXECUTE job.
    std::string m_sql;
    // The one-line message of the box.
    std::string m_message;
    WaitMode m_mode = 0;
    // The command the job serves ("Check", "Delete", "Update"): the caption of the boxes that tell of its
    // failures. Empty: "Error".
    QString m_command;
    // The job of a WAIT_SERIES box, run on the worker with the query object. It tells where it is with
    // ShowStep and looks at Cancelled between its requests.
    std::function<void(CDbQuery& query)> m_series;

    // Thread-safe: shows "<word> <k> of <total>" above the message, k counted from 1 for done steps done.
    void ShowStep(const QString& word, int done, int total);
    // Thread-safe: whether the operator pressed "Cancel". The request in flight then fails at once, and
    // so does every later one of this box.
    bool Cancelled() const { return m_cancelled; }

    // Starts the job, runs the box until the job has ended, and returns.
    int DoModal();

    // Worker side of a failed load: shows what the operator is to see of errorText, then ends the box.
    void ShowLoadError(const std::string& errorText);

    // The query object's transport-failure reporter: shows the transport's description in a message box
    // owned by the open wait box, from whichever thread the request runs on.
    static void ReportTransportFailure(const std::string& description);

    // How long a job runs before the box offers "Cancel".
    static constexpr int CANCEL_DELAY_MS = 3000;

  public slots:
    // Esc and the window manager's close cancel the job once "Cancel" is offered; the box itself ends
    // only when the worker does.
    void reject() override;
    void accept() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Starts job on a thread of its own, which ends the box when the job is done, however it ends;
    // false, with the reason in error, when no thread could be made.
    virtual bool StartWorker(std::function<void()> job, std::string& error);

  private:
    void OnInitDialog();
    void RunJob(const std::function<void()>& job);
    void LoadSchemaJob();
    void QueryJob();
    void ExecuteJob();
    void SeriesJob();
    // The close request: a blocking call that ends the modal loop. Sent once, by the worker.
    void EndJob();
    void ShowProgress(const QString& word, int done, int total);
    void OfferCancel();
    void OnCancel();
    bool CancelOffered() const;
    QString FailureCaption() const;
    void ShowOnUiThread(const QString& caption, const QString& text);
    // A job that could not run to its end: an error box for a load, the error text for a request.
    void ReportJobFailure(const std::string& reason);

    QLabel* m_messageLabel = nullptr;
    QLabel* m_progressLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer* m_cancelTimer = nullptr;
    CDbQuery* m_query = nullptr;
    std::thread m_worker;
    bool m_ending = false;     // user-interface thread: the worker has asked the box to close
    bool m_closeSent = false;  // worker thread: the close request has gone out
    std::atomic<bool> m_cancelled{false};
};
