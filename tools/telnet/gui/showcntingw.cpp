#include "tools/telnet/gui/showcntingw.h"

#include <QLabel>
#include <QVBoxLayout>

Tshowcntingw::Tshowcntingw(QWidget *parent)
    : QWidget(parent, Qt::Dialog), m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("showcntingw"));
    setWindowTitle(QStringLiteral("建立连接中。。。。"));
    m_label->setObjectName(QStringLiteral("Label1"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    resize(260, 60);
}

void Tshowcntingw::setTarget(const QString &host, const QString &port)
{
    m_label->setText(QStringLiteral("连接到 %1:%2").arg(host, port));
}

QString Tshowcntingw::labelText() const
{
    return m_label->text();
}
