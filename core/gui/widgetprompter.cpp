#include "widgetprompter.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "core/gui/inputpwdw.h"

namespace {
QString appTitle() { return QCoreApplication::applicationName(); }
}

void WidgetPrompter::showMessage(const QString &text)
{
    QMessageBox::information(m_parent, appTitle(), text);
}

void WidgetPrompter::showError(const QString &text)
{
    QMessageBox::critical(m_parent, appTitle(), text);
}

QString WidgetPrompter::askPassword(const QString &caption, const QString &prompt, bool *ok)
{
    Tinputpwdw w(m_parent);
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
    switch (QMessageBox::question(m_parent, appTitle(), text,
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

bool WidgetPrompter::confirm(const QString &text)
{
    return QMessageBox::question(m_parent, appTitle(), text, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}
