#include "dialogs/SettingsDlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/DialogUnits.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TemplateControls.h"
#include "settings/ConnectionSettings.h"
#include "gateway/HostSetting.h"
#include "gateway/HttpTransport.h"
#include "statements/DeleteEffects.h"
#include "settings/WindowState.h"
#include "statements/DeletedRows.h"

namespace {

// Template 131: 188 x 153 dialog units, a band below for the CA file that HTTPS trusts besides the
// system's, and three rows under it for the Delete: the copy of deleted rows, the question before it, and
// whether it may change other tables through their foreign keys or fire triggers. The warning about a
// password in clear takes a band of its own under those, by which the dialog grows while it shows.
constexpr int TEMPLATE_WIDTH = 188;
constexpr int TEMPLATE_HEIGHT = 237;
constexpr int HEIGHT_WITH_WARNING = 260;

}  // namespace

CSettingsDlg::CSettingsDlg(QWidget* parent)
    : QDialog(parent, DIALOG_FRAME) {
    const DialogUnits du =
        SetUpDialog(this, 131, QStringLiteral("Settings..."), TEMPLATE_WIDTH, TEMPLATE_HEIGHT);

    QPushButton* ok = MakeButton(this, du, 1, QStringLiteral("OK"), 131, 7, 50, 14);
    ok->setDefault(true);
    QPushButton* cancel = MakeButton(this, du, 2, QStringLiteral("Cancel"), 131, 28, 50, 14);
    MakeGroupBox(this, du, QStringLiteral("Connection"), 7, 7, 119, 94);
    MakeLabel(this, du, NO_ID, QStringLiteral("Host:"), 13, 17, 18, 8);
    m_host = MakeEdit(this, du, 1020, QStringLiteral("Host:"), 13, 26, 98, 14);
    MakeLabel(this, du, NO_ID, QStringLiteral("User:"), 13, 45, 18, 8);
    m_user = MakeEdit(this, du, 1021, QStringLiteral("User:"), 13, 54, 98, 14);
    MakeLabel(this, du, NO_ID, QStringLiteral("Password:"), 13, 73, 34, 8);
    m_password = MakeEdit(this, du, 1022, QStringLiteral("Password:"), 13, 82, 98, 14);
    m_password->setEchoMode(QLineEdit::Password);
    MakeGroupBox(this, du, QStringLiteral("Database"), 7, 106, 119, 40);
    MakeLabel(this, du, NO_ID, QStringLiteral("Database:"), 13, 117, 34, 8);
    m_database = MakeEdit(this, du, 1023, QStringLiteral("Database:"), 13, 125, 98, 14);
    MakeGroupBox(this, du, QStringLiteral("HTTPS"), 7, 151, 174, 40);
    MakeLabel(this, du, NO_ID, QStringLiteral("CA file, trusted besides the system's:"), 13, 162, 160, 8);
    m_caFile = MakeEdit(this, du, 1024, QStringLiteral("CA file, trusted besides the system's:"), 13, 170,
                        162, 14);
    m_caFile->setPlaceholderText(QStringLiteral("none: the system's certificate authorities alone"));

    m_keepCopy = MakeCheckBox(this, du, 1025, QStringLiteral("Keep a copy of the rows a Delete removes"), 7, 196,
                              174, 10);
    m_askBeforeDelete = MakeCheckBox(this, du, 1026, QStringLiteral("Ask before a Delete"), 7, 208, 174, 10);
    m_allowCascades = MakeCheckBox(this, du, 1027, QString::fromUtf8(ALLOW_CASCADES_TEXT), 7, 220, 174, 10);

    m_warning = MakeLabel(
        this, du, NO_ID,
        QStringLiteral("Plain http: the password will travel unencrypted. Use https:// to protect it."), 7,
        234, 174, 20);
    m_warning->setObjectName(QStringLiteral("httpWarning"));
    m_warning->setWordWrap(true);
    m_warning->hide();

    connect(ok, &QPushButton::clicked, this, &CSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CSettingsDlg::reject);
    connect(m_host, &QLineEdit::textChanged, this, &CSettingsDlg::UpdateWarning);

    OnInitDialog();
}

void CSettingsDlg::OnInitDialog() {
    const ConnectionSettings settings = ReadConnectionSettings();
    m_host->setText(QString::fromStdString(settings.host));
    m_user->setText(QString::fromStdString(settings.user));
    m_password->setText(QString::fromStdString(settings.password));
    m_database->setText(QString::fromStdString(settings.database));
    m_keepCopy->setChecked(ReadKeepDeletedCopy(DefaultProfilePath()));
    m_askBeforeDelete->setChecked(ReadAskBeforeDelete(DefaultProfilePath()));
    m_allowCascades->setChecked(ReadAllowCascades(DefaultProfilePath()));
    m_caFile->setText(QString::fromStdString(settings.caFile));
    UpdateWarning();
    // The settings one comes to change are the connection's, from the top.
    m_host->setFocus(Qt::OtherFocusReason);
}

int CSettingsDlg::DoModal() {
    return exec();
}

void CSettingsDlg::accept() {
    ConnectionSettings settings;
    settings.host = m_host->text().toStdString();
    settings.user = m_user->text().toStdString();
    settings.password = m_password->text().toStdString();
    settings.database = m_database->text().toStdString();
    settings.caFile = m_caFile->text().trimmed().toStdString();
    // Said now rather than at the next HTTPS request, where it would only end in a failed connection.
    if (!settings.caFile.empty()) {
        if (const std::string problem = CaFileProblem(settings.caFile); !problem.empty()) {
            ShowError(this, QString::fromStdString(problem + "."));
            m_caFile->setFocus();
            return;
        }
    }
    // A profile that cannot be written would lose what the operator typed without a word: say why and
    // keep the dialog open with the values.
    std::string error;
    if (!WriteConnectionSettings(settings, DefaultProfilePath(), error) ||
        !WriteKeepDeletedCopy(DefaultProfilePath(), m_keepCopy->isChecked(), error) ||
        !WriteAskBeforeDelete(DefaultProfilePath(), m_askBeforeDelete->isChecked(), error) ||
        !WriteAllowCascades(DefaultProfilePath(), m_allowCascades->isChecked(), error)) {
        ShowError(this,
                  QStringLiteral("The settings could not be saved: %1").arg(QString::fromStdString(error)));
        return;
    }
    QDialog::accept();
}

bool CSettingsDlg::SendsPasswordInClear(const QString& host) {
    // The command-line check warns by the same rule; the dialog has room only for a short line.
    return !CleartextPasswordWarning(host.toStdString()).empty();
}

void CSettingsDlg::UpdateWarning() {
    const bool show = SendsPasswordInClear(m_host->text());
    const DialogUnits du(font());
    setFixedSize(du.Size(TEMPLATE_WIDTH, show ? HEIGHT_WITH_WARNING : TEMPLATE_HEIGHT));
    m_warning->setVisible(show);
}
