#include "inputstrw.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/helpers/langtext.h"

Tinputstrw::Tinputstrw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("输入一个字符串"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    label = new QLabel(this);
    lbledt1 = new QLineEdit(this);
    lbledt1->setObjectName(QStringLiteral("lbledt1"));
    label->setBuddy(lbledt1);
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("取消"), this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lbledt1);
    layout->addLayout(buttons);
}

void Tinputstrw::SetInputmsg(const QString &msgid)
{
    label->setText(getmsgstr(msgid));
}

QString Tinputstrw::inputText() const
{
    return lbledt1->text();
}
