#include "inputpwdw.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/app/operatorlock.h"

Tinputpwdw::Tinputpwdw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8(kInputPwdCaption));
    setModal(true);
    m_label = new QLabel(QString::fromUtf8(kInputPwdPrompt), this);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("lbledtlbledinputpwd"));
    m_edit->setEchoMode(QLineEdit::Password);
    m_label->setBuddy(m_edit);
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("放弃"), this);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    layout->addLayout(buttons);
}

QString Tinputpwdw::password() const { return m_edit->text(); }

void Tinputpwdw::setPrompt(const QString &prompt) { m_label->setText(prompt); }
