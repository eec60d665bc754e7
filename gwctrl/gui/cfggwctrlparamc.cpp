#include "gwctrl/gui/cfggwctrlparamc.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/helpers/langtext.h"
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
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    connect(&m_exchange, &GwExchangeWorker::busyChanged, this, &Tcfggwctrlparamw::setBusy);
    connect(btnRead, &QPushButton::clicked, this, [this] { readgwparamtogui(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { saveparamtowgw(); });
    connect(btnExit, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnRead);
    buttons->addWidget(btnSave);
    buttons->addWidget(stateLabel);
    buttons->addStretch();
    buttons->addWidget(btnExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

void Tcfggwctrlparamw::setBusy(bool on)
{
    btnRead->setEnabled(!on);
    btnSave->setEnabled(!on);
    stateLabel->setText(on ? getmsgstr(QStringLiteral("msg_waitgwreply")) : QString());
}

void Tcfggwctrlparamw::start(GwExchangeWorker::Work work)
{
    m_exchange.start([this, work = std::move(work)](TcpClient &client) -> std::function<void()> {
        return [this, done = work(client)] {
            done();
            emit exchangeFinished();
        };
    });
}

bool Tcfggwctrlparamw::readgwparamtogui()
{
    if (busy())
        return false;
    const TGWCtrl_Info info = GGWCtrl_Infol;
    start([this, info](TcpClient &client) -> std::function<void()> {
        SockResult c = connectGateway(client, info, info.TCPIP通讯超时);
        if (!c)
            return [text = c.text] { prompter().showError(text); };
        Words words;
        QString error;
        if (wgwreadparams(wgw_unitid, client, info, words, &error) != MB_OK)
            return [error] { prompter().showError(error.isEmpty() ? QStringLiteral("读参数失败") : error); };
        return [this, words] {
            for (const Param &p : std::as_const(params)) {
                const qint16 v = qint16(words[p.reg - RegGwParams]);  // the block is signed
                const QString text = p.tenths ? QString::number(v / 10.0) : QString::number(v);
                p.current->setText(text);
                p.set->setText(text);
            }
        };
    });
    return true;
}

bool Tcfggwctrlparamw::saveparamtowgw()
{
    if (busy())
        return false;
    // The values are taken from the fields now, in order, up to the first one that is not a
    // number: the writes before it are made, then it is refused, as one run.
    struct Write
    {
        quint16 reg;
        quint16 value;
        QString name;
    };
    std::vector<Write> writes;
    QString refusal;
    for (const Param &p : std::as_const(params)) {
        if (p.set->text() == p.current->text())
            continue;
        bool ok = false;
        const qint64 v = p.set->text().trimmed().toLongLong(&ok);
        if (!ok) {
            refusal = QStringLiteral("请输入有效的数值。");
            break;
        }
        // The block is signed: a value that does not fit its register is refused, not cut. A
        // value in tenths is checked as entered, so the text names the range the operator types.
        QString range;
        const int scale = p.tenths ? 10 : 1;
        if (!valueInRange(v, -32768 / scale, 32767 / scale, &range)) {
            refusal = QString::fromUtf8(p.name) + u'：' + range;
            break;
        }
        writes.push_back({p.reg, *wordOf(v * scale, WordKind::Signed), QString::fromUtf8(p.name)});
    }
    if (writes.empty()) {
        if (!refusal.isEmpty())
            prompter().showError(refusal);
        return false;
    }
    const TGWCtrl_Info info = GGWCtrl_Infol;
    start([info, writes, refusal](TcpClient &client) -> std::function<void()> {
        QStringList written;
        bool failed = false;
        QString error;
        for (const Write &w : writes) {
            if (wgwwriteparam(wgw_unitid, w.reg, w.value, info, client, &error) < 1) {
                failed = true;
                break;
            }
            written << w.name;
        }
        return [written, failed, error, refusal] {
            for (const QString &name : written)
                prompter().showMessage(QStringLiteral("写参数成功:%1").arg(name));
            if (failed)
                prompter().showError(QStringLiteral("写参数失败") + u'\n' + error);
            else if (!refusal.isEmpty())
                prompter().showError(refusal);
        };
    });
    return true;
}
