#pragma once

#include <QPointer>
#include <QWidget>

#include "core/helpers/prompter.h"

// The prompter of the running console: message boxes and the password window, shown over the
// window in which the operator acted.
class WidgetPrompter final : public Prompter
{
public:
    explicit WidgetPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget *parent) { m_parent = parent; }
    // The console is ending: nothing more is shown, every later question answers cancel / no.
    // A box that is open goes with the event loops the caller ends.
    void close() { m_closed = true; }
    bool isClosed() const { return m_closed; }

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    QString askPassword(const QString &caption, const QString &prompt, bool *ok) override;
    bool confirm(const QString &text, const QString &caption = {}) override;
    Answer askYesNoCancel(const QString &text) override;

private:
    // The window a box belongs to: the given parent, else the window the operator works in.
    QWidget *boxParent() const;
    // Logs what is shown (the log is where an unattended console's boxes can be read); false
    // when the prompter is closed.
    bool mayShow(const char *kind, const QString &text) const;

    QPointer<QWidget> m_parent;
    bool m_closed = false;
};
