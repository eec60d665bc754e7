#include "gwctrl/gui/cfgfmparamc.h"

#include <cmath>

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/helpers/portrange.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "devcomm/tcpclient.h"
#include "gwctrl/mbframe.h"

using namespace gwmb;

namespace {

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromUtf8(name));
    return e;
}

QString tenths(quint16 word, bool isSigned = false)
{
    const double v = isSigned ? qint16(word) / 10.0 : word / 10.0;
    return QString::asprintf("%.2f", v);
}

} // namespace

Tcfgfmparamw::Tcfgfmparamw(const TGWCtrl_Info &info, quint16 station, QWidget *parent)
    : QDialog(parent)
    , GGWCtrl_Infol(info)
    , G站号(station)
{
    setWindowTitle(QStringLiteral("配置阀门参数"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    paramPage = new QWidget(this);
    cb阀门控制模式 = new QComboBox(paramPage);
    cb阀门控制模式->setObjectName(QStringLiteral("cb阀门控制模式"));
    cb阀门控制模式->addItems({QStringLiteral("远程手动控制开度"), QStringLiteral("自动群控回水温度")});
    cb阀门分组 = new QComboBox(paramPage);
    cb阀门分组->setObjectName(QStringLiteral("cb阀门分组"));
    for (int g = 0; g <= 6; ++g)
        cb阀门分组->addItem(QString::number(g));
    sse阀门开度 = field(paramPage, "sse阀门开度");
    sse温度偏离值 = field(paramPage, "sse温度偏离值");
    sse温度死区值 = field(paramPage, "sse温度死区值");
    sse单次步进调整开度 = field(paramPage, "sse单次步进调整开度");
    sse调整间隔时间 = field(paramPage, "sse调整间隔时间");
    sse开阀限制角度 = field(paramPage, "sse开阀限制角度");
    sse关阀限制角度 = field(paramPage, "sse关阀限制角度");
    sss回水控温补偿值 = field(paramPage, "sss回水控温补偿值");
    le写超时 = field(this, "le写超时");
    le写超时->setText(QStringLiteral("15000"));

    // One button per parameter: its field, its check, the scale of the value and the target.
    struct Row
    {
        QAbstractButton **button;
        const char *caption;
        QWidget *field;
        Check check;
        quint16 target;
    };
    const Row rows[] = {
        {&BitBtn1, "设置阀门控制模式", cb阀门控制模式, {}, fmt_mode},
        {&BitBtn11, "设置阀门分组", cb阀门分组, {}, fmt_group},
        {&BitBtn4, "设置阀门开度", sse阀门开度, {0, 100, false, 10}, fmt_opening},
        {&BitBtn5, "设置温度偏离值", sse温度偏离值, {0, 100, false, 10}, fmt_deviation},
        {&BitBtn6, "设置死区值", sse温度死区值, {0, 100, false, 10}, fmt_deadzone},
        {&BitBtn7, "设置单步调整开度", sse单次步进调整开度, {0, 100, false, 10}, fmt_step},
        {&BitBtn8, "设置调整间隔", sse调整间隔时间, {0, 6000, false, 1}, fmt_interval},
        {&BitBtn9, "设置开阀限制角度", sse开阀限制角度, {0, 6000, false, 10}, fmt_openlimit},
        {&BitBtn10, "设置关阀限制角度", sse关阀限制角度, {0, 6000, false, 10}, fmt_closelimit},
        {&BitBtn3, "设置回水控温补偿值", sss回水控温补偿值, {0, 50, true, 10}, fmt_compensation},
    };
    auto *grid = new QGridLayout(paramPage);
    int r = 0;
    for (const Row &row : rows) {
        auto *b = new QPushButton(QString::fromUtf8(row.caption), paramPage);
        *row.button = b;
        grid->addWidget(row.field, r, 0);
        grid->addWidget(b, r, 1);
        ++r;
        QWidget *f = row.field;
        const Check check = row.check;
        const quint16 target = row.target;
        connect(b, &QPushButton::clicked, this, [this, f, check, target] {
            if (busy())
                return;
            if (f == cb阀门控制模式) {
                startWrite(target, quint16(cb阀门控制模式->currentIndex() + 1), true);
                return;
            }
            if (f == cb阀门分组) {
                startWrite(target, quint16(cb阀门分组->currentIndex()), false);
                return;
            }
            QString refusal;
            const std::optional<quint16> v = valueOf(static_cast<QLineEdit *>(f)->text(), check, refusal);
            if (!v) {
                prompter().showError(refusal);
                return;
            }
            startWrite(target, *v, false);
        });
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(paramPage);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("写超时(毫秒)："), le写超时);
    layout->addLayout(form);
    stateLabel = new QLabel(this);
    stateLabel->setObjectName(QStringLiteral("stateLabel"));
    layout->addWidget(stateLabel);
    connect(&m_exchange, &GwExchangeWorker::busyChanged, this, [this](bool on) {
        stateLabel->setText(on ? getmsgstr(QStringLiteral("msg_waitgwreply")) : QString());
    });
}

std::optional<quint16> Tcfgfmparamw::valueOf(const QString &text, const Check &check, QString &refusal)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
        refusal = QStringLiteral("请输入有效的数值。");
        return std::nullopt;
    }
    if (v > check.high || (!check.noLow && v < check.low)) {
        refusal = QStringLiteral("参数值错误。");
        return std::nullopt;
    }
    const double scaled = std::trunc(v * check.scale);
    // The compensation (no lower bound) is a signed register and a negative value goes as its
    // two's complement; one that does not fit its register is refused with the register's range.
    return wordOf(qint64(scaled), check.noLow ? WordKind::Signed : WordKind::Unsigned, &refusal);
}

