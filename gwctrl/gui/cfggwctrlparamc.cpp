#include "gwctrl/gui/cfggwctrlparamc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/helpers/portrange.h"
#include "core/helpers/prompter.h"
#include "devcomm/tcpclient.h"
#include "gwctrl/mbframe.h"

using namespace gwmb;

Tcfggwctrlparamw::Tcfggwctrlparamw(const TGWCtrl_Info &info, QWidget *parent)
    : QDialog(parent)
    , GGWCtrl_Infol(info)
{
    setWindowTitle(QStringLiteral("配置网关参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    struct Def
    {
        quint16 reg;
        const char *name;
        bool tenths;
        const char *current;
        const char *set;
    };
    const Def defs[] = {
        {296, "阀门控制周期", false, "ose阀门控制周期", "sse阀门控制周期"},
        {301, "回水温度数据去抖数量", false, "ose回水温度数据去抖数量", "sse去抖数量"},
        {302, "激活阀门调整水温差值", false, "ole激活阀门调整水温差值", "sse激活调整温差"},
        {303, "温度异常差值", false, "ole温度异常差值", "sse异常温度差值"},
        {304, "与阀门通讯超时", false, "ose与阀门通讯超时", "sse通讯超时"},
        {305, "异常温度值", true, "ole异常温度值", "sse异常温度值"},
    };
    auto *grid = new QGridLayout;
    int row = 0;
    for (const Def &d : defs) {
        Param p{d.reg, d.name, d.tenths, new QLineEdit(this), new QLineEdit(this)};
        p.current->setObjectName(QString::fromUtf8(d.current));
        p.current->setReadOnly(true);
        p.set->setObjectName(QString::fromUtf8(d.set));
        grid->addWidget(new QLabel(QString::fromUtf8(d.name), this), row, 0);
        grid->addWidget(p.current, row, 1);
        grid->addWidget(p.set, row, 2);
        params.append(p);
        ++row;
    }
    btnRead = new QPushButton(QStringLiteral("重读参数"), this);
    btnSave = new QPushButton(QStringLiteral("设置参数"), this);
    btnExit = new QPushButton(QStringLiteral("退出"), this);
    connect(btnRead, &QPushButton::clicked, this, [this] { readgwparamtogui(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveparamtowgw(); });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRead);
    buttons->addWidget(btnSave);
    buttons->addStretch();
    buttons->addWidget(btnExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

bool Tcfggwctrlparamw::readgwparamtogui()
{
    const TGWCtrl_Info &i = GGWCtrl_Infol;
    TcpClient client;
    SockResult c = connectGateway(client, i, i.TCPIP通讯超时);
    if (!c) {
        prompter().showError(c.text);
        return false;
    }
    Words words;
    QString error;
    if (wgwreadparams(wgw_unitid, client, i, words, &error) != MB_OK) {
        prompter().showError(error.isEmpty() ? QStringLiteral("读参数失败") : error);
        return false;
    }
    for (const Param &p : std::as_const(params)) {
        const qint16 v = qint16(words[p.reg - RegGwParams]);  // the block is signed
        const QString text = p.tenths ? QString::number(v / 10.0) : QString::number(v);
        p.current->setText(text);
        p.set->setText(text);
    }
    return true;
}

bool Tcfggwctrlparamw::saveparamtowgw()
{
    for (const Param &p : std::as_const(params)) {
        if (p.set->text() == p.current->text())
            continue;
        bool ok = false;
        const qint64 v = p.set->text().trimmed().toLongLong(&ok);
        if (!ok) {
            prompter().showError(QStringLiteral("请输入有效的数值。"));
            return false;
        }
        // The block is signed: a value that does not fit its register is refused, not cut. A
        // value in tenths is checked as entered, so the text names the range the operator types.
        QString refusal;
        const int scale = p.tenths ? 10 : 1;
        if (!valueInRange(v, -32768 / scale, 32767 / scale, &refusal)) {
            prompter().showError(QString::fromUtf8(p.name) + u'：' + refusal);
            return false;
        }
        const std::optional<quint16> word = wordOf(v * scale, WordKind::Signed);
        QString error;
        if (wgwwriteparam(wgw_unitid, p.reg, *word, GGWCtrl_Infol, &error) < 1) {
            prompter().showError(QStringLiteral("写参数失败") + u'\n' + error);
            return false;
        }
        prompter().showMessage(QStringLiteral("写参数成功:%1").arg(QString::fromUtf8(p.name)));
    }
    return true;
}
