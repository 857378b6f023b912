#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;

// Edits the four connection settings, whether a Delete keeps a copy of the rows it removes, whether it
// asks first, and whether it may change other tables or fire triggers. Opens with the stored values and
// the focus on Host; OK stores them exactly as typed, Cancel stores nothing.
class CSettingsDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CSettingsDlg(QWidget* parent = nullptr);

    int DoModal();

    // Whether a Host setting sends the password unencrypted to another machine: plain http to a host
    // that is not this one.
    static bool SendsPasswordInClear(const QString& host);

  public slots:
    void accept() override;

  private:
    void OnInitDialog();
    void UpdateWarning();

    QLineEdit* m_host = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_database = nullptr;
    QCheckBox* m_keepCopy = nullptr;
    QCheckBox* m_allowCascades = nullptr;
    QCheckBox* m_askBeforeDelete = nullptr;
    QLineEdit* m_caFile = nullptr;
    QLabel* m_warning = nullptr;
};
