#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The operator password window: one masked edit, OK and Cancel.
class Tinputpwdw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tinputpwdw)

public:
    explicit Tinputpwdw(QWidget *parent = nullptr);

    QString password() const;
    void setPrompt(const QString &prompt);

    QLabel *promptLabel() const { return m_label; }
    QLineEdit *lbledtlbledinputpwd() const { return m_edit; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_label = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