bool Tcfgfmparamw::getfmparamtogui()
{
    const TGWCtrl_Info info = GGWCtrl_Infol;
    const quint8 unit = quint8(G站号);
    const bool started = m_exchange.start([this, info, unit](TcpClient &client) -> std::function<void()> {
        Words w;
        QString error;
        bool ok = false;
        if (SockResult c = connectGateway(client, info, info.TCPIP通讯超时); !c)
            error = c.text;
        else if (mbreadregs(unit, RegImage, WindowImageCount, client, info, w, &error) != MB_OK)
            error = error.isEmpty() ? QStringLiteral("读参数失败") : error;
        else
            ok = true;
        return [this, ok, w, error] { readDone(ok, w, error); };
    });
    if (started)
        paramPage->setEnabled(false);
    return started;
}

void Tcfgfmparamw::readDone(bool ok, const std::vector<quint16> &w, const QString &error)
{
    if (!ok) {
        prompter().showError(error);
        emit imageRead(false);
        reject();
        return;
    }
    paramPage->setEnabled(true);
    cb阀门控制模式->setCurrentIndex(int(w[1]) - 1);
    sse单次步进调整开度->setText(tenths(w[2]));
    sse调整间隔时间->setText(QString::number(w[3]));
    sse开阀限制角度->setText(tenths(w[4]));
    sse关阀限制角度->setText(tenths(w[5]));
    sss回水控温补偿值->setText(tenths(w[6], true));
    sse温度偏离值->setText(tenths(w[8]));
    sse温度死区值->setText(tenths(w[9]));
    cb阀门分组->setCurrentIndex(int(w[10]));
    emit imageRead(true);
}

void Tcfgfmparamw::startWrite(quint16 target, quint16 value, bool disablePage)
{
    bool ok = false;
    const int timeout = le写超时->text().trimmed().toInt(&ok);
    if (!ok) {
        prompter().showError(QStringLiteral("请输入有效的数值。"));
        return;
    }
    const TGWCtrl_Info info = GGWCtrl_Infol;
    const quint8 unit = quint8(G站号);
    const bool started = m_exchange.start([this, info, unit, target, value, timeout](TcpClient &client) -> std::function<void()> {
        int waited = 0;
        QString error;
        const int wrote = writefmparam(unit, target, value, info, timeout, client, &error);
        if (wrote > 0) {
            Words words;
            waited = waitfmparamstate(unit, RegParamState, info, timeout / 5, client, words, &error);
        }
        return [this, wrote, waited, error] { writeDone(wrote, waited, error); };
    });
    if (!started)
        return;
    m_pageDisabled = disablePage;
    if (disablePage)
        paramPage->setEnabled(false);
}

void Tcfgfmparamw::writeDone(int writeResult, int waitResult, const QString &error)
{
    if (m_pageDisabled)
        paramPage->setEnabled(true);
    m_pageDisabled = false;
    // A refused write or a lost gateway says why: the reply's text or the connection's own.
    if (writeResult <= 0)
        prompter().showError(QStringLiteral("设置阀门参数失败，请重试。") + error);
    else if (waitResult == MB_OK)
        prompter().showMessage(QStringLiteral("写参数成功"));
    else if (waitResult == MB_CONN)
        prompter().showError(QStringLiteral("写参数失败，请重试") + u'\n' + error);
    else
        prompter().showError(QStringLiteral("写参数失败，请重试"));
}
