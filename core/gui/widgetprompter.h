#pragma once

#include <QPointer>
#include <QWidget>

#include "core/helpers/prompter.h"

// The prompter of the running console: message boxes and the password window.
class WidgetPrompter final : public Prompter
{
public:
    explicit WidgetPrompter(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParentWidget(QWidget *parent) { m_parent = parent; }

    void showMessage(const QString &text) override;
    void showError(const QString &text) override;
    QString askPassword(const QString &caption, const QString &prompt, bool *ok) override;
    bool confirm(const QString &text) override;
    Answer askYesNoCancel(const QString &text) override;

private:
    QPointer<QWidget> m_parent;
};
