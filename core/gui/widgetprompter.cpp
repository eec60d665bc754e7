#include "widgetprompter.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

#include "core/gui/inputpwdw.h"

Q_LOGGING_CATEGORY(lcPrompt, "brimlo.prompt")

namespace {
QString appTitle() { return QCoreApplication::applicationName(); }
}

QWidget *WidgetPrompter::boxParent() const
{
    if (m_parent)
        return m_parent;
    // Over the window where the operator acted: the dialog he is in, else the active window.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

bool WidgetPrompter::mayShow(const char *kind, const QString &text) const
{
    qCInfo(lcPrompt).noquote() << kind << (m_closed ? "(not shown, ending):" : "shown:") << text;
    return !m_closed;
}

void WidgetPrompter::showMessage(const QString &text)
{
    if (mayShow("message", text))
        QMessageBox::information(boxParent(), appTitle(), text);
}

void WidgetPrompter::showError(const QString &text)
{
    if (mayShow("error", text))
        QMessageBox::critical(boxParent(), appTitle(), text);
}

QString WidgetPrompter::askPassword(const QString &caption, const QString &prompt, bool *ok)
{
    if (ok)
        *ok = false;
    if (!mayShow("password", caption))
        return {};
    Tinputpwdw w(boxParent());
    if (!caption.isEmpty())
        w.setWindowTitle(caption);
    if (!prompt.isEmpty())
        w.setPrompt(prompt);
    const bool accepted = w.exec() == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    return accepted ? w.password() : QString();
}

Prompter::Answer WidgetPrompter::askYesNoCancel(const QString &text)
{
    if (!mayShow("question", text))
        return Answer::Cancel;
    switch (QMessageBox::question(boxParent(), appTitle(), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

bool WidgetPrompter::confirm(const QString &text, const QString &caption)
{
    if (!mayShow("question", text))
        return false;
    return QMessageBox::question(boxParent(), caption.isEmpty() ? appTitle() : caption, text,
                                 QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}
