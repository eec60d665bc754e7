#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The module password window (caption "需要口令认证"): the caller's title as prompt, a masked edit,
// OK and Cancel.
class Tinputmodpwdw final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Tinputmodpwdw)

public:
    explicit Tinputmodpwdw(QWidget *parent = nullptr);

    void setPrompt(const QString &prompt);
    QString prompt() const;
    QString password() const;

    QLineEdit *passwordEdit() const { return m_edit; }
    QPushButton *okButton() const { return m_ok; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QLabel *m_prompt;
    QLineEdit *m_edit;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

// Shows Tinputmodpwdw modally; true only for OK, typed gets the text.
bool askModulePasswordByWindow(const QString &caption, const QString &prompt, QString &typed);
// Makes the module password gate ask through this window. Main thread, at start-up.
void installInputModPwdWindow();
