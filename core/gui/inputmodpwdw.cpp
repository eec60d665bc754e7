#include "core/gui/inputmodpwdw.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/modules/basemoduleobjc.h"

Tinputmodpwdw::Tinputmodpwdw(QWidget *parent)
    : QDialog(parent)
    , m_prompt(new QLabel(this))
    , m_edit(new QLineEdit(this))
    , m_ok(new QPushButton(QStringLiteral("确定"), this))
    , m_cancel(new QPushButton(QStringLiteral("放弃"), this))
{
    setWindowTitle(modPwdCaption());
    setModal(true);
    m_edit->setEchoMode(QLineEdit::Password);
    m_ok->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_prompt);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tinputmodpwdw::setPrompt(const QString &prompt)
{
    m_prompt->setText(prompt);
}

QString Tinputmodpwdw::prompt() const
{
    return m_prompt->text();
}

QString Tinputmodpwdw::password() const
{
    return m_edit->text();
}

bool askModulePasswordByWindow(const QString &caption, const QString &prompt, QString &typed)
{
    Tinputmodpwdw w;
    w.setWindowTitle(caption);
    w.setPrompt(prompt);
    const bool ok = w.exec() == QDialog::Accepted;
    typed = ok ? w.password() : QString();
    return ok;
}

void installInputModPwdWindow()
{
    setModPwdAsker(&askModulePasswordByWindow);
}
