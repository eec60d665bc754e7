#include "gwctrl/gui/mangwctrlw.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

#include "core/gui/formwidgets.h"
#include "core/helpers/langtext.h"
#include "core/helpers/prompter.h"
#include "devcomm/tcpclient.h"
#include "gwctrl/gui/cfgfmparamc.h"
#include "gwctrl/gui/cfggwctrlparamc.h"
#include "gwctrl/gui/gwctrlkind.h"
#include "gwctrl/mbframe.h"
#include "gwctrl/th_gwctrlcli.h"

using namespace gwmb;

namespace {

// The write time-out of the gateway's indirect write of every valve's mode, as the valve
// parameter window offers it; the result register is read at a fifth of it.
constexpr int kAllModesTimeoutMs = 15000;

} // namespace

Tmangwctrlw::Tmangwctrlw(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("阀门群控管理"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    grid = new QTableView(this);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    model = new QSqlQueryModel(this);
    grid->setModel(model);
    btnRefresh = new QPushButton(QStringLiteral("刷新"), this);
    btnPause = new QPushButton(QStringLiteral("停止更新阀门数据"), this);
    btnResume = new QPushButton(QStringLiteral("开始更新阀门数据"), this);
    btnValveParams = new QPushButton(QStringLiteral("配置阀门参数"), this);
    btnGatewayParams = new QPushButton(QStringLiteral("配置网关参数"), this);
    connect(btnRefresh, &QPushButton::clicked, this, [this] { ThUpmgwcgui(); });
    connect(btnPause, &QPushButton::clicked, this, [this] {
        if (m_thread)
            m_thread->停止更新阀门数据();
    });
    connect(btnResume, &QPushButton::clicked, this, [this] {
        if (m_thread)
            m_thread->开始更新阀门数据();
    });
    connect(btnValveParams, &QPushButton::clicked, this, [this] {
        const int station = selectedStation();
        if (station <= 0)
            return;
        // The window opens at once and fills its fields when the valve's image has come.
        Tcfgfmparamw w(m_info, quint16(station), this);
        w.getfmparamtogui();
        runGwctrlDialog(w);
    });
    connect(btnGatewayParams, &QPushButton::clicked, this, [this] {
        Tcfggwctrlparamw w(m_info, this);
        runGwctrlDialog(w);
    });
    btnRegister = new QPushButton(getmsgstr(QStringLiteral("msg_gwregvalve")), this);
    btnUnregister = new QPushButton(getmsgstr(QStringLiteral("msg_gwunregvalve")), this);
    cb所有阀门控制模式 = new QComboBox(this);
    cb所有阀门控制模式->setObjectName(QStringLiteral("cb所有阀门控制模式"));
    cb所有阀门控制模式->addItems({QStringLiteral("远程手动控制开度"), QStringLiteral("自动群控回水温度")});
    btnAllModes = new QPushButton(getmsgstr(QStringLiteral("msg_gwallmodes")), this);
    connect(btnRegister, &QPushButton::clicked, this, [this] { registerSelected(true); });
    connect(btnUnregister, &QPushButton::clicked, this, [this] { registerSelected(false); });
    connect(btnAllModes, &QPushButton::clicked, this, [this] { writeAllModes(); });
    connect(&m_exchange, &GwExchangeWorker::busyChanged, this, [this](bool on) {
        for (QPushButton *b : {btnRegister, btnUnregister, btnAllModes})
            b->setEnabled(!on);
    });
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {btnRefresh, btnPause, btnResume, btnValveParams, btnGatewayParams})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *writes = new QHBoxLayout;
    for (QPushButton *b : {btnRegister, btnUnregister})
        writes->addWidget(b);
    writes->addStretch();
    writes->addWidget(cb所有阀门控制模式);
    writes->addWidget(btnAllModes);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grid);
    layout->addLayout(writes);
    layout->addLayout(buttons);
}

