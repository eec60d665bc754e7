#include "gwctrl/gui/cfggwctrlc.h"

#include <limits>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/gui/formwidgets.h"
#include "core/helpers/langtext.h"
#include "core/helpers/namevaluelist.h"
#include "core/helpers/prompter.h"

Tcfggwctrlw::Tcfggwctrlw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("配置阀门网关基本参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    constexpr int maxInt = std::numeric_limits<int>::max();
    网关IP = new QLineEdit(this);
    网关IP->setObjectName(QStringLiteral("网关IP"));
    网关监听端口 = portSpinBox(this, "网关监听端口", 502);
    TCPIP通讯超时 = namedSpinBox(this, "TCPIP通讯超时", maxInt, 1000);
    群控网关说明 = new QLineEdit(this);
    群控网关说明->setObjectName(QStringLiteral("群控网关说明"));
    se重试连接间隔 = namedSpinBox(this, "se重试连接间隔", maxInt, 5000);
    se轮询间隔 = namedSpinBox(this, "se轮询间隔", maxInt, 10000);
    // Kept with the settings, not shown.
    数据库用户名 = new QLineEdit(this);
    数据库口令 = new QLineEdit(this);
    数据库口令->setEchoMode(QLineEdit::Password);
    数据库名称 = new QLineEdit(this);
    for (QLineEdit *hidden : {数据库用户名, 数据库口令, 数据库名称})
        hidden->hide();
    okButton = new QPushButton(QStringLiteral("确定"), this);
    okButton->setDefault(true);
    cancelButton = new QPushButton(QStringLiteral("放弃"), this);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("网关IP："), 网关IP);
    form->addRow(QStringLiteral("网关端口："), 网关监听端口);
    form->addRow(QStringLiteral("通讯超时(毫秒)："), TCPIP通讯超时);
    form->addRow(QStringLiteral("重试连接间隔(毫秒)："), se重试连接间隔);
    form->addRow(QStringLiteral("轮询间隔(毫秒)："), se轮询间隔);
    form->addRow(QStringLiteral("群控网关说明："), 群控网关说明);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void Tcfggwctrlw::SetGUICfg(const QStringList &lines)
{
    tstogwctrlinfo(NameValueList(lines), GGWCtrl_Infol);
    const TGWCtrl_Info &i = GGWCtrl_Infol;
    网关IP->setText(i.网关IP);
    网关监听端口->setValue(i.网关端口);
    TCPIP通讯超时->setValue(i.TCPIP通讯超时);
    群控网关说明->setText(i.群控网关说明);
    se重试连接间隔->setValue(i.重试连接超时);
    se轮询间隔->setValue(i.总轮询间隔);
    数据库用户名->setText(i.数据库用户名);
    数据库口令->setText(i.数据库口令);
    数据库名称->setText(i.数据库名称);
}

bool Tcfggwctrlw::GetGUICfg(QStringList &lines) const
{
    // A module without a gateway to reach would only retry and log, unseen in its row.
    if (网关IP->text().trimmed().isEmpty()) {
        prompter().showError(getmsgstr(QStringLiteral("msg_gwhostisnull")));
        return false;
    }
    if (const QString refusal = portFieldRefusal({{QStringLiteral("网关端口："), 网关监听端口}}); !refusal.isEmpty()) {
        prompter().showError(refusal);
        return false;
    }
    TGWCtrl_Info i;
    i.Mainid = GGWCtrl_Infol.Mainid;
    i.Parentid = GGWCtrl_Infol.Parentid;
    i.网关IP = 网关IP->text().trimmed();
    i.网关端口 = 网关监听端口->value();
    i.TCPIP通讯超时 = TCPIP通讯超时->value();
    i.群控网关说明 = 群控网关说明->text();
    i.重试连接超时 = se重试连接间隔->value();
    i.总轮询间隔 = se轮询间隔->value();
    i.数据库用户名 = 数据库用户名->text();
    i.数据库口令 = 数据库口令->text();
    i.数据库名称 = 数据库名称->text();
    NameValueList out(lines);
    gwctrlinfotots(i, out);
    lines = out.lines();
    return true;
}

void Tcfggwctrlw::accept()
{
    QStringList probe;
    if (GetGUICfg(probe))
        QDialog::accept();
}