Tmangwctrlw::~Tmangwctrlw()
{
    if (m_thread)
        m_thread->setOnGWCUpEvent({});
}

// One-shot write of the valve's register 200, outcome as the gateway parameter writes show it.
void Tmangwctrlw::registerSelected(bool on)
{
    const int station = selectedStation();
    if (station <= 0 || busy())
        return;
    const TGWCtrl_Info info = m_info;
    const QString name = getmsgstr(on ? QStringLiteral("msg_gwregvalve") : QStringLiteral("msg_gwunregvalve"));
    startWrite([info, station, on, name](TcpClient &client) {
        if (wgwwriteregonce(quint8(station), RegRegister, on ? 1 : 0, info, client) < 1)
            return Outcome{false, QStringLiteral("写参数失败")};
        return Outcome{true, QStringLiteral("写参数成功:%1").arg(name)};
    });
}

// The gateway's indirect write of every valve's mode, outcome as a valve's parameter writes
// show it.
void Tmangwctrlw::writeAllModes()
{
    if (busy())
        return;
    const TGWCtrl_Info info = m_info;
    const quint16 mode = quint16(cb所有阀门控制模式->currentIndex() + 1);
    startWrite([info, mode](TcpClient &client) {
        if (writefmparam(wgw_unitid, fmt_allmodes, mode, info, kAllModesTimeoutMs, client) <= 0)
            return Outcome{false, QStringLiteral("设置阀门参数失败，请重试。")};
        Words words;
        if (waitfmparamstate(wgw_unitid, RegParamState, info, kAllModesTimeoutMs / 5, client, words) != MB_OK)
            return Outcome{false, QStringLiteral("写参数失败，请重试")};
        return Outcome{true, QStringLiteral("写参数成功")};
    });
}

void Tmangwctrlw::startWrite(std::function<Outcome(TcpClient &)> job)
{
    m_exchange.start([this, job = std::move(job)](TcpClient &client) -> std::function<void()> {
        return [this, outcome = job(client)] { writeDone(outcome); };
    });
}

void Tmangwctrlw::writeDone(const Outcome &outcome)
{
    if (outcome.ok)
        prompter().showMessage(outcome.text);
    else
        prompter().showError(outcome.text);
}

void Tmangwctrlw::setModule(const TGWCtrl_Info &info, const QSqlDatabase &db, TGWCtrlCli *thread)
{
    if (m_thread && m_thread != thread)
        m_thread->setOnGWCUpEvent({});
    m_info = info;
    m_db = db;
    m_thread = thread;
    if (m_thread) {
        // The event comes on the polling thread: only a posted call reaches the window.
        m_thread->setOnGWCUpEvent([this](void *) {
            QMetaObject::invokeMethod(this, [this] { ThUpmgwcgui(); }, Qt::QueuedConnection);
        });
    }
    ThUpmgwcgui();
}

void Tmangwctrlw::ThUpmgwcgui()
{
    if (!m_db.isValid())
        return;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("select GWSID, RTEMP, OPENING, SETRTEMP, GRCTRL, COMMSTAT, LASTUPDATE from GWCTRL "
                             "where PARENTID = :parentid order by MAINID"));
    q.bindValue(QStringLiteral(":parentid"), m_info.Mainid);
    if (!q.exec())
        return;
    model->setQuery(std::move(q));
    // The rows are held by the model; the query must not keep a transaction open.
    while (model->canFetchMore())
        model->fetchMore();
    const char *titles[] = {"站号", "回水温度", "阀门开度", "设定回水温度", "控制模式/分组", "通讯状态", "更新时间"};
    for (int c = 0; c < 7; ++c)
        model->setHeaderData(c, Qt::Horizontal, QString::fromUtf8(titles[c]));
    fitColumns(grid);
}

int Tmangwctrlw::selectedStation() const
{
    const QModelIndexList rows = grid->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return 0;
    return model->data(model->index(rows.first().row(), 0)).toInt();
}
